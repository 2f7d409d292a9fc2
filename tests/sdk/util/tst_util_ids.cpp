#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include "support/logcapture.h"
#include "util/zivrautil.h"

namespace {

QString repeated(char c, int n)
{
    return QString(n, QLatin1Char(c));
}

} // namespace

TEST(CleanFilename, DropsOnlyRightToLeftOverrides)
{
    struct Case
    {
        const char *name;
        QString input;
        QString expected;
        int logLines;
    };
    const Case cases[] = {
        { "plain", "report.pdf", "report.pdf", 0 },
        { "one RLO", QString::fromUtf16(u"photo\u202Egpj.exe"), "photogpj.exe", 1 },
        { "two RLO", QString::fromUtf16(u"\u202Ea\u202Eb"), "ab", 2 },
        { "other bidi controls stay", QString::fromUtf16(u"a\u202Db\u2067c\u202Ad"),
          QString::fromUtf16(u"a\u202Db\u2067c\u202Ad"), 0 },
        { "only RLO", QString::fromUtf16(u"\u202E\u202E"), QString(), 2 },
        { "empty", QString(), QString(), 0 },
        { "blanks untouched", "  a b  ", "  a b  ", 0 },
    };
    for (const Case &c : cases) {
        ZivraTest::LogCapture log;
        EXPECT_EQ(ZivraUtil::cleanFilename(c.input), c.expected) << c.name;
        EXPECT_EQ(log.matching("FILTERING ILLEGAL CHARACTER: RLO (U+202E)").size(), c.logLines) << c.name;
    }
}

TEST(ValidGUID, AcceptsNonNilUuidsWithOrWithoutBraces)
{
    struct Case
    {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        { "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b", true },
        { "{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}", true },
        { "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", true },
        { "00000000-0000-0000-0000-000000000000", false },
        { "{00000000-0000-0000-0000-000000000000}", false },
        { "{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b", false },
        { "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}", false },
        { "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5", false },
        { "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5g", false },
        { "../../etc/passwd", false },
        { "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}/../../x", false },
        { "{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}x}", false },
        { "", false },
    };
    for (const Case &c : cases) {
        ZivraTest::LogCapture log;
        EXPECT_EQ(ZivraUtil::validGUID(QString::fromLatin1(c.text)), c.valid) << c.text;
        const QString expectedLine = QStringLiteral("Invalid GUID \"%1\"").arg(QString::fromLatin1(c.text));
        EXPECT_EQ(log.contains(expectedLine), !c.valid) << c.text;
    }
}

