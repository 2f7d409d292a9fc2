#include "net/zivraservicestrings.h"

#include <QCoreApplication>

QString serviceStateString(ZivraServiceState state)
{
    switch (state) {
    case ServiceUninitialized:
        return QCoreApplication::translate("QObject", "Uninitialized");
    case ServiceStarted:
        return QCoreApplication::translate("QObject", "Started");
    case ServiceLoggedIn:
        return QCoreApplication::translate("QObject", "Logged In");
    case ServiceUnknown:
        return QCoreApplication::translate("QObject", "Unknown");
    case ServiceLoggedOut:
        return QCoreApplication::translate("QObject", "Logged Out");
    case ServiceShutdown:
        return QCoreApplication::translate("QObject", "Shutdown");
    }
    return QCoreApplication::translate("QObject", "Unknown");
}

QString threadStateString(ZivraThreadState state)
{
    switch (state) {
    case ThreadUninitialized:
        return QCoreApplication::translate("QObject", "Uninitialized");
    case ThreadLoggedIn:
        return QCoreApplication::translate("QObject", "Logged In");
    case ThreadLoggedOut:
        return QCoreApplication::translate("QObject", "Logged Out");
    }
    return QCoreApplication::translate("QObject", "Unknown");
}
