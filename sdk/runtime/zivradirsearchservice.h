#pragma once

#include "runtime/zivraserviceframe.h"

#include <QObject>
#include <QString>

class ZivraDirSearchThread;
namespace ZivraCore {
class ZivraSession;
}

// Runs directory searches on a thread of its own.
class ZivraDirSearchService : public QObject
{
    Q_OBJECT

public:
    enum DirSearchCommand : qint32 {
        StartQuery = 1,
        CancelQuery = 2,
    };
    Q_ENUM(DirSearchCommand)

    ZivraDirSearchService();
    ~ZivraDirSearchService() override;

    void startThreads();
    void stopThreads();

    bool login();
    bool logout();
    // The worker's report; runs on the worker's thread.
    void dirSearchThreadState(ZivraThreadState state);

    bool command(ZivraCore::ZivraSession *session, ZivraDirSearchService::DirSearchCommand command,
                 const QString &guid);

    ZivraServiceState state() const { return m_frame.state(); }
    ZivraDirSearchThread *worker() const;

signals:
    void signalCommand(ZivraCore::ZivraSession *session, ZivraDirSearchService::DirSearchCommand command,
                       const QString &guid);
    void signalWakeup();
    void signalLogin();
    void signalLogout();
    void signalState(ZivraServiceState state);

private:
    ZivraServiceFrame m_frame;
};

Q_DECLARE_METATYPE(ZivraDirSearchService::DirSearchCommand)
