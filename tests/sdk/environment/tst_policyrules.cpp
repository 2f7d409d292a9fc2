#include "tst_environmentfixture.h"

#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

#include <functional>

using ZivraCore::ZivraRuntime;
using ZivraTest::AllSignals;
using ZivraTest::RuntimeTypes;

namespace {

QJsonObject doc(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(PolicyRules, MaximumExpiryIsCappedForMessenger)
{
    struct Case
    {
        ZivraRuntime::ZivraClientType client;
        int requested;
        int stored;
    };
    const Case cases[] = {
        { ZivraRuntime::ZIVRA_CLIENT_MESSENGER, 1000000, 518400 },
        { ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, 1000000, 1000000 },
        { ZivraRuntime::ZIVRA_CLIENT_MESSENGER, 3600, 3600 },
    };
    for (const Case &c : cases) {
        RuntimeTypes types(c.client, ZivraRuntime::ZIVRA_ENV_BETA);
        EnvironmentMgr mgr;
        QStringList order;
        QObject::connect(&mgr, &EnvironmentMgr::onAvailableEnvelopeTTLChanged, [&] { order << "available"; });
        QObject::connect(&mgr, &EnvironmentMgr::onMaxMessageTTLChanged, [&] { order << "max"; });
        mgr.setMaxMessageTTL(c.requested);
        EXPECT_EQ(mgr.maxMessageTTL(), c.stored);
        EXPECT_EQ(order, (QStringList { "available", "max" }));
        order.clear();
        mgr.setMaxMessageTTL(mgr.maxMessageTTL());
        EXPECT_TRUE(order.isEmpty());
    }
}

TEST(PolicyRules, BurnOnReadChoicesFollowTheMaximum)
{
    struct Case
    {
        int max;
        QVariantList available;
    };
    const Case cases[] = {
        { 60, { 5, 60 } },
        { 100, { 5, 60 } },
        { 3, {} },
        { 86400, { 5, 60, 1800, 86400 } },
    };
    for (const Case &c : cases) {
        EnvironmentMgr mgr;
        mgr.setMaxMessageBOR(c.max);
        EXPECT_EQ(mgr.availableEnvelopeBOR(), c.available) << c.max;
        EXPECT_EQ(mgr.maxMessageBOR(), c.max);
    }
    // Back to no maximum: every choice again.
    EnvironmentMgr mgr;
    mgr.setMaxMessageBOR(60);
    QSignalSpy available(&mgr, &EnvironmentMgr::onAvailableEnvelopeBORChanged);
    QSignalSpy max(&mgr, &EnvironmentMgr::onMaxMessageBORChanged);
    mgr.setMaxMessageBOR(0);
    EXPECT_EQ(mgr.availableEnvelopeBOR(), (QVariantList { 5, 60, 1800, 86400 }));
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(max.count(), 1);
}

TEST(PolicyRules, ValidityAndClampingOfExpiryValues)
{
    struct Case
    {
        int max;
        qint64 value;
        bool valid;
        qint64 clamped;
    };
    const Case cases[] = {
        { 86400, 0, false, 86400 },  { 86400, 86400, true, 86400 },   { 86400, 86401, false, 86400 },
        { 86400, -5, false, 86400 }, { 86400, 100000, false, 86400 }, { 86400, 30, true, 30 },
        { 0, -5, true, -5 },         { 0, 999999, true, 999999 },
    };
    for (const Case &c : cases) {
        RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_BETA);
        EnvironmentMgr mgr;
        mgr.setMaxMessageTTL(c.max);
        mgr.setMaxMessageBOR(c.max);
        EXPECT_EQ(mgr.isTTLValid(c.value), c.valid) << c.max << " " << c.value;
        EXPECT_EQ(mgr.calculateNewTTl(c.value), c.clamped) << c.max << " " << c.value;
        EXPECT_EQ(mgr.isBORValid(c.value), c.valid) << c.max << " " << c.value;
        EXPECT_EQ(mgr.calculateNewBOR(c.value), c.clamped) << c.max << " " << c.value;
    }
}

TEST(PolicyRules, TimeSpanTexts)
{
    struct Case
    {
        int ttl;
        const char *remaining;
        const char *shortText;
    };
    const Case cases[] = {
        { 90000, "1 Day", "1D" },      { 172800, "2 Days", "2D" },  { 7199, "1 Hour", "1H" },
        { 7200, "2 Hours", "2H" },     { 3600, "1 Hour", "1H" },    { 119, "1 Minute", "1M" },
        { 3599, "59 Minutes", "59M" }, { 60, "1 Minute", "1M" },    { 59, "59 Seconds", "59S" },
        { 1, "1 Second", "1S" },       { -5, "-5 Seconds", "-5S" }, { 0, "Off", "Off" },
        { -1, "Disabled", "na" },
    };
    EnvironmentMgr mgr;
    for (const Case &c : cases) {
        EXPECT_EQ(mgr.getRemainingStringFromTTL(c.ttl), QString::fromLatin1(c.remaining)) << c.ttl;
        EXPECT_EQ(mgr.getShortStringFromTTL(c.ttl), QString::fromLatin1(c.shortText)) << c.ttl;
    }
}

TEST(PolicyRules, UrlAndFileChecks)
{
    struct UrlCase
    {
        const char *url;
        EnvironmentMgr::URLDeniedReason expected;
    };
    const UrlCase urls[] = {
        { "https://example.org/a", EnvironmentMgr::URLAllowed }, { "http://example.org", EnvironmentMgr::URLAllowed },
        { "HTTPS://example.org", EnvironmentMgr::URLDenied },    { "ftp://example.org", EnvironmentMgr::URLDenied },
        { "mailto:a@example.org", EnvironmentMgr::URLAllowed },  { "", EnvironmentMgr::URLDenied },
        { "javascript:alert(1)", EnvironmentMgr::URLDenied },    { " https://x", EnvironmentMgr::URLDenied },
    };
    EnvironmentMgr mgr;
    for (const UrlCase &c : urls)
        EXPECT_EQ(mgr.isURLDenied(QString::fromLatin1(c.url)), c.expected) << c.url;

    struct FileCase
    {
        const char *name;
        bool allowed;
    };
    const FileCase files[] = {
        { "report.pdf", true }, { "a.b.Docx", true },  { "archive.tar.gz", false }, { "README", false },
        { "photo.jpg.", true }, { "clip.webp", true }, { "tool.exe", false },       { ".pdf", false },
    };
    for (const FileCase &c : files)
        EXPECT_EQ(mgr.isFileFormatAllowed(QString::fromLatin1(c.name)), c.allowed) << c.name;
    EXPECT_EQ(EnvironmentMgr::DEFAULT_ALLOW_FILE_FORMAT.size(), 27);
}

TEST(PolicyRules, PasswordRequirementsAndHelpText)
{
    struct Case
    {
        const char *name;
        const char *rules;
        int minLen;
        int lower;
        int numbers;
        const char *help;
    };
    const Case cases[] = {
        { "regex with counts", R"({"regex":".+","minLength":12,"lowercase":1,"numbers":2})", 12, 1, 2,
          "Password must be 12+ characters\ncontain at least 1 lowercase character\n"
          "contain at least 2 numeric characters." },
        { "all four plural", R"({"regex":".+","minLength":9,"lowercase":2,"uppercase":3,"numbers":4,"symbols":5})", 9,
          2, 4,
          "Password must be 9+ characters\ncontain at least 2 lowercase characters\n"
          "contain at least 3 uppercase characters\ncontain at least 4 numeric characters\n"
          "contain at least 5 special characters." },
        // Without "minLength" the default minimum stays.
        { "regex without minimum", R"({"regex":".+","symbols":1})", 8, 0, 0,
          "Password must be 8+ characters\ncontain at least 1 special character." },
        { "empty regex keeps counts, takes minimum", R"({"regex":"","minLength":10,"numbers":3})", 10, 0, 0,
          "Password must be 10+ characters." },
        { "empty object", "{}", 8, 0, 0, "Password must be 8+ characters." },
    };
    for (const Case &c : cases) {
        EnvironmentMgr mgr;
        QSignalSpy help(&mgr, &EnvironmentMgr::onPasswordHelp);
        mgr.setPasswordComplexity(doc(c.rules));
        EXPECT_EQ(mgr.passwordMinLen(), c.minLen) << c.name;
        EXPECT_EQ(mgr.passwordLowercase(), c.lower) << c.name;
        EXPECT_EQ(mgr.passwordNumbers(), c.numbers) << c.name;
        EXPECT_EQ(mgr.passwordHelp(), QString::fromLatin1(c.help)) << c.name;
        EXPECT_EQ(help.count(), 1) << c.name;
    }

    EnvironmentMgr mgr;
    mgr.setPasswordComplexity(doc(R"({"regex":".+","minLength":12,"numbers":2})"));
    QSignalSpy help(&mgr, &EnvironmentMgr::onPasswordHelp);
    mgr.clearPasswordRequirements();
    EXPECT_EQ(mgr.passwordRegex(), QString());
    EXPECT_EQ(mgr.passwordMinLen(), 8);
    EXPECT_EQ(mgr.passwordNumbers(), 0);
    EXPECT_EQ(mgr.passwordHelp(), QString());
    mgr.clearPasswordRequirements();
    EXPECT_EQ(help.count(), 2);
}

TEST(PolicyRules, TrustedDataFormatSettings)
{
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_GAMMA);
    struct Case
    {
        const char *name;
        bool flag;
        const char *settings;
        QString endpoint;
        QString provider;
        bool enforce;
        const char *log;
    };
    const Case cases[] = {
        { "full", true, R"({"url":"https://tdf.example","provider":"p","enforceFiles":false})", "https://tdf.example",
          "p", false, nullptr },
        { "enabled without url or enforcement", true, R"({"provider":"p"})", "", "p", true,
          "TDF SETTINGS: TDF IS ENABLED BUT DID NOT RECEIVE URL" },
        { "disabled without enforcement", false, R"({"provider":"p"})", "", "p", false, nullptr },
    };
    for (const Case &c : cases) {
        ZivraTest::LogCapture log;
        EnvironmentMgr mgr;
        mgr.setTdfEnabled(c.flag);
        QSignalSpy changed(&mgr, &EnvironmentMgr::signalTdfSettingsChanged);
        mgr.setTdfSettings(doc(c.settings));
        EXPECT_EQ(mgr.tdfProviderEndpoint(), c.endpoint) << c.name;
        EXPECT_EQ(mgr.tdfProvider(), c.provider) << c.name;
        EXPECT_EQ(mgr.enforceTdfFiles(), c.enforce) << c.name;
        EXPECT_EQ(mgr.tdfSettings(), doc(c.settings)) << c.name;
        EXPECT_EQ(changed.count(), 1) << c.name;
        if (c.log)
            EXPECT_TRUE(log.contains(c.log)) << c.name;

        // The same object again: nothing at all.
        AllSignals all(&mgr);
        mgr.setTdfSettings(doc(c.settings));
        EXPECT_TRUE(all.fired().isEmpty()) << c.name;

        mgr.clearTdfSettings();
        EXPECT_TRUE(mgr.tdfSettings().isEmpty());
        EXPECT_TRUE(mgr.tdfProvider().isEmpty());
        EXPECT_FALSE(mgr.enforceTdfFiles());
        all.clear();
        mgr.clearTdfSettings();
        EXPECT_TRUE(all.fired().isEmpty()) << c.name;
    }

