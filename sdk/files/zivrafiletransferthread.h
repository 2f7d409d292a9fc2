#pragma once

#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"

#include "files/fileinfo.h"
#include "files/zivrafiletransferservice.h"
#include "runtime/zivraservicetypes.h"

#include <QObject>
#include <QReadWriteLock>
#include <QString>

// The file-transfer worker. It lives on the service's thread.
class ZivraFileTransferThread : public QObject
{
    Q_OBJECT

public:
    ZivraFileTransferThread(QThread *thread, ZivraFileTransferService *service);
    ~ZivraFileTransferThread() override;

    ZivraThreadState threadState() const;
    QString kelmUrl() const;

public slots:
    void slotLogin(const QString &url, const QString &region, const QString &bucket, const QString &accessKey,
                   const QString &secret, int service);
    void slotLoginProxy(int proxyService);
    void slotLogout();
    void slotCommand(ZivraFileTransferService::FileTransferCommand command, const QString &transferId);
    void slotScheduleUpload(ZivraCore::ZivraSession *session, ZivraCore::ZivraConvo *convo, const QString &path,
                            const ZivraCore::FileInfo &fileInfo, unsigned int tag);
    void slotScheduleUploadByteArray(ZivraCore::ZivraSession *session, const QByteArray &data, const QString &name,
                                     const QByteArray &key, unsigned int tag, const QString &text);
    void slotScheduleDownloadByteArray(ZivraCore::ZivraSession *session, const QString &id, const QString &name,
                                       const QByteArray &key, unsigned int tag);
    void slotScheduleDownload(ZivraCore::ZivraSession *session, const QString &id, const QString &path,
                              const QByteArray &key, const QString &name, bool flag1, bool flag2, const QString &text);

private:
    void logIn(const QString &kelmUrl);

    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    ZivraFileTransferService *m_service = nullptr;
    ZivraThreadState m_threadState = ThreadUninitialized;
    QString m_kelmUrl;
};
