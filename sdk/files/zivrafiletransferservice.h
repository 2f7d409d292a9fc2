#pragma once

#include "keys/zivrasession.h"
#include "messaging/convos/zivraconvo.h"

#include "files/fileinfo.h"
#include "runtime/zivraserviceframe.h"
#include "runtime/zivraservicetypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace ZivraCore {
class ZivraSession;
class ZivraConvo;
} // namespace ZivraCore
class ZivraFileTransferThread;

// File transfer to and from the file services: one worker on a thread of
// its own.
class ZivraFileTransferService : public QObject
{
    Q_OBJECT

public:
    enum FileTransferCommand : qint32 {
        CommandNone = 0,
        CommandCancelDownload = 1,
        CommandCancelUpload = 2,
        CommandRetryUpload = 3,
        CommandRemoveContent = 4,
    };
    Q_ENUM(FileTransferCommand)

    // A row of the MIME table.
    struct MimeInfo
    {
        QString extension;
        QString description;
        QString colour;
    };
    // The row of `mimeType`, or the default row for an unknown type.
    static MimeInfo lookup(const QString &mimeType);

    ZivraFileTransferService();
    ~ZivraFileTransferService() override;

    // The proxy file service.
    bool login(int proxyService);
    // The object-storage file service.
    bool login(const QString &url, const QString &region, const QString &bucket, const QString &accessKey,
               const QString &secret, int service);
    bool logout();

    bool command(FileTransferCommand command, const QString &transferId);
    QString kelmUrl() const;

    bool scheduleUpload(ZivraCore::ZivraSession *session, ZivraCore::ZivraConvo *convo, const QString &path,
                        const ZivraCore::FileInfo &fileInfo, unsigned int tag);
    bool scheduleUploadByteArray(ZivraCore::ZivraSession *session, const QByteArray &data, const QString &name,
                                 const QByteArray &key, unsigned int tag, QString text);
    bool scheduleDownloadByteArray(ZivraCore::ZivraSession *session, const QString &id, const QString &name,
                                   const QByteArray &key, unsigned int tag);
    bool scheduleDownload(ZivraCore::ZivraSession *session, const QString &id, const QString &path,
                          const QByteArray &key, const QString &name, bool flag1, bool flag2, const QString &text);

    ZivraServiceState state() const { return m_frame.state(); }
    ZivraFileTransferThread *worker() const;

    // The worker's report, called directly on the worker thread.
    void fileTransferThreadState(ZivraThreadState state);

signals:
    void signalLogin(const QString &url, const QString &region, const QString &bucket, const QString &accessKey,
                     const QString &secret, int service);
    void signalLoginProxy(int proxyService);
    void signalLogout();
    void signalState(ZivraServiceState state);
    void signalCommand(ZivraFileTransferService::FileTransferCommand command, const QString &transferId);
    void signalScheduleUpload(ZivraCore::ZivraSession *session, ZivraCore::ZivraConvo *convo, const QString &path,
                              const ZivraCore::FileInfo &fileInfo, unsigned int tag);
    void signalScheduleUploadByteArray(ZivraCore::ZivraSession *session, const QByteArray &data, const QString &name,
                                       const QByteArray &key, unsigned int tag, const QString &text);
    void signalScheduleDownloadByteArray(ZivraCore::ZivraSession *session, const QString &id, const QString &name,
                                         const QByteArray &key, unsigned int tag);
    void signalScheduleDownload(ZivraCore::ZivraSession *session, const QString &id, const QString &path,
                                const QByteArray &key, const QString &name, bool flag1, bool flag2,
                                const QString &text);

private:
    void startThreads();
    void stopThreads();
    bool workerLoggedIn() const;

    ZivraServiceFrame m_frame;
};