    // Forwarding reads false while the flag is set.
    EnvironmentMgr mgr;
    mgr.setMessageForwardingEnabled(true);
    EXPECT_TRUE(mgr.messageForwardingEnabled());
    mgr.setTdfEnabled(true);
    EXPECT_FALSE(mgr.messageForwardingEnabled());
}

TEST(PolicyRules, MlsServiceStatusTransitions)
{
    struct Step
    {
        int status;
        EnvironmentMgr::MlsServiceStatus stored;
        bool signalled;
    };
    // 5 is stored as a hard reset; 2 then matches and does nothing; 5 again
    // differs from the stored 2 and is applied again.
    const Step steps[] = {
        { 1, EnvironmentMgr::MlsServiceOffSoftReset, false }, { 0, EnvironmentMgr::MlsServiceOn, true },
        { 0, EnvironmentMgr::MlsServiceOn, false },           { 5, EnvironmentMgr::MlsServiceOffHardReset, true },
        { 2, EnvironmentMgr::MlsServiceOffHardReset, false }, { 5, EnvironmentMgr::MlsServiceOffHardReset, true },
    };
    ZivraTest::LogCapture log;
    EnvironmentMgr mgr;
    for (const Step &s : steps) {
        QSignalSpy spy(&mgr, &EnvironmentMgr::signalMlsServiceEnabledChanged);
        mgr.setMlsServiceEnabled(s.status);
        EXPECT_EQ(mgr.mlsServiceStatus(), s.stored) << s.status;
        EXPECT_EQ(mgr.mlsServiceEnabled(), s.stored == EnvironmentMgr::MlsServiceOn);
        EXPECT_EQ(spy.count(), s.signalled ? 1 : 0) << s.status;
    }
    EXPECT_EQ(log.matching("disabled (hard reset)").size(), 2);
    EXPECT_EQ(log.matching("MLS SERVICE: MLS Service").size(), 3);
}

