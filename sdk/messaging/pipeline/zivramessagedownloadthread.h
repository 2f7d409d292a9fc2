#pragma once

#include "keys/zivrasession.h"

#include "messaging/pipeline/zivrastatusreason.h"
#include "runtime/zivraservicetypes.h"
#include "switchboard/zivraapplicationstate.h"

#include <QObject>
#include <QReadWriteLock>

namespace ZivraCore {
class ZivraSession;
}
class ZivraMessageService;

// The download worker of the message service.
class ZivraMessageDownloadThread : public QObject
{
    Q_OBJECT

public:
    ZivraMessageDownloadThread(QThread *thread, ZivraMessageService *service);
    ~ZivraMessageDownloadThread() override;

    ZivraThreadState threadState() const;

public slots:
    void slotLogin(ZivraCore::ZivraSession *session);
    void slotLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason);
    void slotResetNetwork();
    void slotMessageDownloadRequest(ZivraCore::ZivraSession *session, ZivraApplicationState appContext);

private:
    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraMessageService *m_service = nullptr;
    ZivraThreadState m_threadState = ThreadUninitialized;
    ZivraCore::ZivraSession *m_session = nullptr;
};
