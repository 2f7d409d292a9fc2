#pragma once

#include "runtime/zivraservicetypes.h"

#include <QObject>

// A service state together with a watchdog time: how long the service has
// been out of Logged In.
class ZivraServiceBase : public QObject
{
    Q_OBJECT

public:
    explicit ZivraServiceBase(QObject *parent = nullptr);
    ~ZivraServiceBase() override;

    // Called by the runtime once all services exist.
    virtual void makeConnections() = 0;

    // Logged In clears the down time; any other state starts it unless it
    // already runs.
    void setState(ZivraServiceState state);
    // Restarts a running down time; does nothing while the service is up.
    void resetWatchdog();
    // Seconds since the service left Logged In, 0 while it is up.
    qint64 downSeconds() const;

    ZivraServiceState state() const { return m_state; }

protected:
    qint64 m_downSince = 0;
    ZivraServiceState m_state = ServiceUninitialized;
};