TEST(ValidMsgId, ExactlyThirtyTwoOrSixtyFourHexDigits)
{
    struct Case
    {
        QString text;
        bool valid;
    };
    QString oneG = repeated('a', 64);
    oneG[10] = QLatin1Char('g');
    const Case cases[] = {
        { repeated('a', 32), true },
        { repeated('F', 64), true },
        { "0123456789abcdefABCDEF0123456789", true },
        { repeated('a', 31), false },
        { repeated('a', 33), false },
        { repeated('a', 63), false },
        { repeated('a', 65), false },
        { oneG, false },
        { QString(), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZivraUtil::validMsgId(c.text), c.valid) << c.text.toStdString();
}

TEST(ValidVGroupId, FormsByLength)
{
    const QString uuid = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");
    const QString nil = QStringLiteral("00000000-0000-0000-0000-000000000000");
    struct Case
    {
        const char *name;
        QString text;
        bool valid;
    };
    const Case cases[] = {
        { "uuid", uuid, true },
        { "nil uuid", nil, false },
        { "37 with any first character", QLatin1Char('#') + uuid, true },
        { "37 with nil rest", QLatin1Char('G') + nil, false },
        { "64 hex", repeated('c', 64), true },
        { "lower s and 63 hex", QLatin1Char('s') + repeated('0', 63), true },
        { "G and 63 hex", QLatin1Char('G') + repeated('f', 63), true },
        { "X and 63 hex", QLatin1Char('X') + repeated('f', 63), false },
        { "63 hex", repeated('c', 63), false },
        { "braced uuid is 38", QLatin1Char('{') + uuid + QLatin1Char('}'), false },
        { "empty", QString(), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZivraUtil::validVGroupId(c.text), c.valid) << c.name;
}

TEST(AliasType, Classification)
{
    struct Case
    {
        QString alias;
        ZivraAliasType expected;
    };
    const Case cases[] = {
        { QString(), ZivraAliasInvalid },
        { "alice@zivra", ZivraAliasUsername },
        { "a@zivra", ZivraAliasInvalid },
        { "1alice@zivra", ZivraAliasInvalid },
        { "alice@example.com", ZivraAliasEmail },
        { "alice", ZivraAliasUsername },
        { "abc", ZivraAliasInvalid },
        { repeated('a', 51), ZivraAliasInvalid },
        { repeated('a', 40) + "@example.com", ZivraAliasInvalid },
        { "alice!", ZivraAliasInvalid },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZivraUtil::aliasTypeFromString(c.alias), c.expected) << c.alias.toStdString();
}

TEST(AliasType, NamespaceSuffixIsCaseSensitive)
{
    // "@Zivra" is not the namespace form: it falls through to the length,
    // e-mail and user-name steps, whose user-name check ignores the suffix's
    // case. "1bob@Zivra" fails the user-name check either way, but only the
    // lower-case suffix short-cuts before the e-mail check.
    EXPECT_EQ(ZivraUtil::aliasTypeFromString("bob@zivra"), ZivraAliasInvalid);
    EXPECT_EQ(ZivraUtil::aliasTypeFromString("bobby@Zivra"),
              ZivraUtil::validateUsername("bobby@Zivra") ? ZivraAliasUsername : ZivraAliasInvalid);
}

TEST(ExponentialBackoff, DelayForDraws)
{
    struct Case
    {
        quint64 n;
        quint32 r;
        quint32 expected;
    };
    const Case cases[] = {
        { 0, 0, 2 },
        { 0, 0xFFFFFFFFu, 3 },
        { 1, 0xFFFFFFFFu, 3 },
        { 2, 0, 2 },
        { 2, 0xFFFFFFFFu, 7 },
        { 3, 0xFFFFFFFFu, 15 },
        { 3, 0x80000000u, 9 },
        { 31, 0xFFFFFFFFu, 0xFFFFFFFFu },
        { 1000, 0xFFFFFFFFu, 0xFFFFFFFFu },
        { 1000, 0, 2 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZivraBackoff::exponentialDelay(c.n, c.r), c.expected) << c.n << " " << c.r;
}

TEST(ExponentialBackoff, RandomDrawsStayInBounds)
{
    struct Case
    {
        quint64 n;
        quint32 low;
        quint32 high;
    };
    const Case cases[] = { { 0, 2, 3 }, { 1, 2, 3 }, { 2, 2, 7 }, { 3, 2, 15 } };
    for (const Case &c : cases) {
        QSet<quint32> seen;
        for (int i = 0; i < 2000; ++i) {
            const quint32 d = ZivraUtil::exponentialBackoff(c.n);
            ASSERT_GE(d, c.low) << c.n;
            ASSERT_LE(d, c.high) << c.n;
            seen.insert(d);
        }
        // 2000 uniform draws over at most 14 values reach both ends.
        EXPECT_TRUE(seen.contains(c.low) && seen.contains(c.high)) << c.n;
    }
}

TEST(FibonacciBackoff, SequenceAndArithmetic)
{
    const qint32 fib[] = { 1, 1, 2, 3, 5, 8, 13, 21 };
    for (quint64 n = 0; n < 8; ++n)
        EXPECT_EQ(ZivraBackoff::fibonacci(n), fib[n]) << n;
    EXPECT_EQ(ZivraBackoff::fibonacci(45), 1836311903);
    EXPECT_EQ(ZivraBackoff::fibonacci(90), 1836311903);

    struct Case
    {
        quint64 n;
        quint64 unit;
        quint32 percent;
        qint32 expected;
    };
    const Case cases[] = {
        { 3, 500, 15, 224 }, // 0.15 * 3 * 500 is just below 225
        { 0, 100, 29, 28 },  { 0, 500, 1, 5 },      { 0, 500, 100, 500 },
        { 4, 500, 1, 25 },   { 4, 500, 100, 2500 }, { 45, 500, 100, 2147483647 }, // saturates instead of overflowing
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZivraBackoff::fibonacciDelay(c.n, c.unit, c.percent), c.expected) << c.n << " " << c.percent;
}

TEST(FibonacciBackoff, RandomDrawsStayInBounds)
{
    struct Case
    {
        quint64 n;
        qint32 step;
        qint32 high;
    };
    const Case cases[] = { { 0, 5, 500 }, { 2, 10, 1000 }, { 4, 25, 2500 } };
    for (const Case &c : cases) {
        for (int i = 0; i < 1000; ++i) {
            const qint32 d = ZivraUtil::fibonacciBackoff(c.n, 500);
            ASSERT_GE(d, c.step) << c.n;
            ASSERT_LE(d, c.high) << c.n;
        }
    }
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(ZivraUtil::fibonacciBackoff(0, 500) % 5, 0);
}

TEST(UserInfoVersion, StoredAndReplaced)
{
    for (int version : { 3, 1, 0 }) {
        ZivraUtil::setUserInfoVersion(version);
        EXPECT_EQ(ZivraUtil::getUserInfoVersion(), version);
    }
}
