#include "messaging/messages/zivramessage.h"

#include "db/zivradbadapter.h"
#include "messaging/convos/zivraconvo.h"
#include "runtime/zivranotifylist.h"
#include "util/zivraerror.h"

#include <QMutexLocker>
#include <QSqlQuery>
#include <QSysInfo>

namespace ZivraCore {

ZivraMessage::ZivraMessage(ZivraSession *session, ZivraConvo *convo, QObject *parent)
    : ZivraDBObject(parent)
    , m_session(session)
    , m_convo(convo)
{ }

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
    Q_UNUSED(deleteRow)
    ZivraConvo *owner = convo();
    if (owner && owner->messageList() && !m_msgID.isEmpty())
        owner->messageList()->remove(m_msgID);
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
