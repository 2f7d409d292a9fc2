#include "crypto/keystorage/zivrakeystorage.h"

#include <QDebug>

#include <algorithm>

ZivraKeyStorage *ZivraKeyStorage::s_instance = nullptr;

ZivraKeyStorage::ZivraKeyStorage(QObject *parent)
    : QObject(parent)
{
}

ZivraKeyStorage::~ZivraKeyStorage() = default;

QByteArray ZivraKeyStorage::readSecretSecondaryOnly(const QString &key, Error *error)
{
    return readSecret(key, error);
}

ZivraKeyStorage *ZivraKeyStorage::instance()
{
    return s_instance;
}

void ZivraKeyStorage::setInstance(ZivraKeyStorage *storage)
{
    ZivraKeyStorage *previous = s_instance;
    s_instance = storage;
    if (previous && previous != storage) {
        qInfo() << "ZivraKeyStorage: Replacing existing instance";
        delete previous;
    }
}

void ZivraKeyStorage::wipe(QByteArray &bytes)
{
    // A buffer still shared with another array is left to its last owner.
    if (!bytes.isEmpty() && bytes.isDetached())
        std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}
