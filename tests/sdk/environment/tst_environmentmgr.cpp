#include "environment/environmentmgr.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "runtime/zivraruntime.h"

#include <gtest/gtest.h>

#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslConfiguration>

#include <functional>

using ZivraCore::ZivraRuntime;

namespace {

const char kCertA[] = "-----BEGIN CERTIFICATE-----\n"
                      "MIIBgTCCASegAwIBAgIUBAbAHG++RyYWEeBN70r1J3Bo0nwwCgYIKoZIzj0EAwIw\n"
                      "FTETMBEGA1UEAwwKcGluLWEudGVzdDAgFw0yNjEyMTcxODQ2MzBaGA8yMTI2MTEy\n"
                      "MzE4NDYzMFowFTETMBEGA1UEAwwKcGluLWEudGVzdDBZMBMGByqGSM49AgEGCCqG\n"
                      "SM49AwEHA0IABINcAGWsO0Nk5/gpi6lMW9NvoTzMElIdZKIZ4mqp+dKl6R3eCzlu\n"
                      "mPuycxnL/VnMEZ4snLVmNnz6OSsdoRxHcMejUzBRMB0GA1UdDgQWBBQe4c1VcS/W\n"
                      "9u+f/7LlEgH5t77cljAfBgNVHSMEGDAWgBQe4c1VcS/W9u+f/7LlEgH5t77cljAP\n"
                      "BgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIHBPRZ94AkvWARIlG6HS\n"
                      "GQ3L217CWTxRiV4iW7jkyVlsAiEAiY3xB29jIuhQ+htwssODRedKPGBSjet57Zr+\n"
                      "tO29bgM=\n"
                      "-----END CERTIFICATE-----\n";

const char kCertB[] = "-----BEGIN CERTIFICATE-----\n"
                      "MIIBgTCCASegAwIBAgIUCzZXYgteS5D6ElnAU+2zrGWEuWIwCgYIKoZIzj0EAwIw\n"
                      "FTETMBEGA1UEAwwKcGluLWIudGVzdDAgFw0yNjEyMTcxODQ2MzBaGA8yMTI2MTEy\n"
                      "MzE4NDYzMFowFTETMBEGA1UEAwwKcGluLWIudGVzdDBZMBMGByqGSM49AgEGCCqG\n"
                      "SM49AwEHA0IABPgephTVSNsqf3caxXcdg4zXUUgbpCQN+S2HrY37LgD3eDKK8y7f\n"
                      "GqwO9luxYWgkV3EFFwtTTgNUw8B8Sf/CqiKjUzBRMB0GA1UdDgQWBBTyu+DxGEfH\n"
                      "+Sc9Ra3ELZOttDnXyDAfBgNVHSMEGDAWgBTyu+DxGEfH+Sc9Ra3ELZOttDnXyDAP\n"
                      "BgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIFJVISNIdzf7cC8wK/Zy\n"
                      "FUOvGVN/vWWfF+vwjZlAKqrqAiEAsvGHwDh2nfxBS3YlKmeS56Q1Yb+GkbcoNlvx\n"
                      "LVcW68Y=\n"
                      "-----END CERTIFICATE-----\n";

QSslCertificate cert(const char *pem)
{
    return QSslCertificate(QByteArray(pem), QSsl::Pem);
}

// The base64 body alone, as the "certs" lists may hold it.
QString bareBody(const char *pem)
{
    QString text = QString::fromLatin1(pem);
    text.remove("-----BEGIN CERTIFICATE-----\n").remove("-----END CERTIFICATE-----\n");
    return text.trimmed();
}

} // namespace

