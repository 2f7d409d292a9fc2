#pragma once

#include <QMetaType>
#include <QtGlobal>

// The state of a service as the rest of the system sees it.
enum ZivraServiceState : qint32 {
    ServiceUninitialized = 0,
    ServiceStarted = 1,
    ServiceLoggedIn = 2,
    ServiceUnknown = 3,
    ServiceLoggedOut = 4,
    ServiceShutdown = 5,
};

// The state a worker reports to its service.
enum ZivraThreadState : qint32 {
    ThreadUninitialized = 0,
    ThreadLoggedIn = 1,
    ThreadLoggedOut = 2,
};

Q_DECLARE_METATYPE(ZivraServiceState)
Q_DECLARE_METATYPE(ZivraThreadState)

// Registers both types under their own names so queued connections can
// carry them. Cheap and safe to call more than once.
void zivraRegisterServiceTypes();
