#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Abstract store of small named secrets kept outside the database. One
// instance is installed process-wide; it owns the installed store.
class ZivraKeyStorage : public QObject
{
    Q_OBJECT

public:
    enum Error {
        NoError = 0,
        EntryNotFound = 1,
        AccessDeniedByUser = 2,
        AccessDenied = 3,
        NoBackendAvailable = 4,
        OtherError = 5
    };
    Q_ENUM(Error)

    explicit ZivraKeyStorage(QObject *parent = nullptr);
    ~ZivraKeyStorage() override;

    virtual bool writeSecret(const QString &key, const QByteArray &data) = 0;
    virtual QByteArray readSecret(const QString &key, Error *error = nullptr) = 0;
    virtual QByteArray readSecretSecondaryOnly(const QString &key, Error *error = nullptr);
    virtual bool deleteSecret(const QString &key) = 0;
    virtual bool containsSecret(const QString &key) = 0;
    virtual bool isAvailable() const = 0;

    QString lastError() const { return m_lastError; }

    static ZivraKeyStorage *instance();
    // Takes ownership; a previously installed, different store is deleted.
    static void setInstance(ZivraKeyStorage *storage);

    // Overwrites the bytes before releasing them.
    static void wipe(QByteArray &bytes);

protected:
    QString m_lastError;

private:
    static ZivraKeyStorage *s_instance;
};