TEST(PolicyRules, MlsProtocolAndIdentityOnly)
{
    struct Step
    {
        const char *name;
        std::function<void(EnvironmentMgr &)> act;
        bool enabled;
        int signalCount;
    };
    EnvironmentMgr mgr;
    const Step steps[] = {
        { "identity only while protocol off", [](EnvironmentMgr &m) { m.setMlsIdentityOnly(true); }, false, 0 },
        { "protocol on, hidden by identity", [](EnvironmentMgr &m) { m.setMlsProtocolEnabled(true); }, false, 1 },
        { "identity off", [](EnvironmentMgr &m) { m.setMlsIdentityOnly(false); }, true, 1 },
        { "identity off again", [](EnvironmentMgr &m) { m.setMlsIdentityOnly(false); }, true, 0 },
        { "protocol off", [](EnvironmentMgr &m) { m.setMlsProtocolEnabled(false); }, false, 1 },
    };
    for (const Step &s : steps) {
        QSignalSpy spy(&mgr, &EnvironmentMgr::signalMlsProtocolEnabledChanged);
        s.act(mgr);
        EXPECT_EQ(mgr.mlsProtocolEnabled(), s.enabled) << s.name;
        EXPECT_EQ(spy.count(), s.signalCount) << s.name;
    }
}

