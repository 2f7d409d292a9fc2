#pragma once

#include "runtime/zivraserviceframe.h"

#include <QObject>
#include <QString>

class ZivraShredderThread;

// Overwrites the free space of the temporary files' volume with zeros, on a
// thread of its own. Keeps a state of its own instead of the login states.
class ZivraShredderService : public QObject
{
    Q_OBJECT

public:
    enum ServiceState : qint32 {
        UNINITIALIZED = 0,
        STARTED = 1,
        SHUTDOWN = 2,
    };
    Q_ENUM(ServiceState)

    explicit ZivraShredderService(int speed);
    ~ZivraShredderService() override;

    void startThreads(int speed);
    void stopThreads();

    static QString asStringState(ZivraShredderService::ServiceState state);

    ServiceState state() const { return m_state; }
    ZivraShredderThread *worker() const;

signals:
    void signalState(ZivraShredderService::ServiceState state, const QString &text = QString());
    void signalPercentComplete(int percent);
    void signalShredCompleted();
    void signalShredCanceled();

private:
    // Holds the lock, thread and worker; its login state is not used.
    ZivraServiceFrame m_frame;
    ServiceState m_state = UNINITIALIZED;
};
