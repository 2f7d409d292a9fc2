#pragma once

#include <QDate>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

// Keychain failures per UTC day over the last 14 days, kept in the settings
// store, for the once-a-day key-storage health event.
class ZivraKeychainErrorCounter : public QObject
{
    Q_OBJECT

public:
    static constexpr int WindowDays = 14;

    explicit ZivraKeychainErrorCounter(QObject *parent = nullptr);

    static QString todayUtcIso();
    // Replaces the source of today's UTC date (tests); null restores the clock.
    static void setUtcDateSource(std::function<QDate()> source);

    void recordError();
    int errorCountLast14Days();
    int daysTracked();
    bool shouldEmitToday() const;
    void markEmittedToday();

    // 1 zero, 2 low (1-2), 3 medium (3-9), 4 high (10 or more).
    static int bucketFor(int count);

    // Drops days before today minus 13 and after today; an invalid today
    // changes nothing.
    static void pruneDays(QJsonObject &days, const QString &todayIso);

private:
    QJsonObject loadDaysLocked() const;
    void saveDaysLocked(const QJsonObject &days);
    QString loadFirstObservedUtcDateLocked() const;
    void saveFirstObservedUtcDateLocked(const QString &date);
    QString loadLastEmittedUtcDateLocked() const;
    void saveLastEmittedUtcDateLocked(const QString &date);

    mutable QMutex m_mutex;
};