TEST(PolicyRules, ReadReceiptsWithoutManagerAreStoredAndPreviousIsCached)
{
    EnvironmentMgr mgr;
    const QJsonObject config = doc(R"({"status":1,"timestamp":5})");
    mgr.setReadReceiptConfig(config);
    EXPECT_EQ(mgr.readReceiptConfig(), config);

    ZivraCore::ZivraSession session("reader");
    auto *account = new ZivraCore::ZivraAccount;
    account->prevReadReceiptConfig = "stored";
    session.setAccount(account);
    mgr.setSession(&session);
    EXPECT_EQ(mgr.getPrevReadReceiptConfig(), "stored");

    struct Case
    {
        const char *text;
        bool persist;
        QString account;
    };
    const Case cases[] = { { "other", false, "stored" }, { "stored", true, "stored" }, { "new", true, "new" } };
    for (const Case &c : cases) {
        mgr.setPrevReadReceiptConfig(c.text, c.persist);
        EXPECT_EQ(account->prevReadReceiptConfig, c.account) << c.text;
    }
    EXPECT_EQ(mgr.getPrevReadReceiptConfig(), "new");
    mgr.setSession(nullptr);
}

TEST(PolicyRules, MetricsAndTranslationFlags)
{
    EnvironmentMgr mgr;
    QSignalSpy metrics(&mgr, &EnvironmentMgr::isMetricsAvailableChanged);
    QSignalSpy translation(&mgr, &EnvironmentMgr::isTranslationAvailableChanged);
    mgr.setClientMetricsConfig(true, QJsonObject());
    mgr.setClientMetricsConfig(true, QJsonObject());
    mgr.setIsTranslationAvailable(true);
    mgr.setIsTranslationAvailable(true);
    EXPECT_TRUE(mgr.isMetricsAvailable());
    EXPECT_TRUE(mgr.isTranslationAvailable());
    EXPECT_EQ(metrics.count(), 1);
    ASSERT_EQ(translation.count(), 2);
    EXPECT_TRUE(translation.at(1).at(0).toBool());
}

TEST(PolicyRules, ConsentConfigurationSetter)
{
    EnvironmentMgr mgr;
    ZivraCore::ZivraSession session("consent");
    auto *account = new ZivraCore::ZivraAccount;
    session.setAccount(account);
    mgr.setSession(&session);
    const QJsonObject banner = doc(R"({"header":"H","content":"C"})");

    QSignalSpy spy(&mgr, &EnvironmentMgr::signalConsentPopupConfigChanged);
    mgr.setConsentPopupConfig(banner);
    mgr.setConsentPopupConfig(banner);
    EXPECT_EQ(mgr.consentPopupConfig(), banner);
    EXPECT_EQ(account->storedConsentPopupConfig, banner);
    EXPECT_EQ(spy.count(), 1);

    // Acknowledged: a non-empty configuration is refused, an empty one clears
    // memory only.
    mgr.setConsentPopupAcknowledged(true);
    mgr.setConsentPopupConfig(doc(R"({"header":"other"})"));
    EXPECT_EQ(mgr.consentPopupConfig(), banner);
    mgr.setConsentPopupConfig(QJsonObject());
    EXPECT_TRUE(mgr.consentPopupConfig().isEmpty());
    EXPECT_EQ(account->storedConsentPopupConfig, banner);
    EXPECT_EQ(spy.count(), 2);
    mgr.setSession(nullptr);
}

} // namespace
