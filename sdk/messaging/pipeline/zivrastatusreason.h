#pragma once

#include <QMetaType>
#include <QtGlobal>

// Why a session, or one of its services, was logged out.
enum ZivraStatusReason : qint32 {
    StatusReasonNone = 0,
    StatusReasonNormalLogout = 1,
    // The service shows Unknown at once, before its workers report.
    StatusReasonUnknownFirst = 2,
    StatusReasonMlsHardReset = 3,
    StatusReasonMlsSoftReset = 4,
    StatusReasonMlsSuspend = 5,
};

Q_DECLARE_METATYPE(ZivraStatusReason)
