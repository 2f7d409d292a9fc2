#pragma once

#include "messaging/pipeline/zivrastatusreason.h"
#include "runtime/zivraservicetypes.h"

#include <QObject>
#include <QReadWriteLock>
#include <QString>

namespace ZivraCore {
class ZivraSession;
}
class QThread;
class ZivraMessageService;
class ZivraRequestContext;

// What the send, download and commit workers of the message service have in
// common: the worker lock, the login state and session, the login, logout
// and network-reset slots, and the report of each change to the service.
class ZivraMessageWorker : public QObject
{
    Q_OBJECT

public:
    ~ZivraMessageWorker() override;

    ZivraThreadState threadState() const;

public slots:
    void slotLogin(ZivraCore::ZivraSession *session);
    // MLS-only reasons leave the classic workers logged in.
    void slotLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason);
    void slotResetNetwork();

protected:
    // logPrefix: start of the state log line, e.g. "MESSAGE SEND THREAD: ".
    ZivraMessageWorker(ZivraMessageService *service, const char *logPrefix);

    // Connects the service's login, logout and network-reset signals to the
    // slots above, queued. Called from the worker's constructor, after
    // ZivraServiceFrame::adoptWorker.
    void connectService();
    // Run under the worker lock as the worker logs out.
    virtual void clearOnLogout();
    // Ends a request no worker can serve yet as failed, with errorText, so
    // that its owner is never left waiting.
    static void failRequest(ZivraRequestContext *context, const QString &errorText);

    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraMessageService *m_service = nullptr;
    ZivraThreadState m_threadState = ThreadUninitialized;
    ZivraCore::ZivraSession *m_session = nullptr;

private:
    const char *m_logPrefix;
};
