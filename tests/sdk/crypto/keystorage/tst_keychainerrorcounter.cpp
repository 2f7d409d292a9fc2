#include "crypto/keystorage/zivrakeychainerrorcounter.h"

#include "keystoragetestenv.h"
#include "support/logcapture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char DaysKey[] = "keychainErrorCounter/days";
const char FirstObservedKey[] = "keychainErrorCounter/firstObservedUtcDate";
const char LastEmittedKey[] = "keychainErrorCounter/lastEmittedUtcDate";

class KeychainErrorCounterTest : public ZivraKeyStorageTest::KeyStorageEnvTest
{
protected:
    QString stored(const char *key) const { return ZivraSettings::settingsInstance->value(key).toString(); }
    void store(const char *key, const QString &value) { ZivraSettings::settingsInstance->setValue(key, value); }
    QJsonObject storedDays() const { return QJsonDocument::fromJson(stored(DaysKey).toUtf8()).object(); }
};

TEST_F(KeychainErrorCounterTest, FirstObservedDayIsWrittenOnceAndDaysTrackedGrowsToFourteen)
{
    ZivraTest::LogCapture log;
    ZivraKeychainErrorCounter counter;
    EXPECT_EQ(stored(FirstObservedKey), "2026-12-17");
    EXPECT_TRUE(log.contains("[KeyStorage] ZivraKeychainErrorCounter: initialized (firstObservedUtcDate: "
                             "\"2026-12-17\" , lastEmittedUtcDate: \"<never>\" )"))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(counter.daysTracked(), 1);

    const struct
    {
        int later;
        int tracked;
    } cases[] = { { 1, 2 }, { 12, 13 }, { 13, 14 }, { 20, 14 }, { 400, 14 }, { -3, 1 } };
    for (const auto &c : cases) {
        m_today = QDate(2026, 12, 17).addDays(c.later);
        EXPECT_EQ(counter.daysTracked(), c.tracked) << c.later;
        ZivraKeychainErrorCounter again;
        EXPECT_EQ(stored(FirstObservedKey), "2026-12-17");
    }

    store(FirstObservedKey, "not a date");
    EXPECT_EQ(counter.daysTracked(), 1);
}

TEST_F(KeychainErrorCounterTest, FifteenConsecutiveDaysCountOnlyTheLastFourteen)
{
    ZivraKeychainErrorCounter counter;
    const QDate first(2026, 12, 1);
    for (int day = 0; day < 15; ++day) {
        m_today = first.addDays(day);
        counter.recordError();
        if (day == 0)
            counter.recordError(); // two on the first day
    }
    // Today is 2026-12-15: the window is 12-02 .. 12-15.
    EXPECT_EQ(counter.errorCountLast14Days(), 14);
    const QJsonObject days = storedDays();
    EXPECT_EQ(days.size(), 14);
    EXPECT_FALSE(days.contains("2026-12-01"));
    EXPECT_EQ(days.value("2026-12-02").toInt(), 1);
    EXPECT_EQ(days.value("2026-12-15").toInt(), 1);
    EXPECT_FALSE(stored(DaysKey).contains(' ')); // compact JSON
    EXPECT_EQ(ZivraKeychainErrorCounter::bucketFor(counter.errorCountLast14Days()), 4);

    // Counting alone prunes but does not rewrite the stored days.
    m_today = QDate(2026, 12, 20);
    EXPECT_EQ(counter.errorCountLast14Days(), 9);
    EXPECT_EQ(storedDays().size(), 14);
}

TEST_F(KeychainErrorCounterTest, DaysAfterTodayAreDroppedWhenTheClockMovesBack)
{
    ZivraKeychainErrorCounter counter;
    m_today = QDate(2026, 12, 20);
    counter.recordError();
    m_today = QDate(2026, 12, 18);
    EXPECT_EQ(counter.errorCountLast14Days(), 0);
    counter.recordError();
    EXPECT_EQ(stored(DaysKey), "{\"2026-12-18\":1}");
}

