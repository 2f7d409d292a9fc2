#include "messaging/messages/zivramessage.h"

#include "db/zivradbadapter.h"
#include "libs/ZivraProto/messages/MessageBody.pb.h"
#include "messaging/convos/zivraconvo.h"
#include "runtime/zivranotifylist.h"
#include "runtime/zivraruntime.h"
#include "util/zivraerror.h"

#include <QMutexLocker>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

namespace ZivraCore {

ZivraMessage::ZivraMessage(ZivraSession *session, ZivraConvo *convo, QObject *parent)
    : ZivraDBObject(parent)
    , m_session(session)
    , m_convo(convo)
{ }

ZivraMessage::ZivraMessage(TransferState state, bool inbound, const QSqlQuery &query,
                           const ZivraDBAdapter::MessageTranslationCombineIndexes &indexes, ZivraConvo *convo,
                           ZivraSession *session)
    : ZivraDBObject(nullptr)
    , m_session(session)
    , m_convo(convo)
    , m_transferState(state)
{
    Q_UNUSED(inbound) // the subclass says which side the message is on
    const auto column = [&query](int position) { return position >= 0 ? query.value(position) : QVariant(); };
    if (const QVariant id = column(indexes.id); id.isValid())
        m_id = id.toInt();
    m_msgID = column(indexes.msgID).toString();
    m_vGroupID = column(indexes.vGroupID).toString();
    if (const QVariant type = column(indexes.type); type.isValid())
        m_msgType = static_cast<ZivraMsgType>(type.toInt());
    if (const QVariant cls = column(indexes.msgClass); cls.isValid())
        m_msgClass = cls.toInt();
    m_msgTime = column(indexes.timestamp).toLongLong() * 1000000 + column(indexes.usec).toLongLong();
    m_clientMSN = column(indexes.clientMSN).toLongLong();
    m_senderIdHash = column(indexes.senderUserID).toString();
    m_ttl = column(indexes.ttl).toLongLong();
    m_isRead = column(indexes.isRead).toInt() != 0;
    m_bodyData = column(indexes.bodyData).toByteArray();
}

ZivraMessage::~ZivraMessage()
{
    qDeleteAll(m_errors);
}

ZivraConvo *ZivraMessage::convo() const
{
    return m_convo.data();
}

void ZivraMessage::addError(int code, const QString &text)
{
    m_unreadError = true;
    m_errors.append(new ZivraError(m_session, code, text, m_id, QString()));
}

void ZivraMessage::clearErrors(bool deleteRows)
{
    const QList<ZivraError *> errors = std::exchange(m_errors, {});
    for (ZivraError *error : errors) {
        if (deleteRows)
            error->dodelete();
        delete error;
    }
}

QList<ZivraError *> ZivraMessage::fetchErrors()
{
    QList<ZivraError *> result;
    if (m_id < 0)
        return result;
    QList<int> ids;
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(ZivraDBAdapter::getConnection());
        if (!query.prepare(QStringLiteral("SELECT _id from Zivra_Error WHERE msgRef = ?")))
            return result;
        query.addBindValue(m_id);
        if (!query.exec())
            return result;
        while (query.next())
            ids.append(query.value(0).toInt());
    }
    for (int id : ids)
        result.append(new ZivraError(m_session, id));
    return result;
}

QList<ZivraError *> ZivraMessage::errors() const
{
    return m_errors;
}

void ZivraMessage::addGeneralUploadError(const QString &text, const QString &detail)
{
    ZivraUploadError error;
    error.code = GENERAL_UPLOAD_ERROR;
    error.platformId = QSysInfo::productType();
    error.text = text;
    error.detail = detail;
    m_uploadErrors.append(error);
}

void ZivraMessage::clearGeneralUploadError(bool all)
{
    if (all) {
        m_uploadErrors.clear();
        return;
    }
    for (qsizetype i = 0; i < m_uploadErrors.size(); ++i) {
        if (m_uploadErrors.at(i).code == GENERAL_UPLOAD_ERROR) {
            m_uploadErrors.removeAt(i);
            return;
        }
    }
}

void ZivraMessage::dodelete(bool deleteRow)
{
    if (!deleteRow) {
        ZivraDBObject::dodelete();
        return;
    }
    ZivraConvo *owner = convo();
    if (owner) {
        if (m_deletionReason.isEmpty())
            m_deletionReason = QStringLiteral("other");
        if (owner->messageList() && !m_msgID.isEmpty())
            owner->messageList()->remove(m_msgID);
    }
    clearErrors(false);
    // The body is the sender's: an unreadable one names no file to remove.
    MessageBody body;
    if (!m_bodyData.isEmpty() && body.ParseFromArray(m_bodyData.constData(), int(m_bodyData.size()))
        && body.has_file() && body.file().has_filemetadata() && !body.file().filemetadata().guid().empty()) {
        ZivraRuntime::ftCommand(ZivraFileTransferService::CommandRemoveContent,
                                QString::fromStdString(body.file().filemetadata().guid()));
    }
    if (m_id > 0)
        ZivraDBAdapter::deleteMessage(m_id);
    ZivraDBObject::dodelete();
}

void ZivraMessage::performDataUpdate()
{
    ZivraConvo *owner = convo();
    if (owner && owner->messageList())
        owner->messageList()->dataUpdate(this, false);
}

void ZivraMessage::setNetworkError()
{
    m_transferState = StateSentError;
}

void ZivraMessage::setIsRead()
{
    m_isRead = true;
}

} // namespace ZivraCore
