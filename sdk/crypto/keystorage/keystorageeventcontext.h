#pragma once

#include "crypto/keystorage/storageoperationresult.h"

#include <QString>
#include <QtGlobal>

// What the metrics manager needs to build one key-storage event. Carries the
// key's name, never its value.
struct KeyStorageEventContext
{
    enum Operation { Write = 1, Read = 2, Delete = 3 };

    int operation = Write;
    QString storageKey;
    bool overallSuccess = false;
    qint64 operationDurationMs = 0;
    StorageOperationResult result;
    bool wasSelfHeal = false;
    bool wasDegradation = false;
    bool wasRecovery = false;
    bool isKeychainDegraded = false;
    bool isLongRunning = false;
};
