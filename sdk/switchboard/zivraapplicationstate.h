#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// The situation in which a download or commit runs; carried through the
// switchboard and message pipelines.
enum ZivraApplicationState : qint32 {
    AppStateOnNormal = 0,
    AppStateOnLogin = 1,
    AppStateOnLoginSyncStart = 2,
    AppStateOnLoginSyncEnd = 3,
    AppStateOnWake = 4,
    AppStateOnRecovery = 5,
    AppStateOnFlushWithAck = 6,
    AppStateOnFlushNoAck = 7,
    AppStateOnSenderValidation = 8,
    AppStateNotAvailable = 10,
};

Q_DECLARE_METATYPE(ZivraApplicationState)
