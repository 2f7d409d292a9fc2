#pragma once

#include "runtime/zivraserviceframe.h"

#include <QObject>

#include <atomic>

class ZivraAppClockWorker;
class ZivraDatabaseThread;
class ZivraRequestContext;
namespace ZivraCore {
class ZivraConvo;
}

// Runs local database work (local request contexts, marking read,
// expirations, the reaction to a corrupt database) on a thread of its own.
class ZivraDatabaseService : public QObject
{
    Q_OBJECT

public:
    ZivraDatabaseService();
    ~ZivraDatabaseService() override;

    void startThreads();
    void stopThreads();

    bool login();
    bool logout();
    // The worker's report; runs on the worker's thread.
    void databaseThreadState(ZivraThreadState state);

    bool makeRequest(ZivraRequestContext *context, bool deleteWhenDone);
    bool markReadMsgs(ZivraCore::ZivraConvo *convo, bool isLocal);
    void dbCorruptionDetected();
    void dbResetLocalApp();
    // Connects the application clock's tick to the worker's expirations.
    void makeConnections(ZivraAppClockWorker *worker);

    ZivraServiceState state() const { return m_frame.state(); }
    ZivraDatabaseThread *worker() const;

    // Set while a corrupt database has been detected; read by other parts
    // of the system to hold back work.
    std::atomic<bool> m_dbCorrupted { false };

signals:
    void signalLogin();
    void signalLogout();
    void signalState(ZivraServiceState state);
    bool signalMarkReadMsgs(ZivraCore::ZivraConvo *convo, bool isLocal);
    void signalMakeRequest(ZivraRequestContext *context);
    void signalDbCorruptionDetected();
    void signalDbCorruptionNotify();

private:
    ZivraServiceFrame m_frame;
};
