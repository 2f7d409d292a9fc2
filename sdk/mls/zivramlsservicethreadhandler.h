#pragma once

#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"
#include "net/zivrarequestcontext.h"

#include "messaging/pipeline/zivrastatusreason.h"
#include "runtime/zivraservicetypes.h"
#include "switchboard/zivraapplicationstate.h"
#include "switchboard/zivraswitchboardmetadata.h"

#include <QByteArray>
#include <QObject>
#include <QReadWriteLock>

namespace ZivraCore {
class ZivraConvo;
class ZivraInbox;
class ZivraSession;
} // namespace ZivraCore
class ZivraMessageService;
class ZivraRequestContext;

// The bridge between the message service and the MLS SDK. It lives on the
// message service's commit thread.
class ZivraMlsServiceThreadHandler : public QObject
{
    Q_OBJECT

public:
    ZivraMlsServiceThreadHandler(QThread *thread, ZivraMessageService *service);
    ~ZivraMlsServiceThreadHandler() override;

    ZivraThreadState threadState() const;

    // Builds the inbox message of a received MLS message; every message
    // built here is marked as pending notification.
    ZivraCore::ZivraInbox *dispatchInboxMessage(ZivraCore::ZivraSession *session, ZivraCore::ZivraConvo *convo);

public slots:
    void slotLogin(ZivraCore::ZivraSession *session, bool startOutboxService);
    void slotLogout(ZivraCore::ZivraSession *session, ZivraStatusReason reason, bool recoverService);
    void slotMakeRequest(ZivraRequestContext *context);
    void slotCommitMessage(ZivraCore::ZivraSession *session, ZivraApplicationState appContext,
                           ZivraSwitchboardMetadata meta, QByteArray msgPayload);
    void slotUpdateChatNotifications(ZivraCore::ZivraConvo *convo, bool notifyMe);

private:
    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraMessageService *m_service = nullptr;
    ZivraThreadState m_threadState = ThreadUninitialized;
    ZivraCore::ZivraSession *m_session = nullptr;
};