TEST(EnvironmentMgr, SettersSignalOnlyOnChange)
{
    struct Case
    {
        const char *name;
        const char *signal;
        std::function<void(EnvironmentMgr &)> change;
        std::function<bool(const EnvironmentMgr &)> changed;
    };
    const Case cases[] = {
        { "alwaysReauthenticate", SIGNAL(signalAlwaysReauthenticateChanged()),
          [](EnvironmentMgr &m) { m.setAlwaysReauthenticate(true); },
          [](const EnvironmentMgr &m) { return m.alwaysReauthenticate(); } },
        { "shredderIntensity", SIGNAL(signalShredderIntensityChanged()),
          [](EnvironmentMgr &m) { m.setShredderIntensity(25); },
          [](const EnvironmentMgr &m) { return m.shredderIntensity() == 25; } },
        { "shredderBackground", SIGNAL(signalShredderCanProcessInBackgroundChanged()),
          [](EnvironmentMgr &m) { m.setShredderCanProcessInBackground(true); },
          [](const EnvironmentMgr &m) { return m.shredderCanProcessInBackground(); } },
        { "cleanAttachments", SIGNAL(signalEnableCleanAttachmentsChanged()),
          [](EnvironmentMgr &m) { m.setEnableCleanAttachments(true); },
          [](const EnvironmentMgr &m) { return m.enableCleanAttachments(); } },
        { "hoxa", SIGNAL(signalEnableHoxaChanged()), [](EnvironmentMgr &m) { m.setEnableHoxa(true); },
          [](const EnvironmentMgr &m) { return m.enableHoxa(); } },
        { "2fa", SIGNAL(signalEnabled2FAChanged()), [](EnvironmentMgr &m) { m.setEnabled2FA(1); },
          [](const EnvironmentMgr &m) { return m.isEnabled2FA() != 0; } },
        { "presence", SIGNAL(signalPresenceAllowedChanged()), [](EnvironmentMgr &m) { m.setPresenceAllowed(false); },
          [](const EnvironmentMgr &m) { return !m.presenceAllowed(); } },
    };
    for (const Case &c : cases) {
        EnvironmentMgr mgr;
        QSignalSpy spy(&mgr, c.signal);
        EXPECT_FALSE(c.changed(mgr)) << c.name;
        c.change(mgr);
        EXPECT_TRUE(c.changed(mgr)) << c.name;
        c.change(mgr);
        EXPECT_EQ(spy.count(), 1) << c.name;
    }
}

TEST(EnvironmentMgr, MlsServiceStatus)
{
    EnvironmentMgr mgr;
    EXPECT_EQ(mgr.MlsServiceStatus, 0);
    QSignalSpy spy(&mgr, &EnvironmentMgr::signalMlsServiceStatusChanged);
    mgr.setMlsServiceEnabled(false, false);
    EXPECT_EQ(mgr.MlsServiceStatus, 1);
    mgr.setMlsServiceEnabled(false, true);
    EXPECT_EQ(mgr.MlsServiceStatus, 2);
    mgr.setMlsServiceEnabled(true);
    EXPECT_EQ(mgr.MlsServiceStatus, 0);
    EXPECT_EQ(spy.count(), 3);
}

TEST(EnvironmentMgr, TdfOnlyWhereTheEditionAllowsIt)
{
    struct Case
    {
        ZivraRuntime::ZivraEnvironmentType env;
        quint64 mask;
        bool expected;
    };
    const Case cases[] = {
        { ZivraRuntime::ZIVRA_ENV_PRODUCTION, 0, false },
        { ZivraRuntime::ZIVRA_ENV_BETA, 0, false },
        { ZivraRuntime::ZIVRA_ENV_ALPHA, 0, true },
        { ZivraRuntime::ZIVRA_ENV_GAMMA, 0, true },
        { ZivraRuntime::ZIVRA_ENV_PRODUCTION, ZivraRuntime::RUNTIME_KRU_ISOLATED_REGION, true },
        { ZivraRuntime::ZIVRA_ENV_PRODUCTION, ZivraRuntime::RUNTIME_SARDEX_REGION, false },
    };
    const auto savedEnv = ZivraRuntime::m_environmentType;
    const auto savedMask = ZivraRuntime::m_runtimeSettingMask;
    for (const Case &c : cases) {
        ZivraRuntime::m_environmentType = c.env;
        ZivraRuntime::m_runtimeSettingMask = c.mask;
        EnvironmentMgr mgr;
        EXPECT_FALSE(mgr.tdfEnabled());
        mgr.setTdfEnabled(true);
        EXPECT_EQ(mgr.tdfEnabled(), c.expected) << int(c.env) << " " << c.mask;
    }
    ZivraRuntime::m_environmentType = savedEnv;
    ZivraRuntime::m_runtimeSettingMask = savedMask;
}

