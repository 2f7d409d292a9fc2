#include "runtime/zivradatabasegapfailcontext.h"

#include "db/zivradbadapter.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/messages/zivramessage.h"
#include "messaging/messages/zivramsgtype.h"
#include "util/zivraapicode.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
constexpr int kDeliveryFailureCode = 2002;
}

ZivraDatabaseGapFailContext::ZivraDatabaseGapFailContext(ZivraCore::ZivraSession *session, qint64 beginGapMSN,
                                                         qint64 endGapMSN, qint64 callerTag)
    : ZivraRequestContext(ReqDatabaseSwitchboardGapFail, callerTag, session)
    , m_beginGapMSN(beginGapMSN)
    , m_endGapMSN(endGapMSN)
{
    m_taskExecution = true;
    qRegisterMetaType<ZivraDatabaseGapFailContext *>("ZivraDatabaseGapFailContext*");
}

ZivraDatabaseGapFailContext::~ZivraDatabaseGapFailContext() = default;

ZivraHttpRequest *ZivraDatabaseGapFailContext::makeRequest()
{
    return nullptr;
}

void ZivraDatabaseGapFailContext::processResponse() { }

bool ZivraDatabaseGapFailContext::processAbort(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

bool ZivraDatabaseGapFailContext::processTaskExecution()
{
    QSqlQuery query(ZivraDBAdapter::getConnection());
    const bool built = ZivraDBAdapter::buildQueryOutboxForClientMSNRange(query, m_beginGapMSN, m_endGapMSN);
    if (built) {
        qCritical("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): started gap fail job for outbox messages., "
                  "beginGapMSN = %lld",
                  static_cast<long long>(m_beginGapMSN));

        bool executed = false;
        {
            QMutexLocker locker(&ZivraDBAdapter::m_lock);
            executed = query.exec();
        }
        if (executed) {
            const QString failure = ZivraAPICode(kDeliveryFailureCode).toString();
            const ZivraDBAdapter::MessageGapIndexes index(query.record());
            while (query.next()) {
                const QString vGroupID = query.value(index.vGroupID).toString();
                if (vGroupID.isEmpty())
                    continue;
                const qint64 clientMSN = query.value(index.clientMSN).toLongLong();
                const QPointer<ZivraCore::ZivraConvo> convo = ZivraCore::ZivraConvo::getConvoWithvGroupID(vGroupID);
                if (!convo)
                    continue;
                ZivraCore::ZivraMessage *message = convo->getOutboxWithClientMSN(clientMSN);
                if (!message)
                    continue;

                qCritical("%s",
                          qPrintable(QStringLiteral("SWITCHBOARD SEND CONFIRMATION (outbox lookup): Forced failure "
                                                    "from gap detection, confirmation not received for clientMSN = ")
                                     + QString::number(clientMSN) + QStringLiteral(", MsgType_SendConfirmation (")
                                     + asString(message->msgType()) + QStringLiteral(")")
                                     + QStringLiteral(", client error = ") + failure));

                if (message->msgType() == MsgType_Ctrl_CreateRoom) {
                    convo->dodelete(ZivraCore::ZivraConvo::DeleteLocalCleanup, true);
                    message->dodelete(true);
                    continue;
                }

                if (message->transferState() != ZivraCore::ZivraMessage::StateSentError) {
                    message->setTransferState(ZivraCore::ZivraMessage::StateSentError);
                    message->setModified(true);
                    message->performDataUpdate();
                }
                const QString group = message->vGroupID();
                const bool all = !group.startsWith(QLatin1Char('S')) && !group.startsWith(QLatin1Char('G'));
                message->clearGeneralUploadError(all);
                message->addGeneralUploadError(QStringLiteral("Send confirmation not received from server."), failure);
            }
        }

        qCritical("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (end): completed gap fail job for outbox requests., "
                  "endGapMSN = %lld",
                  static_cast<long long>(m_endGapMSN));
    }

    emit signalRequestCompleted(this);
    return built;
}
