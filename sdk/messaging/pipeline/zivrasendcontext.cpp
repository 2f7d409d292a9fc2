#include "messaging/pipeline/zivrasendcontext.h"

#include "messaging/convos/zivraconvo.h"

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
