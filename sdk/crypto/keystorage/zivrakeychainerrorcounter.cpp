#include "crypto/keystorage/zivrakeychainerrorcounter.h"

#include "settings/zivrasettings.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QMutexLocker>

#include <climits>

namespace {

const char FirstObservedKey[] = "keychainErrorCounter/firstObservedUtcDate";
const char LastEmittedKey[] = "keychainErrorCounter/lastEmittedUtcDate";
const char DaysKey[] = "keychainErrorCounter/days";

QMutex s_dateSourceMutex;
std::function<QDate()> s_dateSource;

QDate todayUtc()
{
    {
        QMutexLocker locker(&s_dateSourceMutex);
        if (s_dateSource)
            return s_dateSource();
    }
    return QDateTime::currentDateTimeUtc().date();
}

// The settings store may not exist yet, or any more.
QString readText(const char *key)
{
    ZivraSettings *settings = ZivraSettings::settingsInstance.data();
    return settings ? settings->value(QLatin1String(key)).toString() : QString();
}

void writeText(const char *key, const QString &value)
{
    if (ZivraSettings *settings = ZivraSettings::settingsInstance.data())
        settings->setValue(QLatin1String(key), value);
}

} // namespace

ZivraKeychainErrorCounter::ZivraKeychainErrorCounter(QObject *parent)
    : QObject(parent)
{
    QMutexLocker locker(&m_mutex);
    QString firstObserved = loadFirstObservedUtcDateLocked();
    if (firstObserved.isEmpty()) {
        firstObserved = todayUtcIso();
        saveFirstObservedUtcDateLocked(firstObserved);
    }
    const QString lastEmitted = loadLastEmittedUtcDateLocked();
    qInfo() << "[KeyStorage] ZivraKeychainErrorCounter: initialized"
            << "(firstObservedUtcDate:" << firstObserved
            << ", lastEmittedUtcDate:" << (lastEmitted.isEmpty() ? QStringLiteral("<never>") : lastEmitted) << ")";
}

QString ZivraKeychainErrorCounter::todayUtcIso()
{
    return todayUtc().toString(Qt::ISODate);
}

void ZivraKeychainErrorCounter::setUtcDateSource(std::function<QDate()> source)
{
    QMutexLocker locker(&s_dateSourceMutex);
    s_dateSource = std::move(source);
}

int ZivraKeychainErrorCounter::bucketFor(int count)
{
    if (count <= 0)
        return 1;
    if (count <= 2)
        return 2;
    if (count <= 9)
        return 3;
    return 4;
}

QJsonObject ZivraKeychainErrorCounter::loadDaysLocked() const
{
    const QString text = readText(DaysKey);
    if (text.isEmpty())
        return QJsonObject();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                            : QStringLiteral("not a JSON object");
        qWarning() << "[KeyStorage] ZivraKeychainErrorCounter: malformed" << DaysKey
                   << "in settings, resetting. Parse error:" << reason;
        return QJsonObject();
    }
    QJsonObject days;
    const QJsonObject stored = document.object();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const double number = it.value().toDouble(-1);
        // Only whole positive counts; anything else is dropped.
        const int count =
            it.value().isDouble() && number == double(qint64(number)) && number <= INT_MAX ? int(number) : -1;
        if (count > 0)
            days.insert(it.key(), count);
    }
    return days;
}

void ZivraKeychainErrorCounter::saveDaysLocked(const QJsonObject &days)
{
    writeText(DaysKey, QString::fromUtf8(QJsonDocument(days).toJson(QJsonDocument::Compact)));
}

void ZivraKeychainErrorCounter::pruneDays(QJsonObject &days, const QString &todayIso)
{
    const QDate today = QDate::fromString(todayIso, Qt::ISODate);
    if (!today.isValid())
        return;
    const QString cutOff = today.addDays(-(WindowDays - 1)).toString(Qt::ISODate);
    for (auto it = days.begin(); it != days.end();) {
        if (it.key() < cutOff || it.key() > todayIso)
            it = days.erase(it);
        else
            ++it;
    }
}

QString ZivraKeychainErrorCounter::loadFirstObservedUtcDateLocked() const
{
    return readText(FirstObservedKey);
}

void ZivraKeychainErrorCounter::saveFirstObservedUtcDateLocked(const QString &date)
{
    writeText(FirstObservedKey, date);
}

QString ZivraKeychainErrorCounter::loadLastEmittedUtcDateLocked() const
{
    return readText(LastEmittedKey);
}

void ZivraKeychainErrorCounter::saveLastEmittedUtcDateLocked(const QString &date)
{
    writeText(LastEmittedKey, date);
}

void ZivraKeychainErrorCounter::recordError()
{
    QMutexLocker locker(&m_mutex);
    const QString today = todayUtcIso();
    QJsonObject days = loadDaysLocked();
    pruneDays(days, today);
    days.insert(today, days.value(today).toInt(0) + 1);
    saveDaysLocked(days);
}

int ZivraKeychainErrorCounter::errorCountLast14Days()
{
    QMutexLocker locker(&m_mutex);
    QJsonObject days = loadDaysLocked();
    pruneDays(days, todayUtcIso());
    qint64 total = 0;
    for (auto it = days.constBegin(); it != days.constEnd(); ++it)
        total += it.value().toInt(0);
    return int(qMin<qint64>(total, INT_MAX));
}

int ZivraKeychainErrorCounter::daysTracked()
{
    QMutexLocker locker(&m_mutex);
    const QDate today = todayUtc();
    const QDate firstObserved = QDate::fromString(loadFirstObservedUtcDateLocked(), Qt::ISODate);
    if (!today.isValid() || !firstObserved.isValid())
        return 1;
    const qint64 days = firstObserved.daysTo(today) + 1;
    if (days < 2)
        return 1;
    return int(qMin<qint64>(days, WindowDays));
}

bool ZivraKeychainErrorCounter::shouldEmitToday() const
{
    QMutexLocker locker(&m_mutex);
    return loadLastEmittedUtcDateLocked() != todayUtcIso();
}

void ZivraKeychainErrorCounter::markEmittedToday()
{
    QMutexLocker locker(&m_mutex);
    saveLastEmittedUtcDateLocked(todayUtcIso());
}
