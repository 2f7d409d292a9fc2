#include <gtest/gtest.h>

#include <QString>

#include "runtime/zivraruntime.h"
#include "util/zivraurlvalidation.h"
#include "util/zivrautil.h"

namespace {

using ZivraCore::ZivraRuntime;

struct TextCase
{
    QString text;
    bool valid;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << '"' << c.text.toStdString() << "\" -> " << (c.valid ? "valid" : "invalid");
}

QString repeat(char c, int n)
{
    return QString(n, QLatin1Char(c));
}

// A domain of exactly `length` characters ending in ".com", in labels of
// at most 63 characters.
QString domainOfLength(int length)
{
    QString domain;
    int remaining = length - 4;
    while (remaining > 0) {
        int n = std::min(63, remaining);
        if (remaining - n == 1)
            --n;
        domain += repeat('d', n);
        remaining -= n;
        if (remaining > 0) {
            domain += QLatin1Char('.');
            --remaining;
        }
    }
    return domain + QStringLiteral(".com");
}

// ---- e-mail ----

class EmailValidation : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(EmailValidation, AcceptsOnlyWellFormedAddresses)
{
    EXPECT_EQ(ZivraUrlValidation::validateEmail(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmailValidation,
                         ::testing::Values(TextCase { QStringLiteral("alice@example.com"), true },
                                           TextCase { QStringLiteral("  alice@example.com \t"), true },
                                           TextCase { QStringLiteral("Alice.Smith@EXAMPLE.COM"), true },
                                           TextCase { QStringLiteral("a+b-c@mail.example.co.uk"), true },
                                           TextCase { QStringLiteral("\"quoted@name\"@example.com"), true },
                                           TextCase { QStringLiteral("user@[192.168.0.1]"), true },
                                           TextCase { QStringLiteral("user@[IPv6:2001:db8::1]"), true },
                                           TextCase { QStringLiteral("user@xn--bcher-kva.example"), true },
                                           TextCase { repeat('l', 64) + QStringLiteral("@example.com"), true },
                                           TextCase { QStringLiteral("alice"), false },
                                           TextCase { QStringLiteral("\"quoted name\"@example.com"), false },
                                           TextCase { QStringLiteral("alice@"), false },
                                           TextCase { QStringLiteral("@example.com"), false },
                                           TextCase { QStringLiteral("alice@example"), false },
                                           TextCase { QStringLiteral("alice@@example.com"), false },
                                           TextCase { QStringLiteral("al ice@example.com"), false },
                                           TextCase { QStringLiteral("alice@example..com"), false },
                                           TextCase { QStringLiteral("alice@-example.com"), false },
                                           TextCase { QStringLiteral("alice@example.1com"), false },
                                           TextCase { QStringLiteral("user@[256.1.1.1]"), false },
                                           TextCase { repeat('l', 65) + QStringLiteral("@example.com"), false }));

TEST(EmailValidationLength, TotalLengthLimitIs254)
{
    const QString local = repeat('l', 64) + QLatin1Char('@');
    const QString fits = local + domainOfLength(254 - int(local.size()));
    const QString tooLong = local + domainOfLength(255 - int(local.size()));
    ASSERT_EQ(fits.size(), 254);
    ASSERT_EQ(tooLong.size(), 255);
    EXPECT_TRUE(ZivraUrlValidation::validateEmail(fits));
    EXPECT_FALSE(ZivraUrlValidation::validateEmail(tooLong));
}

// ---- web address ----

class UrlValidation : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(UrlValidation, AcceptsBareHostsWithAKnownSuffix)
{
    EXPECT_EQ(ZivraUrlValidation::validateURL(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlValidation,
    ::testing::Values(
        TextCase { QStringLiteral("example.com"), true }, TextCase { QStringLiteral("example.com/some/path"), true },
        TextCase { QStringLiteral("my-site.de/"), true }, TextCase { QStringLiteral("www.mail.example.com"), true },
        TextCase { QStringLiteral("Example9.at"), true }, TextCase { QStringLiteral("http://example.com"), false },
        TextCase { QStringLiteral("mail.example.com"), false }, TextCase { QStringLiteral("example.community"), false },
        TextCase { QStringLiteral("exa_mple.com"), false }, TextCase { QStringLiteral(".com"), false },
        TextCase { QStringLiteral("example.COM"), false }, TextCase { QStringLiteral("example.com?x=1"), false },
        TextCase { QStringLiteral("www.example"), false }, TextCase { QString(), false }));

// ---- user names ----

class UsernameValidation : public ::testing::TestWithParam<TextCase>
{
protected:
    void SetUp() override
    {
        m_savedType = ZivraRuntime::m_clientType;
        m_savedPattern = ZivraRuntime::m_userValidationRegEx;
    }
    void TearDown() override
    {
        ZivraRuntime::m_clientType = m_savedType;
        ZivraRuntime::m_userValidationRegEx = m_savedPattern;
    }

private:
    ZivraRuntime::ZivraClientType m_savedType {};
    QString m_savedPattern;
};

class UsernameProfessional : public UsernameValidation
{
};

TEST_P(UsernameProfessional, LengthAndCharacterRules)
{
    ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
    // Not used outside the enterprise client.
    ZivraRuntime::m_userValidationRegEx = QStringLiteral("^$");
    EXPECT_EQ(ZivraUtil::validateUsername(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsernameProfessional,
    ::testing::Values(TextCase { QStringLiteral("abcd"), true }, TextCase { QStringLiteral("ab12"), true },
                      TextCase { QStringLiteral("abc"), false }, TextCase { repeat('a', 15), true },
                      TextCase { repeat('a', 16), false },
                      TextCase { repeat('a', 15) + QStringLiteral("@zivra"), true },
                      TextCase { repeat('a', 15) + QStringLiteral("@ZIVRA"), true },
                      TextCase { QStringLiteral("abc@zivra"), false }, TextCase { QStringLiteral("@zivra"), false },
                      TextCase { QStringLiteral("1abc"), false }, TextCase { QStringLiteral("_abc"), false },
                      TextCase { QStringLiteral("ab_cd"), false }, TextCase { QStringLiteral("ab.cd"), false },
                      TextCase { QString::fromUtf8("\xc3\x9cn\xc3\xaf"
                                                   "code"),
                                 true },
                      TextCase { QString::fromUtf8("e\xcc\x81tre"), true },
                      TextCase { QString::fromUtf8("ab\xe2\x82\xac"
                                                   "cd"),
                                 false },
                      TextCase { QStringLiteral("compliance_x_bot"), true },
                      TextCase { QStringLiteral("compliance_") + repeat('z', 40) + QStringLiteral("_bot"), true },
                      TextCase { QStringLiteral("Compliance_x_bot"), false }, TextCase { QString(), false }));

class UsernameEnterprise : public UsernameValidation
{
};

TEST_P(UsernameEnterprise, OnlyTheRuntimePatternDecides)
{
    ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE;
    ZivraRuntime::m_userValidationRegEx =
        QStringLiteral("^[\\p{L}\\p{M}\\p{N}][\\p{L}\\p{M}\\p{N}\\.\\-_]{0,126}[\\p{L}\\p{M}\\p{N}]$");
    EXPECT_EQ(ZivraUtil::validateUsername(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsernameEnterprise,
    ::testing::Values(TextCase { QStringLiteral("ab"), true }, TextCase { QStringLiteral("a.b-c_d"), true },
                      TextCase { QStringLiteral("1abc"), true }, TextCase { repeat('a', 128), true },
                      TextCase { repeat('a', 129), false }, TextCase { QStringLiteral("a"), false },
                      TextCase { QStringLiteral("_ab"), false }, TextCase { QStringLiteral("abcd@zivra"), false }));

// ---- passwords ----

TEST(PasswordValidation, FourCharactersWhateverTheFlag)
{
    for (bool flag : { false, true }) {
        EXPECT_FALSE(ZivraUtil::validatePassword(QString(), flag));
        EXPECT_FALSE(ZivraUtil::validatePassword(QStringLiteral("abc"), flag));
        EXPECT_TRUE(ZivraUtil::validatePassword(QStringLiteral("abcd"), flag));
        EXPECT_TRUE(ZivraUtil::validatePassword(QStringLiteral("a much longer one"), flag));
    }
}

struct StrengthCase
{
    QString user;
    QString password;
    int score;
};

void PrintTo(const StrengthCase &c, std::ostream *os)
{
    *os << c.user.toStdString() << " / " << c.password.toStdString() << " -> " << c.score;
}

class PasswordStrength : public ::testing::TestWithParam<StrengthCase>
{
};

TEST_P(PasswordStrength, Score)
{
    EXPECT_EQ(ZivraUtil::passwordStrength(GetParam().user, GetParam().password), GetParam().score);
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordStrength,
                         ::testing::Values(StrengthCase { QStringLiteral("alice"), QStringLiteral("alice"), 0 },
                                           StrengthCase { QStringLiteral("bob"), QStringLiteral("aaaa"), 0 },
                                           StrengthCase { QStringLiteral("bob"), QStringLiteral("ab12"), 50 },
                                           StrengthCase { QStringLiteral("bob"), QStringLiteral("abcdefghi"), 50 },
                                           StrengthCase { QStringLiteral("bob"), QStringLiteral("Ab1 +abcdefghijklmn"),
                                                          100 },
                                           StrengthCase { QStringLiteral("bob"), QStringLiteral("abcd"), 25 },
                                           StrengthCase { QStringLiteral("bob"), QStringLiteral("a1"), 0 },
                                           StrengthCase { QStringLiteral("bob"), QStringLiteral("abcd!!!!"), 25 },
                                           StrengthCase { QStringLiteral("bob"), QStringLiteral("abcd++++"), 75 },
                                           StrengthCase { QStringLiteral("x"), QStringLiteral("password1"), 0 },
                                           StrengthCase { QStringLiteral("alice"), QStringLiteral("ecilaXY12"), 50 },
                                           StrengthCase { QStringLiteral("alice"), QStringLiteral("aliceXY12"), 50 },
                                           StrengthCase { QString(), QStringLiteral("XY12"), 50 }));

// ---- phone numbers ----

class PhoneValidation : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(PhoneValidation, PlusAndTenToFifteenDigits)
{
    EXPECT_EQ(ZivraUtil::validatePhone(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhoneValidation,
                         ::testing::Values(TextCase { QStringLiteral("+1234567890"), true },
                                           TextCase { QStringLiteral("+12345678901"), true },
                                           TextCase { QStringLiteral("+123456789012345"), true },
                                           TextCase { QStringLiteral("+1234567890123456"), false },
                                           TextCase { QStringLiteral("+123456789"), false },
                                           TextCase { QStringLiteral("12345678901"), false },
                                           TextCase { QStringLiteral("+1 2345678901"), false },
                                           TextCase { QStringLiteral(" +12345678901"), false },
                                           TextCase { QStringLiteral("+1234567890a"), false }));

struct FormatCase
{
    QString input;
    QString output;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << '"' << c.input.toStdString() << "\" -> \"" << c.output.toStdString() << '"';
}

class PhoneServerFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(PhoneServerFormat, CleansAndPrefixesNumbers)
{
    EXPECT_EQ(ZivraUtil::formatPhoneForServer(GetParam().input), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneServerFormat,
    ::testing::Values(FormatCase { QString(), QString() },
                      FormatCase { QStringLiteral("(555) 123-4567"), QStringLiteral("+15551234567") },
                      FormatCase { QStringLiteral("1 (555) 123-4567"), QStringLiteral("+15551234567") },
                      FormatCase { QStringLiteral("+44 20 (7946)-0958"), QStringLiteral("+442079460958") },
                      FormatCase { QStringLiteral("()- "), QStringLiteral("+1") },
                      FormatCase { QStringLiteral("555.123"), QStringLiteral("+1555.123") }));

// ---- HTML references ----

class HtmlUnescape : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(HtmlUnescape, FiveBasicReferencesAmpersandLast)
{
    EXPECT_EQ(ZivraUtil::unescapeHTML(GetParam().input), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlUnescape,
                         ::testing::Values(FormatCase { QStringLiteral("&lt;b&gt;"), QStringLiteral("<b>") },
                                           FormatCase { QStringLiteral("&amp;lt;"), QStringLiteral("&lt;") },
                                           FormatCase { QStringLiteral("&quot;x&quot; &apos;y&apos;"),
                                                        QStringLiteral("\"x\" 'y'") },
                                           FormatCase { QStringLiteral("&copy; &LT;"), QStringLiteral("&copy; &LT;") },
                                           FormatCase { QStringLiteral("a &amp; b"), QStringLiteral("a & b") }));

} // namespace
