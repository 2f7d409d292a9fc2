#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>

#include "environment/environmentmgr.h"
#include "runtime/zivraruntime.h"
#include "keys/zivraappcontext.h"
#include "keys/zivracryptointerface.h"
#include "support/logcapture.h"
#include "util/zivraopenssl_p.h"
#include "util/zivrautil.h"
#include "util/zivrautil_p.h"

namespace {

// ---- text ----

struct SizeCase
{
    qint64 bytes;
    const char *text;
};

class UtilFileSizeText : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(UtilFileSizeText, PicksTheUnitBeforeRounding)
{
    EXPECT_EQ(ZivraUtil::prettyFormatFileSize(GetParam().bytes), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, UtilFileSizeText,
                         ::testing::Values(SizeCase { 0, "0 bytes" }, SizeCase { 999, "999 bytes" },
                                           SizeCase { 1000, "1.0 KB" }, SizeCase { 1536000, "1.5 MB" },
                                           SizeCase { 999999, "1000.0 KB" }, SizeCase { 2500000000LL, "2.5 GB" },
                                           SizeCase { 2000000000000000LL, "2000.0 TB" }));

TEST(UtilTimestampText, MicrosecondsAsSecondsAndSixDigits)
{
    EXPECT_EQ(ZivraUtil::formatTimestampUsec(0), QStringLiteral("0.000000"));
    EXPECT_EQ(ZivraUtil::formatTimestampUsec(1234567), QStringLiteral("1.234567"));
    EXPECT_EQ(ZivraUtil::formatTimestampUsec(1700000000000005ULL), QStringLiteral("1700000000.000005"));
}

TEST(UtilTimestampText, TodayYesterdayAndOlderTimes)
{
    const QDate today = QDate::currentDate();
    const qint64 earlierToday = QDateTime(today, QTime(0, 0, 1)).toSecsSinceEpoch();
    const qint64 yesterday = QDateTime(today.addDays(-1), QTime(12, 0)).toSecsSinceEpoch();
    const qint64 lastWeek = QDateTime(today.addDays(-7), QTime(12, 0)).toSecsSinceEpoch();

    const QString a = ZivraUtil::formatTimestamp(earlierToday);
    const QString b = ZivraUtil::formatTimestamp(yesterday);
    const QString c = ZivraUtil::formatTimestamp(lastWeek);
    EXPECT_TRUE(a.startsWith(QStringLiteral("Today, "))) << a.toStdString();
    EXPECT_GT(a.size(), 7);
    EXPECT_TRUE(b.startsWith(QStringLiteral("Yesterday, "))) << b.toStdString();
    EXPECT_FALSE(c.startsWith(QStringLiteral("Today, ")));
    EXPECT_FALSE(c.startsWith(QStringLiteral("Yesterday, ")));
    EXPECT_FALSE(c.isEmpty());
}

TEST(UtilByteArrays, CacheKeysDecodeAsUtf8)
{
    EXPECT_EQ(ZivraUtil::cacheKeysToDBKey(QByteArray("k\xc3\xa9y")), QString::fromUtf8("k\xc3\xa9y"));
}

TEST(UtilByteArrays, EraseZerosEveryCopyThatSharesTheData)
{
    QByteArray secret("top secret bytes");
    const QByteArray shared = secret; // implicitly shared
    ZivraUtil::eraseBA(secret);
    EXPECT_EQ(secret.size(), 16);
    EXPECT_EQ(secret, QByteArray(16, '\0'));
    EXPECT_EQ(shared, QByteArray(16, '\0'));

    QByteArray empty;
    ZivraUtil::eraseBA(empty);
    EXPECT_TRUE(empty.isEmpty());

    // Borrowed data is not written to; the array itself ends up zeroed.
    static const char borrowed[] = "borrowed";
    QByteArray raw = QByteArray::fromRawData(borrowed, 8);
    ZivraUtil::eraseBA(raw);
    EXPECT_EQ(raw, QByteArray(8, '\0'));
    EXPECT_EQ(QByteArray(borrowed), QByteArray("borrowed"));
}

// ---- durations ----

struct OffsetCase
{
    quint64 seconds;
    bool allowZero;
    int offset;
};

class DurationToOffset : public ::testing::TestWithParam<OffsetCase>
{
};

TEST_P(DurationToOffset, LargestEntryNotAbove)
{
    const OffsetCase c = GetParam();
    EXPECT_EQ(ZivraUtil::allowedTimeToOffset(c.seconds, c.allowZero), c.offset);
}

INSTANTIATE_TEST_SUITE_P(Cases, DurationToOffset,
                         ::testing::Values(OffsetCase { 0, true, 46 }, OffsetCase { 0, false, 3 },
                                           OffsetCase { 2, false, 3 }, OffsetCase { 3, false, 0 },
                                           OffsetCase { 61, false, 13 }, OffsetCase { 60, true, 13 },
                                           OffsetCase { 518400, false, 44 }, OffsetCase { 1000000000ULL, true, 44 }));

struct TimeCase
{
    int offset;
    bool allowZero;
    quint64 seconds;
};

class OffsetToDuration : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P(OffsetToDuration, EntryAtTheClampedPosition)
{
    const TimeCase c = GetParam();
    EXPECT_EQ(ZivraUtil::allowedOffsetToTime(c.offset, c.allowZero), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Cases, OffsetToDuration,
                         ::testing::Values(TimeCase { 0, false, 3 }, TimeCase { 13, false, 60 },
                                           TimeCase { 44, true, 518400 }, TimeCase { 45, true, 0 },
                                           TimeCase { 45, false, 518400 }, TimeCase { 100, true, 0 },
                                           TimeCase { 100, false, 518400 }, TimeCase { -5, true, 3 }));

TEST(UtilDurations, CountOfSelectableEntries)
{
    EXPECT_EQ(ZivraUtil::allowedOffsets(false), 45);
    EXPECT_EQ(ZivraUtil::allowedOffsets(true), 46);
}

TEST(UtilDurations, InactivityTimeoutChoices)
{
    const std::pair<quint64, quint64> cases[] = { { 0, 60 },     { 30, 60 },     { 299, 60 },      { 300, 300 },
                                                  { 3599, 300 }, { 3600, 3600 }, { 86400, 86400 }, { 100000, 86400 } };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ZivraUtil::timeoutGetValidInactivityTime(in), out) << in;
}

// ---- device ----

TEST(UtilDevice, IdentifierIsMachineAndLoginThenTestAccount)
{
    qputenv("LOGNAME", "zivra-tester");
    const QString id = ZivraUtil::getDeviceIdentifier();
    EXPECT_EQ(id, ZivraUtil::getDeviceIdentifier());
    EXPECT_TRUE(id.endsWith(QStringLiteral(":zivra-tester"))) << id.toStdString();
    EXPECT_GT(id.indexOf(QLatin1Char(':')), 0);
    const QByteArray machine = QSysInfo::machineUniqueId();
    if (!machine.isEmpty()) {
        EXPECT_EQ(id, QString::fromLatin1(machine) + QStringLiteral(":zivra-tester"));
    }

    // Test-account mode (cannot be cleared): the name follows after a colon.
    EXPECT_FALSE(ZivraUtil::getTestAccountMode());
    ZivraUtil::setTestAccountMode(QStringLiteral("qa7"));
    EXPECT_TRUE(ZivraUtil::getTestAccountMode());
    EXPECT_EQ(ZivraUtil::getDeviceIdentifier(), id + QStringLiteral(":qa7"));
}

TEST(UtilDevice, HostPlatformAndVersions)
{
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(ZivraUtil::getDeviceHost(), QStringLiteral("OS X ") + QString::fromLocal8Bit(host));
    EXPECT_EQ(ZivraUtil::getPlatformId(), 2);

    EXPECT_EQ(ZivraUtil::getUserInfoVersion(), 0);
    ZivraUtil::setUserInfoVersion(3);
    EXPECT_EQ(ZivraUtil::getUserInfoVersion(), 3);
    EXPECT_EQ(ZivraUtil::m_getUserInfoVersion, 3);
}

TEST(UtilDevice, WakingUpIsReadAndClear)
{
    ZivraUtil::iowakingup = true;
    EXPECT_TRUE(ZivraUtil::zivra_wakingup());
    EXPECT_FALSE(ZivraUtil::zivra_wakingup());
    EXPECT_FALSE(ZivraUtil::iowakingup);
}

TEST(UtilStaticInit, NamespaceAndProfileTimerExistAtLoad)
{
    EXPECT_EQ(ZivraUtil::namespaceId, QStringLiteral("@zivra"));
    EXPECT_NE(ZivraUtil::profileTimer, nullptr);
    EXPECT_EQ(ZivraUtil::allowedTime[45], 0u);
    EXPECT_EQ(ZivraUtil::allowedTime[44], 518400u);
    EXPECT_EQ(ZivraUtil::timeout_count, 4);
    EXPECT_EQ(ZivraUtil::lazy_load_initial_amount_max, 100);
    EXPECT_EQ(ZivraUtil::lazy_load_subsequent_amount_min, 10);
    EXPECT_DOUBLE_EQ(ZivraUtil::lazy_load_subsequent_amount_multiplier, 0.02);
    EXPECT_EQ(ZivraUtil::messageDownloadMetrics, 1);
    EXPECT_FALSE(ZivraUtil::profilingEnabled);
}

// ---- profile timer ----

struct FormatTimeCase
{
    qint64 ms;
    const char *text;
};

TEST(ProfileTimer, FormatTime)
{
    const FormatTimeCase cases[] = {
        { 0, "00:00:00.000" }, { 3723004, "01:02:03.004" }, { 59999, "00:00:59.999" }, { 90000000, "25:00:00.000" }
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZivraProfileTimer::formatTime(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

class ProfileTimerLog : public ::testing::Test
{
protected:
    void TearDown() override { ZivraUtil::profilingEnabled = false; }
};

TEST_F(ProfileTimerLog, SilentWhileProfilingIsOff)
{
    ZivraUtil::profilingEnabled = false;
    ZivraTest::LogCapture log;
    ZivraProfileTimer timer;
    EXPECT_EQ(timer.logTime(QStringLiteral("X"), ZivraProfileTimer::AppStart, true), 0);
    EXPECT_EQ(timer.logTime(QStringLiteral("X"), ZivraProfileTimer::SegmentEnd, true), 0);
    EXPECT_TRUE(log.matching(QStringLiteral("PROFILE TIME")).isEmpty());
}

TEST_F(ProfileTimerLog, LinesOfEachCommand)
{
    ZivraUtil::profilingEnabled = true;
    ZivraTest::LogCapture log;
    ZivraProfileTimer timer;

    EXPECT_EQ(timer.logTime(QStringLiteral("CLIENT START"), ZivraProfileTimer::AppStart, true), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Info: PROFILE TIME (CLIENT START): using MONOTONIC CLOCK.")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Info: PROFILE TIME (CLIENT START):  Total App Time = 00:00:00.000, Segment Time = (Application Start)")));

    log.clear();
    EXPECT_EQ(timer.logTime(QStringLiteral("DOWNLOAD SYNC START"), ZivraProfileTimer::SegmentStart, true), 0);
    ASSERT_EQ(log.matching(QStringLiteral("PROFILE TIME")).size(), 1);
    EXPECT_TRUE(log.matching(QStringLiteral("PROFILE TIME"))
                    .first()
                    .endsWith(QStringLiteral(", Segment Total Time = (Segment Start)")));

    QThread::msleep(5);
    const qint64 elapsed = timer.logTime(QStringLiteral("S"), ZivraProfileTimer::SegmentElapsed, true);
    EXPECT_GE(elapsed, 5);
    const qint64 total = timer.logTime(QStringLiteral("DOWNLOAD SYNC END"), ZivraProfileTimer::SegmentEnd, true);
    EXPECT_GE(total, elapsed);
    const QStringList end = log.matching(QStringLiteral("DOWNLOAD SYNC END"));
    ASSERT_EQ(end.size(), 1);
    EXPECT_TRUE(end.first().contains(QStringLiteral(", Segment Total Time = ") + ZivraProfileTimer::formatTime(total)));

    // Without the log flag nothing is written.
    log.clear();
    EXPECT_GE(timer.logTime(QStringLiteral("S"), ZivraProfileTimer::SegmentElapsed, false), 0);
    EXPECT_TRUE(log.matching(QStringLiteral("PROFILE TIME")).isEmpty());

    // AppStart's clock line is written even without the flag.
    timer.logTime(QStringLiteral("Q"), ZivraProfileTimer::AppStart, false);
    EXPECT_EQ(log.matching(QStringLiteral("PROFILE TIME")).size(), 1);
}

TEST_F(ProfileTimerLog, SegmentsBeforeAppStartReadZero)
{
    ZivraUtil::profilingEnabled = true;
    ZivraProfileTimer timer;
    EXPECT_EQ(timer.logTime(QStringLiteral("S"), ZivraProfileTimer::SegmentEnd, false), 0);
    ZivraProfileTimer other;
    EXPECT_EQ(other.logTime(QStringLiteral("S"), ZivraProfileTimer::SegmentElapsed, false), 0);
}

// ---- local number encryption ----

TEST(UserDataNumber, RoundTripAndFailures)
{
    ZivraCryptoInterfaceContext ctx;
    ASSERT_TRUE(ctx.generateLocalStorageKey());

    ZivraStatus status(-7);
    const QByteArray sealed = encryptUserDataNumber(-1234567890123LL, status, &ctx);
    EXPECT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains("1234567890123"));
    EXPECT_EQ(status.status(), 1);

    ZivraStatus readStatus(-7);
    EXPECT_EQ(decryptUserDataNumber(sealed, 42, readStatus, &ctx), -1234567890123LL);
    EXPECT_EQ(readStatus.status(), 1);

    // Data that does not decrypt to a number: the default, status untouched.
    ZivraStatus untouched(-7);
    EXPECT_EQ(decryptUserDataNumber(QByteArray("not a sealed number"), 42, untouched, &ctx), 42);
    EXPECT_EQ(untouched.status(), -7);
    const QByteArray text = ZivraCryptoInterface::encryptLocalString(&ctx, QStringLiteral("12x"));
    EXPECT_EQ(decryptUserDataNumber(text, 43, untouched, &ctx), 43);
    EXPECT_EQ(untouched.status(), -7);

    // No context: nothing sealed, status untouched.
    EXPECT_TRUE(encryptUserDataNumber(5, untouched, nullptr).isEmpty());
    EXPECT_EQ(untouched.status(), -7);
}

// ---- TLS-error filter ----

// A self-signed certificate made at test time.
// Pins apply only to the enterprise client: these tests run as one.
struct EnterpriseClient
{
    ZivraCore::ZivraRuntime::ZivraClientType previous = ZivraCore::ZivraRuntime::m_clientType;
    EnterpriseClient() { ZivraCore::ZivraRuntime::m_clientType = ZivraCore::ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE; }
    ~EnterpriseClient() { ZivraCore::ZivraRuntime::m_clientType = previous; }
};

QSslCertificate makeSelfSigned(const char *cn)
{
    using namespace ZivraSsl;
    std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>> key(EVP_EC_gen("P-256"));
    X509Ptr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert.get());
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QSslCertificate(QByteArray(data, int(len)), QSsl::Pem);
}

struct SslCase
{
    QList<QSslError::SslError> kinds;
    bool withPins;
    bool certPinned;
    bool ignorable;
};

class SslErrorFilter : public ::testing::TestWithParam<SslCase>
{
};

TEST_P(SslErrorFilter, IgnoresTrustErrorsOnlyForPinnedCertificates)
{
    const SslCase c = GetParam();
    const QSslCertificate pinnedCert = makeSelfSigned("pinned.test");
    const QSslCertificate otherCert = makeSelfSigned("other.test");
    ASSERT_FALSE(pinnedCert.isNull());

    const EnterpriseClient enterprise;
    EnvironmentMgr env(nullptr);
    if (c.withPins)
        env.loadSSLCerts(QStringList { QString::fromLatin1(pinnedCert.toPem()) });
    ASSERT_EQ(env.hasPinned(), c.withPins);

    QList<QSslError> errors;
    for (QSslError::SslError kind : c.kinds)
        errors.append(QSslError(kind, c.certPinned ? pinnedCert : otherCert));

    ZivraTest::LogCapture log;
    EXPECT_EQ(ZivraUtilPrivate::ignoreSslErrors(errors, &env), c.ignorable);
    EXPECT_EQ(log.contains(QStringLiteral("*** SSL ERRORS")), !c.ignorable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SslErrorFilter,
    ::testing::Values(SslCase { {}, false, false, true },
                      SslCase { { QSslError::CertificateExpired }, true, true, false },
                      SslCase { { QSslError::HostNameMismatch }, false, true, false },
                      SslCase { { QSslError::HostNameMismatch }, true, true, true },
                      SslCase { { QSslError::SelfSignedCertificate, QSslError::HostNameMismatch }, true, true, true },
                      SslCase { { QSslError::SelfSignedCertificate }, true, false, false },
                      SslCase { { QSslError::HostNameMismatch }, true, false, false },
                      SslCase { { QSslError::SelfSignedCertificateInChain }, false, false, false },
                      SslCase { { QSslError::UnableToGetLocalIssuerCertificate }, true, true, true },
                      SslCase { { QSslError::InvalidPurpose, QSslError::CertificateRevoked }, true, true, false }));

TEST(SslErrorFilterPublic, WithoutARuntimeEnvironmentNothingTrustRelatedPasses)
{
    EXPECT_TRUE(ZivraUtil::ignoreSslErrors({}));
    EXPECT_FALSE(ZivraUtil::ignoreSslErrors({ QSslError(QSslError::HostNameMismatch, makeSelfSigned("a")) }));
}

// A trust error without a certificate cannot be matched against the pins.
TEST(SslErrorFilterPublic, ErrorWithoutCertificateCounts)
{
    const EnterpriseClient enterprise;
    EnvironmentMgr env(nullptr);
    env.loadSSLCerts(QStringList { QString::fromLatin1(makeSelfSigned("p").toPem()) });
    EXPECT_FALSE(ZivraUtilPrivate::ignoreSslErrors({ QSslError(QSslError::UnableToGetIssuerCertificate) }, &env));
}

// ---- images ----

TEST(UtilImages, CompressedAsJpeg)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    ZivraUtil::compressImage(image, buffer);
    const QByteArray data = buffer.data();
    ASSERT_GT(data.size(), 4);
    EXPECT_EQ(static_cast<unsigned char>(data.at(0)), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(data.at(1)), 0xD8);
}

} // namespace
