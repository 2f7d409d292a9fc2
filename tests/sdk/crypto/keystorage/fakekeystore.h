#pragma once

#include "crypto/keystorage/zivrakeystorage.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QStringList>

#include <atomic>
#include <functional>

namespace ZivraKeyStorageTest {

// In-memory store for the manager's tests: scripted failures, a fake clock
// it advances inside each call, a shared journal of calls across stores, and
// a gate that holds a call until the test releases it.
class FakeKeyStore : public ZivraKeyStorage
{
public:
    FakeKeyStore(const QString &name, QStringList *journal = nullptr, qint64 *clock = nullptr)
        : m_name(name)
        , m_journal(journal)
        , m_clock(clock)
    { }

    bool writeSecret(const QString &key, const QByteArray &data) override
    {
        enter(QStringLiteral("write"), key);
        ++writes;
        if (failWrites) {
            m_lastError = m_name + QStringLiteral(" write refused");
            return false;
        }
        QMutexLocker locker(&m_itemsMutex);
        m_items.insert(key, data);
        m_lastError.clear();
        return true;
    }

    QByteArray readSecret(const QString &key, Error *error) override
    {
        enter(QStringLiteral("read"), key);
        ++reads;
        Error result = NoError;
        QByteArray data;
        if (readError != NoError) {
            result = readError;
            m_lastError = m_name + QStringLiteral(" read refused");
        } else if (emptyReads) {
            m_lastError.clear();
        } else {
            QMutexLocker locker(&m_itemsMutex);
            if (m_items.contains(key)) {
                data = m_items.value(key);
                m_lastError.clear();
            } else {
                result = EntryNotFound;
                m_lastError = m_name + QStringLiteral(" has no such entry");
            }
        }
        if (error)
            *error = result;
        return data;
    }

    bool deleteSecret(const QString &key) override
    {
        enter(QStringLiteral("delete"), key);
        ++deletes;
        if (failDeletes) {
            m_lastError = m_name + QStringLiteral(" delete refused");
            return false;
        }
        QMutexLocker locker(&m_itemsMutex);
        m_items.remove(key);
        m_lastError.clear();
        return true;
    }

    bool containsSecret(const QString &key) override
    {
        enter(QStringLiteral("contains"), key);
        ++contains;
        QMutexLocker locker(&m_itemsMutex);
        return !m_items.value(key).isEmpty();
    }

    bool isAvailable() const override { return available; }

    QByteArray item(const QString &key) const
    {
        QMutexLocker locker(&m_itemsMutex);
        return m_items.value(key);
    }
    void setItem(const QString &key, const QByteArray &data)
    {
        QMutexLocker locker(&m_itemsMutex);
        m_items.insert(key, data);
    }

    int calls() const { return writes + reads + deletes + contains; }

    // Scripted behaviour.
    bool failWrites = false;
    bool failDeletes = false;
    Error readError = NoError;
    bool emptyReads = false; // answers NoError with no data
    bool available = true;
    qint64 callMs = 0; // added to the fake clock by every call
    std::function<void()> duringCall;
    std::atomic<bool> hold { false };
    QSemaphore entered;
    QSemaphore gate;

    std::atomic<int> writes { 0 };
    std::atomic<int> reads { 0 };
    std::atomic<int> deletes { 0 };
    std::atomic<int> contains { 0 };

private:
    void enter(const QString &op, const QString &key)
    {
        if (m_journal)
            m_journal->append(m_name + QLatin1Char('.') + op + QLatin1Char(':') + key);
        if (m_clock)
            *m_clock += callMs;
        if (duringCall)
            duringCall();
        if (hold) {
            entered.release();
            gate.acquire();
        }
    }

    QString m_name;
    QStringList *m_journal;
    qint64 *m_clock;
    mutable QMutex m_itemsMutex;
    QHash<QString, QByteArray> m_items;
};

} // namespace ZivraKeyStorageTest