TEST(EnvironmentMgr, CertTextsAreNormalised)
{
    const QSslCertificate a = cert(kCertA);
    ASSERT_FALSE(a.isNull());
    QString escaped = QString::fromLatin1(kCertA);
    escaped.replace("\n", "\\n");
    const QString texts[] = { QString::fromLatin1(kCertA), escaped, bareBody(kCertA) };
    for (const QString &text : texts) {
        EnvironmentMgr mgr;
        mgr.loadSSLCerts({ text });
        ASSERT_EQ(mgr.pinnedCertificates().size(), 1) << text.toStdString();
        EXPECT_EQ(mgr.pinnedCertificates().first(), a);
    }
}

TEST(EnvironmentMgr, UnreadableCertificatesAreNotPinned)
{
    EnvironmentMgr mgr;
    mgr.loadSSLCerts({ "not a certificate", "", "-----BEGIN CERTIFICATE-----\\nAAAA\\n-----END CERTIFICATE-----" });
    EXPECT_TRUE(mgr.pinnedCertificates().isEmpty());
    EXPECT_FALSE(mgr.hasPinned());
}

TEST(EnvironmentMgr, PinCheck)
{
    const QSslCertificate a = cert(kCertA);
    const QSslCertificate b = cert(kCertB);
    EnvironmentMgr mgr;
    EXPECT_FALSE(mgr.hasPinned());
    // Without pins nothing is refused.
    EXPECT_TRUE(mgr.isPinned({ b }, false));

    mgr.loadSSLCerts({ QString::fromLatin1(kCertA) });
    EXPECT_TRUE(mgr.hasPinned());
    struct Case
    {
        const char *name;
        QList<QSslCertificate> chain;
        bool skip;
        bool expected;
    };
    const Case cases[] = {
        { "pinned leaf", { a }, false, true }, { "pinned in chain", { b, a }, false, true },
        { "unpinned", { b }, false, false },   { "null certificate", { QSslCertificate() }, false, false },
        { "skip", { b }, true, true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(mgr.isPinned(c.chain, c.skip), c.expected) << c.name;
}

TEST(EnvironmentMgr, PinRequestSetsPinnedCaListUnlessSkipped)
{
    const QSslCertificate a = cert(kCertA);
    EnvironmentMgr mgr;

    QNetworkRequest untouched(QUrl("https://127.0.0.1/"));
    const QSslConfiguration before = untouched.sslConfiguration();
    mgr.pinRequest("TaskSvc", untouched, false);
    EXPECT_EQ(untouched.sslConfiguration(), before);

    mgr.loadSSLCerts({ QString::fromLatin1(kCertA) });
    QNetworkRequest pinned(QUrl("https://127.0.0.1/"));
    mgr.pinRequest("TaskSvc", pinned, false);
    EXPECT_EQ(pinned.sslConfiguration().caCertificates(), QList<QSslCertificate> { a });

    QNetworkRequest skipped(QUrl("https://127.0.0.1/"));
    mgr.pinRequest("TaskSvc", skipped, true);
    EXPECT_EQ(skipped.sslConfiguration(), before);
}

TEST(EnvironmentMgr, SessionExpiredIsLoggedAndSignalled)
{
    EnvironmentMgr mgr;
    QSignalSpy spy(&mgr, &EnvironmentMgr::signalSessionExpired);
    mgr.triggerSessionExpired(EnvironmentMgr::SessionExpiredServerReply);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
}

TEST(EnvironmentMgr, SetSessionReloadsConsentTime)
{
    EnvironmentMgr mgr;
    ZivraCore::ZivraSession session("erin");
    auto *account = new ZivraCore::ZivraAccount;
    account->setConsentPopupTime(1700000000);
    session.setAccount(account);

    mgr.setSession(&session);
    EXPECT_EQ(mgr.session(), &session);
    EXPECT_EQ(mgr.consentPopupTime(), 1700000000);
    mgr.setSession(nullptr);
    EXPECT_EQ(mgr.session(), nullptr);
}
