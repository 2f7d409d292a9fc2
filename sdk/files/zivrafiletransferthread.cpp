#include "files/zivrafiletransferthread.h"

#include "runtime/zivraserviceframe.h"

#include <QThread>

ZivraFileTransferThread::ZivraFileTransferThread(QThread *thread, ZivraFileTransferService *service)
    : QObject(nullptr)
    , m_service(service)
{
    ZivraServiceFrame::adoptWorker(this, thread);
    connect(service, &ZivraFileTransferService::signalLogin, this, &ZivraFileTransferThread::slotLogin,
            Qt::QueuedConnection);
    connect(service, &ZivraFileTransferService::signalLoginProxy, this, &ZivraFileTransferThread::slotLoginProxy,
            Qt::QueuedConnection);
    connect(service, &ZivraFileTransferService::signalLogout, this, &ZivraFileTransferThread::slotLogout,
            Qt::QueuedConnection);
    connect(service, &ZivraFileTransferService::signalCommand, this, &ZivraFileTransferThread::slotCommand,
            Qt::QueuedConnection);
    connect(service, &ZivraFileTransferService::signalScheduleUpload, this,
            &ZivraFileTransferThread::slotScheduleUpload, Qt::QueuedConnection);
    connect(service, &ZivraFileTransferService::signalScheduleUploadByteArray, this,
            &ZivraFileTransferThread::slotScheduleUploadByteArray, Qt::QueuedConnection);
    connect(service, &ZivraFileTransferService::signalScheduleDownloadByteArray, this,
            &ZivraFileTransferThread::slotScheduleDownloadByteArray, Qt::QueuedConnection);
    connect(service, &ZivraFileTransferService::signalScheduleDownload, this,
            &ZivraFileTransferThread::slotScheduleDownload, Qt::QueuedConnection);
    ZivraServiceFrame::deleteWithThread(thread, this);
}

ZivraFileTransferThread::~ZivraFileTransferThread() = default;

ZivraThreadState ZivraFileTransferThread::threadState() const
{
    QReadLocker locker(&m_lock);
    return m_threadState;
}

QString ZivraFileTransferThread::kelmUrl() const
{
    QReadLocker locker(&m_lock);
    return m_kelmUrl;
}

void ZivraFileTransferThread::logIn(const QString &kelmUrl)
{
    QWriteLocker locker(&m_lock);
    if (m_threadState == ThreadLoggedIn)
        return;
    m_kelmUrl = kelmUrl;
    m_threadState = ThreadLoggedIn;
    ZivraServiceFrame::logThreadState("FILE TRANSFER THREAD: ", m_threadState);
    m_service->fileTransferThreadState(m_threadState);
}

void ZivraFileTransferThread::slotLogin(const QString &url, const QString &region, const QString &bucket,
                                        const QString &accessKey, const QString &secret, int service)
{
    Q_UNUSED(region)
    Q_UNUSED(bucket)
    Q_UNUSED(accessKey)
    Q_UNUSED(secret)
    Q_UNUSED(service)
    logIn(url);
}

void ZivraFileTransferThread::slotLoginProxy(int proxyService)
{
    Q_UNUSED(proxyService)
    logIn(QString());
}

void ZivraFileTransferThread::slotLogout()
{
    QWriteLocker locker(&m_lock);
    if (m_threadState != ThreadLoggedIn)
        return;
    m_kelmUrl.clear();
    m_threadState = ThreadLoggedOut;
    ZivraServiceFrame::logThreadState("FILE TRANSFER THREAD: ", m_threadState);
    m_service->fileTransferThreadState(m_threadState);
}

// The transfers themselves come with the file services' protocols.
void ZivraFileTransferThread::slotCommand(ZivraFileTransferService::FileTransferCommand command,
                                          const QString &transferId)
{
    Q_UNUSED(command)
    Q_UNUSED(transferId)
}

void ZivraFileTransferThread::slotScheduleUpload(ZivraCore::ZivraSession *session, ZivraCore::ZivraConvo *convo,
                                                 const QString &path, const ZivraCore::FileInfo &fileInfo,
                                                 unsigned int tag)
{
    Q_UNUSED(session)
    Q_UNUSED(convo)
    Q_UNUSED(path)
    Q_UNUSED(fileInfo)
    Q_UNUSED(tag)
}

void ZivraFileTransferThread::slotScheduleUploadByteArray(ZivraCore::ZivraSession *session, const QByteArray &data,
                                                          const QString &name, const QByteArray &key, unsigned int tag,
                                                          const QString &text)
{
    Q_UNUSED(session)
    Q_UNUSED(data)
    Q_UNUSED(name)
    Q_UNUSED(key)
    Q_UNUSED(tag)
    Q_UNUSED(text)
}

void ZivraFileTransferThread::slotScheduleDownloadByteArray(ZivraCore::ZivraSession *session, const QString &id,
                                                            const QString &name, const QByteArray &key,
                                                            unsigned int tag)
{
    Q_UNUSED(session)
    Q_UNUSED(id)
    Q_UNUSED(name)
    Q_UNUSED(key)
    Q_UNUSED(tag)
}

void ZivraFileTransferThread::slotScheduleDownload(ZivraCore::ZivraSession *session, const QString &id,
                                                   const QString &path, const QByteArray &key, const QString &name,
                                                   bool flag1, bool flag2, const QString &text)
{
    Q_UNUSED(session)
    Q_UNUSED(id)
    Q_UNUSED(path)
    Q_UNUSED(key)
    Q_UNUSED(name)
    Q_UNUSED(flag1)
    Q_UNUSED(flag2)
    Q_UNUSED(text)
}
