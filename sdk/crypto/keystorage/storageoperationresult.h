#pragma once

#include <QString>
#include <QtGlobal>

// What one side of a key-storage operation did.
struct StorageBackendResult
{
    enum Backend { Keychain = 0, Legacy = 1 };

    int backend = Keychain;
    bool attempted = false;
    bool succeeded = false;
    int errorCode = 0; // a ZivraKeyStorage::Error value
    QString errorString;

    void reset(int side);
};

// The record of one write, read or delete across both stores; the session
// fills the same record for its own events.
struct StorageOperationResult
{
    enum ServedFrom { ServedFromKeychain = 0, ServedFromLegacy = 1, ServedFromNone = 2 };

    bool overallSuccess = true;
    StorageBackendResult keychain { StorageBackendResult::Keychain };
    StorageBackendResult legacy { StorageBackendResult::Legacy };
    int servedFrom = ServedFromNone;
    qint64 keychainDurationMs = -1; // -1: the keychain was not called

    void reset();
};
