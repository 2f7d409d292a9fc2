#pragma once

#include "crypto/keystorage/zivrakeystorage.h"

#include <QRecursiveMutex>

namespace QKeychain {
class Job;
}

// Secrets as generic passwords of the desktop keychain (Secret Service via
// QtKeychain), addressed by service and key. Never falls back to plain files.
// Each call blocks in a nested event loop; run it on a thread that may spin
// one (the threaded store does this).
class ZivraQtKeychainKeyStorage : public ZivraKeyStorage
{
    Q_OBJECT

public:
    explicit ZivraQtKeychainKeyStorage(const QString &service, QObject *parent = nullptr);

    bool writeSecret(const QString &key, const QByteArray &data) override;
    QByteArray readSecret(const QString &key, Error *error = nullptr) override;
    bool deleteSecret(const QString &key) override;
    bool containsSecret(const QString &key) override;
    bool isAvailable() const override;

    QString service() const { return m_service; }

    static Error mapError(int keychainError);

protected:
    bool execJobSync(QKeychain::Job *job);

private:
    const QString m_service;
    QRecursiveMutex m_mutex;
};
