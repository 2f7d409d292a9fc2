#pragma once

#include "keys/zivrasession.h"
#include "messaging/pipeline/zivrasendcontext.h"

#include "messaging/pipeline/zivrastatusreason.h"
#include "runtime/zivraservicetypes.h"

#include <QObject>
#include <QReadWriteLock>

#include <memory>

namespace ZivraCore {
class ZivraSession;
}
class ZivraMessageService;
class ZivraMessageResendMgr;
class ZivraSendContext;

// The send worker of the message service.
class ZivraMessageSendThread : public QObject
{
    Q_OBJECT

public:
    ZivraMessageSendThread(QThread *thread, ZivraMessageService *service);
    ~ZivraMessageSendThread() override;

    ZivraThreadState threadState() const;
    ZivraMessageResendMgr *resendMgr() const { return m_resendMgr.get(); }

public slots:
    void slotLogin(ZivraCore::ZivraSession *session);
    void slotLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason);
    void slotResetNetwork();
    void slotMessageSendRequest(ZivraSendContext *context);

private:
    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraMessageService *m_service = nullptr;
    ZivraThreadState m_threadState = ThreadUninitialized;
    ZivraCore::ZivraSession *m_session = nullptr;
    std::unique_ptr<ZivraMessageResendMgr> m_resendMgr;
};
