#include "messaging/pipeline/zivrasendcontext.h"

#include "messaging/convos/zivraconvo.h"
#include "messaging/users/zivrauser.h"

#include <QDebug>

ZivraSendContext::ZivraSendContext(ZivraCore::ZivraSession *session, ZivraCore::ZivraConvo *convo,
                                   const QList<ZivraCore::ZivraUser *> &recipients, qint64 callerTag)
    : ZivraUserValidateUpdate(ReqUserValidationUpdate, ReqMessageSend, session, recipients, false, false, callerTag)
    , m_convo(convo)
    , m_isMLS(convo ? convo->isMLS() : false)
{ }

ZivraSendContext::~ZivraSendContext() = default;

void ZivraSendContext::complete()
{
    emit signalRequestCompleted(this);
}

std::atomic<qint64> ZivraSendContext::m_totalRequests { 0 };
std::atomic<qint64> ZivraSendContext::m_totalElapsedTime { 0 };

namespace {
QMutex s_complianceLock;
QPointer<ZivraCore::ZivraUser> s_compliance;
} // namespace

void ZivraSendContext::setCompliance(ZivraCore::ZivraUser *bot)
{
    {
        QMutexLocker locker(&s_complianceLock);
        s_compliance = bot;
    }
    qInfo() << "DATA RETENTION: " << (bot ? "bot set." : "bot clear.");
}

ZivraCore::ZivraUser *ZivraSendContext::compliance()
{
    QMutexLocker locker(&s_complianceLock);
    return s_compliance.data();
}
