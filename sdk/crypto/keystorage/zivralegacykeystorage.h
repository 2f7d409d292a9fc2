#pragma once

#include "crypto/keystorage/zivrakeystorage.h"
#include "crypto/keystorage/zivrastoragekeys.h"

// The secrets as older clients kept them: one owner-only file per secret in
// the data folder, and the database random key as a keychain password under
// the service "zivra". Only the four known keys are accepted.
class ZivraLegacyKeyStorage : public ZivraKeyStorage
{
    Q_OBJECT

public:
    explicit ZivraLegacyKeyStorage(const QString &directory, QObject *parent = nullptr);

    bool writeSecret(const QString &key, const QByteArray &data) override;
    QByteArray readSecret(const QString &key, Error *error = nullptr) override;
    bool deleteSecret(const QString &key) override;
    bool containsSecret(const QString &key) override;
    bool isAvailable() const override;

    bool isMacKeychainKey(const QString &key) const;
    QString filePathForKey(const QString &key) const;

protected:
    bool writeFile(const QString &path, const QByteArray &data);
    QByteArray readFile(const QString &path, bool *ok) const;
    bool removeFile(const QString &path);

private:
    QString m_directory;
};
