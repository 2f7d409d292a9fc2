#include "files/zivrafiletransferservice.h"

#include "files/zivrafiletransferthread.h"

#include <QDebug>
#include <QMetaType>

namespace {

const ZivraServiceTexts kTexts = {
    "ZivraFileTransferService",
    "FILE TRANSFER SERVICE: Started.",
    "FILE TRANSFER SERVICE: Shutdown.",
    "FILE TRANSFER THREAD: Shutdown Thread (%p)",
    "FileTransferService",
};

const char kUploadRefused[] = "Upload request could not be completed, file transfer service is logged out.";
const char kDownloadRefused[] = "Download request could not be completed, file transfer service is logged out.";

void registerMetaTypes()
{
    zivraRegisterServiceTypes();
    qRegisterMetaType<ZivraCore::FileInfo>("ZivraCore::FileInfo");
    qRegisterMetaType<ZivraFileTransferService::FileTransferCommand>("ZivraFileTransferService::FileTransferCommand");
    qRegisterMetaType<ZivraCore::ZivraSession *>("ZivraCore::ZivraSession*");
    qRegisterMetaType<ZivraCore::ZivraConvo *>("ZivraCore::ZivraConvo*");
}

} // namespace

ZivraFileTransferService::ZivraFileTransferService()
    : QObject(nullptr)
    , m_frame(kTexts)
{
    registerMetaTypes();
    startThreads();
    m_frame.markStarted(this);
}

ZivraFileTransferService::~ZivraFileTransferService()
{
    stopThreads();
    m_frame.markShutdown();
}

void ZivraFileTransferService::startThreads()
{
    m_frame.startWorker([this](QThread *thread) { return new ZivraFileTransferThread(thread, this); });
}

void ZivraFileTransferService::stopThreads()
{
    m_frame.stopWorker();
}

ZivraFileTransferThread *ZivraFileTransferService::worker() const
{
    return m_frame.workerAs<ZivraFileTransferThread>();
}

bool ZivraFileTransferService::workerLoggedIn() const
{
    ZivraFileTransferThread *w = worker();
    return w && w->threadState() == ThreadLoggedIn;
}

bool ZivraFileTransferService::login(int proxyService)
{
    qInfo("FILE TRANSFER SERVICE: Configuring Zivra Proxy File service.");
    if (!worker()) {
        qCritical("FILE TRANSFER SERVICE: Transfer thread not available.");
        return false;
    }
    emit signalLoginProxy(proxyService);
    return true;
}

bool ZivraFileTransferService::login(const QString &url, const QString &region, const QString &bucket,
                                     const QString &accessKey, const QString &secret, int service)
{
    qInfo("FILE TRANSFER SERVICE: Configuring Kelm File service.");
    if (!worker()) {
        qCritical("FILE TRANSFER SERVICE: Transfer thread not available.");
        return false;
    }
    emit signalLogin(url, region, bucket, accessKey, secret, service);
    return true;
}

bool ZivraFileTransferService::logout()
{
    if (!worker()) {
        qDebug("FILE TRANSFER SERVICE: Transfer thread not available.");
        return false;
    }
    emit signalLogout();
    return true;
}

bool ZivraFileTransferService::command(FileTransferCommand command, const QString &transferId)
{
    if (!worker()) {
        qDebug("FILE TRANSFER SERVICE: Transfer thread not available.");
        return false;
    }
    emit signalCommand(command, transferId);
    return true;
}

QString ZivraFileTransferService::kelmUrl() const
{
    ZivraFileTransferThread *w = worker();
    return w ? w->kelmUrl() : QString();
}

bool ZivraFileTransferService::scheduleUpload(ZivraCore::ZivraSession *session, ZivraCore::ZivraConvo *convo,
                                              const QString &path, const ZivraCore::FileInfo &fileInfo,
                                              unsigned int tag)
{
    if (!workerLoggedIn()) {
        qWarning("FILE TRANSFER SERVICE: %s", kUploadRefused);
        return false;
    }
    emit signalScheduleUpload(session, convo, path, fileInfo, tag);
    return true;
}

bool ZivraFileTransferService::scheduleUploadByteArray(ZivraCore::ZivraSession *session, const QByteArray &data,
                                                       const QString &name, const QByteArray &key, unsigned int tag,
                                                       QString text)
{
    if (!workerLoggedIn()) {
        qWarning("FILE TRANSFER SERVICE: %s", kUploadRefused);
        return false;
    }
    emit signalScheduleUploadByteArray(session, data, name, key, tag, text);
    return true;
}

bool ZivraFileTransferService::scheduleDownloadByteArray(ZivraCore::ZivraSession *session, const QString &id,
                                                         const QString &name, const QByteArray &key, unsigned int tag)
{
    if (!workerLoggedIn()) {
        qWarning("FILE TRANSFER SERVICE: %s", kDownloadRefused);
        return false;
    }
    emit signalScheduleDownloadByteArray(session, id, name, key, tag);
    return true;
}

bool ZivraFileTransferService::scheduleDownload(ZivraCore::ZivraSession *session, const QString &id,
                                                const QString &path, const QByteArray &key, const QString &name,
                                                bool flag1, bool flag2, const QString &text)
{
    if (!workerLoggedIn()) {
        qWarning("FILE TRANSFER SERVICE: %s", kDownloadRefused);
        return false;
    }
    emit signalScheduleDownload(session, id, path, key, name, flag1, flag2, text);
    return true;
}

void ZivraFileTransferService::fileTransferThreadState(ZivraThreadState state)
{
    if (m_frame.report(state))
        emit signalState(m_frame.state());
}