TEST_F(KeychainErrorCounterTest, PruneKeepsTodayAndThirteenDaysBefore)
{
    QJsonObject days {
        { "2026-12-03", 1 }, { "2026-12-04", 2 }, { "2026-12-17", 3 }, { "2026-12-18", 4 }, { "junk", 5 }
    };
    ZivraKeychainErrorCounter::pruneDays(days, "2026-12-17");
    EXPECT_EQ(days, (QJsonObject { { "2026-12-04", 2 }, { "2026-12-17", 3 } }));

    QJsonObject untouched { { "2026-12-03", 1 } };
    ZivraKeychainErrorCounter::pruneDays(untouched, "yesterday");
    EXPECT_EQ(untouched.size(), 1);
}

TEST(KeychainErrorCounterBuckets, MatchTheHealthEventsBuckets)
{
    const struct
    {
        int count;
        int bucket;
    } cases[] = { { -4, 1 }, { 0, 1 }, { 1, 2 }, { 2, 2 }, { 3, 3 }, { 9, 3 }, { 10, 4 }, { 500, 4 } };
    for (const auto &c : cases)
        EXPECT_EQ(ZivraKeychainErrorCounter::bucketFor(c.count), c.bucket) << c.count;
}

TEST_F(KeychainErrorCounterTest, MalformedOrOddStoredDaysCountAsNothing)
{
    ZivraKeychainErrorCounter counter;
    const struct
    {
        const char *stored;
        int count;
        bool malformed;
    } cases[] = {
        { "[1,2,3]", 0, true },
        { "{not json", 0, true },
        { "{\"2026-12-17\":0,\"2026-12-16\":-2,\"2026-12-15\":1.5,\"2026-12-14\":\"3\",\"2026-12-13\":2}", 2, false },
    };
    for (const auto &c : cases) {
        ZivraTest::LogCapture log;
        store(DaysKey, c.stored);
        EXPECT_EQ(counter.errorCountLast14Days(), c.count) << c.stored;
        EXPECT_EQ(!log.matching("ZivraKeychainErrorCounter: malformed keychainErrorCounter/days in settings, "
                                "resetting. Parse error:")
                       .isEmpty(),
                  c.malformed)
            << log.lines().join('\n').toStdString();
    }
    // The next error replaces a bad value with a clean object.
    store(DaysKey, "[1,2,3]");
    counter.recordError();
    EXPECT_EQ(stored(DaysKey), "{\"2026-12-17\":1}");
}

TEST_F(KeychainErrorCounterTest, OneEmissionPerDayKeptAcrossRestarts)
{
    {
        ZivraKeychainErrorCounter counter;
        EXPECT_TRUE(counter.shouldEmitToday());
        counter.markEmittedToday();
        EXPECT_FALSE(counter.shouldEmitToday());
        EXPECT_EQ(stored(LastEmittedKey), "2026-12-17");
    }
    ZivraTest::LogCapture log;
    ZivraKeychainErrorCounter restarted;
    EXPECT_FALSE(restarted.shouldEmitToday());
    EXPECT_TRUE(log.contains("lastEmittedUtcDate: \"2026-12-17\" )"));
    m_today = m_today.addDays(1);
    EXPECT_TRUE(restarted.shouldEmitToday());
}

TEST_F(KeychainErrorCounterTest, WithoutSettingsStoreNothingIsReadOrWritten)
{
    ZivraSettings::destroySingleton();
    ZivraKeychainErrorCounter counter;
    counter.recordError();
    EXPECT_EQ(counter.errorCountLast14Days(), 0);
    EXPECT_EQ(counter.daysTracked(), 1);
    EXPECT_TRUE(counter.shouldEmitToday());
    counter.markEmittedToday();
    EXPECT_TRUE(counter.shouldEmitToday());
}

TEST(KeychainErrorCounterClock, TodayIsTheUtcDateInIsoForm)
{
    const QString before = QDateTime::currentDateTimeUtc().date().toString("yyyy-MM-dd");
    const QString today = ZivraKeychainErrorCounter::todayUtcIso();
    const QString after = QDateTime::currentDateTimeUtc().date().toString("yyyy-MM-dd");
    EXPECT_TRUE(today == before || today == after) << today.toStdString();
    ZivraKeychainErrorCounter::setUtcDateSource([] { return QDate(2030, 1, 2); });
    EXPECT_EQ(ZivraKeychainErrorCounter::todayUtcIso(), "2030-01-02");
    ZivraKeychainErrorCounter::setUtcDateSource(nullptr);
}

} // namespace
