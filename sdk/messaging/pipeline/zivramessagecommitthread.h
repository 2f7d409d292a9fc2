#pragma once

#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/messages/zivrainbox.h"
#include "messaging/messages/zivraoutbox.h"
#include "messaging/pipeline/zivrasendcontext.h"

#include "messaging/pipeline/zivramessageworker.h"
#include "messaging/pipeline/zivrastatusreason.h"
#include "runtime/zivraservicetypes.h"
#include "switchboard/zivraapplicationstate.h"
#include "switchboard/zivradevicesyncreport.h"

#include <QObject>
#include <QString>

namespace ZivraCore {
class ZivraSession;
class ZivraConvo;
class ZivraInbox;
class ZivraOutbox;
} // namespace ZivraCore
class ZivraMessageService;
class ZivraRequestContext;
class ZivraSendContext;
class ZivraUserValidateUpdate;

// The commit worker of the message service.
class ZivraMessageCommitThread : public ZivraMessageWorker
{
    Q_OBJECT

public:
    ZivraMessageCommitThread(QThread *thread, ZivraMessageService *service);
    ~ZivraMessageCommitThread() override;

    ZivraApplicationState syncState() const;
    QString syncReport() const;

public slots:
    void slotCommitMessage(ZivraCore::ZivraSession *session, ZivraApplicationState appContext,
                           ZivraCore::ZivraInbox *msg, ZivraUserValidateUpdate *context);
    void slotCommitDeviceSync(ZivraApplicationState appContext, ZivraDeviceSyncList reports);
    void slotCommitSendConfirm(ZivraApplicationState appContext, ZivraSendContext *context,
                               ZivraCore::ZivraOutbox *outbox);
    void slotCacheMessages(ZivraCore::ZivraConvo *convo, int viewPortIndex);
    void slotMakeRequest(ZivraRequestContext *context);

protected:
    void clearOnLogout() override;

private:
    ZivraApplicationState m_syncState = AppStateNotAvailable;
    QString m_syncReport;
};
