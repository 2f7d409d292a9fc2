#pragma once

#include "keys/zivrasession.h"

#include "messaging/pipeline/zivramessageworker.h"
#include "messaging/pipeline/zivrastatusreason.h"
#include "runtime/zivraservicetypes.h"
#include "switchboard/zivraapplicationstate.h"

#include <QObject>

namespace ZivraCore {
class ZivraSession;
}
class ZivraMessageService;

// The download worker of the message service.
class ZivraMessageDownloadThread : public ZivraMessageWorker
{
    Q_OBJECT

public:
    ZivraMessageDownloadThread(QThread *thread, ZivraMessageService *service);
    ~ZivraMessageDownloadThread() override;

public slots:
    void slotMessageDownloadRequest(ZivraCore::ZivraSession *session, ZivraApplicationState appContext);
};
