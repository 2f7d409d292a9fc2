#include "messaging/pipeline/zivramessagedownloadthread.h"

#include "messaging/pipeline/zivramessageservice.h"
#include "runtime/zivraserviceframe.h"

#include <QThread>

ZivraMessageDownloadThread::ZivraMessageDownloadThread(QThread *thread, ZivraMessageService *service)
    : ZivraMessageWorker(service, "MESSAGE DOWNLOAD THREAD: ")
{
    ZivraServiceFrame::adoptWorker(this, thread);
    connectService();
    connect(service, &ZivraMessageService::signalMessageDownload, this,
            &ZivraMessageDownloadThread::slotMessageDownloadRequest, Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraMessageDownloadThread::~ZivraMessageDownloadThread() = default;

void ZivraMessageDownloadThread::slotMessageDownloadRequest(ZivraCore::ZivraSession *session,
                                                            ZivraApplicationState appContext)
{
    // Downloading message bodies comes with the download protocol; the
    // pending list stays with the service until then.
    Q_UNUSED(session)
    Q_UNUSED(appContext)
}
