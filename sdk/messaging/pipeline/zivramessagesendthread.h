#pragma once

#include "keys/zivrasession.h"
#include "messaging/pipeline/zivrasendcontext.h"

#include "messaging/pipeline/zivramessageworker.h"
#include "messaging/pipeline/zivrastatusreason.h"
#include "runtime/zivraservicetypes.h"

#include <QObject>

#include <memory>

namespace ZivraCore {
class ZivraSession;
}
class ZivraMessageService;
class ZivraMessageResendMgr;
class ZivraSendContext;

// The send worker of the message service.
class ZivraMessageSendThread : public ZivraMessageWorker
{
    Q_OBJECT

public:
    ZivraMessageSendThread(QThread *thread, ZivraMessageService *service);
    ~ZivraMessageSendThread() override;

    ZivraMessageResendMgr *resendMgr() const { return m_resendMgr.get(); }

public slots:
    void slotMessageSendRequest(ZivraSendContext *context);

private:
    std::unique_ptr<ZivraMessageResendMgr> m_resendMgr;
};
