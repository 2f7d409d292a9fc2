#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The key-storage operation event of the metrics envelope (event 123). Its
// event type is the operation: 1 write, 2 read, 3 delete.
struct KeyStorageEvent
{
    static constexpr int EventNumber = 123;
    // The event's error-code value for "no error".
    static constexpr int ErrorCodeNone = 6;

    QString eventId;
    int eventType = 0;

    // attributes
    QString storageKey;
    bool overallSuccess = false;

    // metrics
    qint64 operationDurationMs = 0;
    bool keychainAttempted = false;
    bool keychainSucceeded = false;
    std::optional<int> keychainErrorCode;
    std::optional<QString> keychainErrorString;
    bool legacyAttempted = false;
    bool legacySucceeded = false;
    std::optional<int> legacyErrorCode;
    std::optional<QString> legacyErrorString;
    int servedFrom = 3; // 1 keychain, 2 legacy, 3 none
    bool wasSelfHeal = false;
    bool wasDegradation = false;
    bool wasRecovery = false;
    bool isKeychainDegraded = false;
    bool isLongRunning = false;
    std::optional<qint64> keychainDurationMs;

    // A key-storage error code as the event carries it.
    static int mapErrorCode(int keyStorageError);
};

// The once-a-day key-storage device-health event (event 125, a heartbeat).
struct KeyStorageDeviceHealthEvent
{
    static constexpr int EventNumber = 125;
    enum EventType { Heartbeat = 1 };

    QString eventId;
    int eventType = Heartbeat;
    int errorCountLast14Days = 0;
    int errorCountBucket = 1; // 1 zero, 2 low, 3 medium, 4 high
    int daysTracked = 1;
    bool isKeychainDegradedNow = false;
};
