// The enterprise configuration document and the stored network
// configuration: applied, stored, reloaded after a restart; malformed and
// tampered documents refused with nothing changed.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSslKey>
#include <QTemporaryDir>

#include "environment/environmentmgr.h"
#include "keys/zivraappcontext.h"
#include "net/zivraserverapi.h"
#include "net/zivraurls.h"
#include "runtime/zivraruntime.h"
#include "servers/zivrahttpsserver.h"
#include "settings/zivrasettings.h"
#include "support/logcapture.h"

#include <memory>

using ZivraCore::ZivraRuntime;
using ZivraTest::TestCertificate;

namespace {

const TestCertificate &serverCert()
{
    static const TestCertificate cert = TestCertificate::generate();
    return cert;
}

QString certPem()
{
    return QString::fromUtf8(serverCert().certificate.toPem());
}

// A registration key as the document may carry it: bare Base64.
QString bareKey()
{
    QString pem = QString::fromUtf8(serverCert().certificate.publicKey().toPem());
    pem.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----"));
    pem.remove(QStringLiteral("-----END PUBLIC KEY-----"));
    return pem.remove(QLatin1Char('\n'));
}

QString wrappedKey()
{
    return QStringLiteral("-----BEGIN PUBLIC KEY-----\n") + bareKey() + QStringLiteral("\n-----END PUBLIC KEY-----");
}

QJsonObject validDocument()
{
    return QJsonObject {
        { QStringLiteral("usernameMode"), 1 },
        { QStringLiteral("username"), QStringLiteral("alice") },
        { QStringLiteral("inviteCode"), QStringLiteral("INV-SECRET-1") },
        { QStringLiteral("serviceHost"), QStringLiteral("127.0.0.1:8443") },
        { QStringLiteral("serviceSSLKeys"), QJsonArray { certPem(), certPem() } },
        { QStringLiteral("serviceRegKeys"), QJsonArray { bareKey() } },
        { QStringLiteral("regToken"), QStringLiteral("TOKEN-SECRET-1") },
        { QStringLiteral("companyId"), QStringLiteral("acme") },
        { QStringLiteral("forceOpenAccess"), true },
        { QStringLiteral("censorshipProxyConfigTimestamp"), 1700000000 },
        { QStringLiteral("censorshipProxyConfigV1"), QStringLiteral("PROXY-SECRET-1") },
        { QStringLiteral("randomizeDomains"), true },
        { QStringLiteral("checkForUpdates"), true },
        { QStringLiteral("passwordRequirements"),
          QJsonObject { { QStringLiteral("regex"), QStringLiteral("^.{12,}$") },
                        { QStringLiteral("minLength"), 12 } } },
    };
}

// What a document may change, to compare before and after.
struct Snapshot
{
    bool onPrem;
    QString baseUrl;
    QStringList certTexts;
    QList<QSslCertificate> pinned;
    QStringList regKeys;
    QStringList serverKeys;
    QString token;
    QString host;
    QString inviteCode;
    QString inviteUsername;
    bool emailMode;
    bool pinningSetting;
    QString companyId;
    bool enableHoxa;
    bool forceHoxa;
    bool checkForUpdates;

    static Snapshot of(const EnvironmentMgr &env)
    {
        return Snapshot {
            env.isOnPrem(),           ZivraURLs::m_BaseURL,    env.pinnedCertificateTexts(),
            env.pinnedCertificates(), env.registrationKeys(),  ZivraServerAPI::serverRegKeys(),
            env.networkToken(),       env.serviceHost(),       env.inviteCode(),
            env.inviteUsername(),     env.emailAsUserIdMode(), ZivraSettings::settingsInstance->certPinningEnabled(),
            env.companyId(),          env.enableHoxa(),        env.forceHoxa(),
            env.checkForUpdates()
        };
    }
};

void expectSame(const Snapshot &a, const Snapshot &b, const char *name)
{
    EXPECT_EQ(a.onPrem, b.onPrem) << name;
    EXPECT_EQ(a.baseUrl, b.baseUrl) << name;
    EXPECT_EQ(a.certTexts, b.certTexts) << name;
    EXPECT_EQ(a.pinned, b.pinned) << name;
    EXPECT_EQ(a.regKeys, b.regKeys) << name;
    EXPECT_EQ(a.serverKeys, b.serverKeys) << name;
    EXPECT_EQ(a.token, b.token) << name;
    EXPECT_EQ(a.host, b.host) << name;
    EXPECT_EQ(a.inviteCode, b.inviteCode) << name;
    EXPECT_EQ(a.inviteUsername, b.inviteUsername) << name;
    EXPECT_EQ(a.emailMode, b.emailMode) << name;
    EXPECT_EQ(a.pinningSetting, b.pinningSetting) << name;
    EXPECT_EQ(a.companyId, b.companyId) << name;
    EXPECT_EQ(a.enableHoxa, b.enableHoxa) << name;
    EXPECT_EQ(a.forceHoxa, b.forceHoxa) << name;
    EXPECT_EQ(a.checkForUpdates, b.checkForUpdates) << name;
}

class BootstrapTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir dir;
        ZivraAppContext::initialize(dir.path());
        ZivraSettings::init();
    }

    void SetUp() override
    {
        m_previousType = ZivraRuntime::m_clientType;
        ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE;
        ZivraSettings::settingsInstance->setCertPinningEnabled(true);
        m_env = std::make_unique<EnvironmentMgr>();
    }

    void TearDown() override
    {
        m_env.reset();
        ZivraURLs::setBaseURL(QString(), false);
        ZivraServerAPI::setServerRegKeys(QStringList());
        ZivraRuntime::m_clientType = m_previousType;
    }

    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir m_dir;
    ZivraRuntime::ZivraClientType m_previousType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
    std::unique_ptr<EnvironmentMgr> m_env;
};

TEST_F(BootstrapTest, DocumentSetsHostPinningKeysAndPolicy)
{
    ZivraTest::LogCapture log;
    ASSERT_TRUE(m_env->loadBootStrapJson(QJsonDocument(validDocument())));
    EXPECT_TRUE(m_env->bootstrapError().isEmpty());
    EXPECT_TRUE(m_env->isOnPrem());
    EXPECT_EQ(m_env->serviceHost(), QStringLiteral("127.0.0.1:8443"));
    EXPECT_EQ(ZivraURLs::m_BaseURL, QStringLiteral("https://127.0.0.1:8443/117/src"));
    // Duplicates are kept once.
    EXPECT_EQ(m_env->pinnedCertificateTexts(), QStringList { certPem() });
    EXPECT_TRUE(m_env->hasPinned());
    EXPECT_TRUE(m_env->isPinned({ serverCert().certificate }, false));
    EXPECT_EQ(m_env->registrationKeys(), QStringList { wrappedKey() });
    EXPECT_EQ(ZivraServerAPI::serverRegKeys(), QStringList { wrappedKey() });
    EXPECT_EQ(m_env->networkToken(), QStringLiteral("TOKEN-SECRET-1"));
    EXPECT_EQ(m_env->inviteCode(), QStringLiteral("INV-SECRET-1"));
    EXPECT_EQ(m_env->inviteUsername(), QStringLiteral("alice"));
    EXPECT_TRUE(m_env->emailAsUserIdMode());
    EXPECT_EQ(m_env->companyId(), QStringLiteral("acme"));
    EXPECT_TRUE(m_env->enableHoxa());
    EXPECT_TRUE(m_env->forceHoxa());
    EXPECT_EQ(m_env->configTimeHoxa(), 1700000000);
    EXPECT_EQ(m_env->configHoxaVendor(), QStringLiteral("PROXY-SECRET-1"));
    EXPECT_TRUE(m_env->randomizeDomains());
    EXPECT_TRUE(m_env->checkForUpdates());
    EXPECT_EQ(m_env->forceDeviceLockout().toInt(), 5);
    EXPECT_EQ(m_env->passwordMinLen(), 12);
    EXPECT_TRUE(log.contains(QStringLiteral("LOAD NETWORK CONFIG (bootstrap): SSL certificate pinning is ENABLED")));

    // The document is logged, its secrets are not.
    EXPECT_FALSE(log.matching(QStringLiteral("loadBootStrapJson:: ")).isEmpty());
    for (const char *secret : { "INV-SECRET-1", "TOKEN-SECRET-1", "PROXY-SECRET-1" })
        EXPECT_TRUE(log.matching(QString::fromLatin1(secret)).isEmpty()) << secret;
}

TEST_F(BootstrapTest, EmptyObjectResetsAndSucceeds)
{
    ZivraTest::LogCapture log;
    ASSERT_TRUE(m_env->loadBootStrapJson(QJsonDocument(QJsonObject())));
    EXPECT_TRUE(m_env->isOnPrem());
    EXPECT_FALSE(m_env->emailAsUserIdMode());
    EXPECT_FALSE(m_env->canStart11Call());
    EXPECT_FALSE(m_env->requireEmailVerify());
    EXPECT_EQ(m_env->forceDeviceLockout().toInt(), 5);
    EXPECT_TRUE(m_env->companyId().isEmpty());
    EXPECT_FALSE(m_env->enableHoxa());
    EXPECT_FALSE(ZivraSettings::settingsInstance->certPinningEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("SSO CONFIG: disabled from config.")));
    EXPECT_TRUE(log.contains(QStringLiteral("checkForUpdates: not set")));
    EXPECT_FALSE(log.matching(QStringLiteral("PASSWORD COMPLEXITY: Server rules not specified")).isEmpty());
}

TEST_F(BootstrapTest, EmptyDocumentIsRefused)
{
    const Snapshot before = Snapshot::of(*m_env);
    EXPECT_FALSE(m_env->loadBootStrapJson(QJsonDocument()));
    EXPECT_EQ(m_env->bootstrapError(), QStringLiteral("Bootstrap Error - Incorrect credentials"));
    expectSame(before, Snapshot::of(*m_env), "empty");
}

struct BadCase
{
    const char *name;
    QJsonDocument doc;
    const char *named; // what the error text must name
};

QJsonDocument withValue(const QString &key, const QJsonValue &value)
{
    QJsonObject doc = validDocument();
    doc.insert(key, value);
    return QJsonDocument(doc);
}

TEST_F(BootstrapTest, MalformedOrTamperedDocumentsChangeNothing)
{
    // A configured client first: a refused document must leave it as it is.
    ASSERT_TRUE(m_env->loadBootStrapJson(QJsonDocument(QJsonObject {
        { QStringLiteral("serviceHost"), QStringLiteral("first.example") },
        { QStringLiteral("serviceSSLKeys"), QJsonArray { certPem() } },
        { QStringLiteral("regToken"), QStringLiteral("FIRST") },
    })));
    QSettings stored(path(QStringLiteral("bootstrap")), QSettings::IniFormat);
    m_env->storeNetworkConfig(stored);
    QFile file(path(QStringLiteral("bootstrap")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray storedBytes = file.readAll();
    file.close();

    QString truncated = certPem();
    truncated.remove(truncated.indexOf(QLatin1String("-----END")) - 30, 20);
    const BadCase cases[] = {
        { "not an object", QJsonDocument(QJsonArray { 1, 2 }), "JSON object" },
        { "host with scheme", withValue(QStringLiteral("serviceHost"), QStringLiteral("https://evil.example")),
          "serviceHost" },
        { "host with path", withValue(QStringLiteral("serviceHost"), QStringLiteral("evil.example/x")), "serviceHost" },
        { "host with user", withValue(QStringLiteral("serviceHost"), QStringLiteral("good.example@evil.example")),
          "serviceHost" },
        { "host with bad port", withValue(QStringLiteral("serviceHost"), QStringLiteral("good.example:99999")),
          "serviceHost" },
        { "host not text", withValue(QStringLiteral("serviceHost"), 7), "serviceHost" },
        { "tampered certificate", withValue(QStringLiteral("serviceSSLKeys"), QJsonArray { truncated }),
          "serviceSSLKeys" },
        { "certificate list not a list", withValue(QStringLiteral("serviceSSLKeys"), certPem()), "serviceSSLKeys" },
        { "certificate not text", withValue(QStringLiteral("serviceSSLKeys"), QJsonArray { 5 }), "serviceSSLKeys" },
        { "tampered key", withValue(QStringLiteral("serviceRegKeys"), QJsonArray { QStringLiteral("AAAA") }),
          "serviceRegKeys" },
        { "token not text", withValue(QStringLiteral("regToken"), 12), "regToken" },
        { "flag not bool", withValue(QStringLiteral("checkForUpdates"), QStringLiteral("yes")), "checkForUpdates" },
        { "invite code object", withValue(QStringLiteral("inviteCode"), QJsonObject()), "inviteCode" },
        { "bot name not text",
          withValue(QStringLiteral("compliance"), QJsonObject { { QStringLiteral("botName"), 3 } }), "compliance" },
        { "fractional stamp", withValue(QStringLiteral("censorshipProxyConfigTimestamp"), 1.5),
          "censorshipProxyConfigTimestamp" },
    };
    for (const BadCase &c : cases) {
        const Snapshot before = Snapshot::of(*m_env);
        ZivraTest::LogCapture log;
        EXPECT_FALSE(m_env->loadBootStrapJson(c.doc)) << c.name;
        const QString error = m_env->bootstrapError();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Bootstrap Error - Invalid configuration: "))) << c.name;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.named))) << c.name << ": " << error.toStdString();
        expectSame(before, Snapshot::of(*m_env), c.name);
        for (const char *secret : { "INV-SECRET-1", "TOKEN-SECRET-1", "PROXY-SECRET-1" })
            EXPECT_TRUE(log.matching(QString::fromLatin1(secret)).isEmpty()) << c.name;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), storedBytes);
}

TEST_F(BootstrapTest, StoredConfigurationIsReinstalledAfterARestart)
{
    ASSERT_TRUE(m_env->loadBootStrapJson(QJsonDocument(validDocument())));
    {
        QSettings fallback(path(QStringLiteral("bootstrap.default")), QSettings::IniFormat);
        QSettings bootstrap(path(QStringLiteral("bootstrap")), QSettings::IniFormat);
        m_env->storeNetworkConfig(fallback);
        m_env->storeNetworkConfig(bootstrap);
    }

    // A new process: nothing of the document is in memory any more.
    m_env.reset();
    ZivraURLs::setBaseURL(QString(), false);
    ZivraServerAPI::setServerRegKeys(QStringList());
    m_env = std::make_unique<EnvironmentMgr>();
    ASSERT_FALSE(m_env->hasPinned());
    ASSERT_TRUE(ZivraURLs::m_BaseURL.isEmpty());

    QSettings bootstrap(path(QStringLiteral("bootstrap")), QSettings::IniFormat);
    ZivraTest::LogCapture log;
    ASSERT_TRUE(m_env->loadNetworkConfig(bootstrap));
    EXPECT_EQ(ZivraURLs::m_BaseURL, QStringLiteral("https://127.0.0.1:8443/117/src"));
    // Stored without its API path from now on.
    EXPECT_EQ(bootstrap.value(QStringLiteral("baseURL")).toString(), QStringLiteral("https://127.0.0.1:8443"));
    EXPECT_EQ(m_env->pinnedCertificates(), QList<QSslCertificate> { serverCert().certificate });
    EXPECT_TRUE(m_env->hasPinned());
    EXPECT_EQ(ZivraServerAPI::serverRegKeys(), QStringList { wrappedKey() });
    EXPECT_EQ(m_env->networkToken(), QStringLiteral("TOKEN-SECRET-1"));
    EXPECT_TRUE(m_env->emailAsUserIdMode());
    EXPECT_FALSE(m_env->emailAsUserIdPatchPending());
    EXPECT_TRUE(log.contains(
        QStringLiteral("LOAD NETWORK CONFIG (init): succesfully retrieved usernameMode flag from network config.")));
    EXPECT_TRUE(log.matching(QStringLiteral("TOKEN-SECRET-1")).isEmpty());

    QSettings empty(path(QStringLiteral("nothing")), QSettings::IniFormat);
    EXPECT_FALSE(m_env->loadNetworkConfig(empty));
    EXPECT_FALSE(m_env->refreshNetworkConfig(empty));
}

struct UrlCase
{
    const char *name;
    const char *baseURL;
    const char *defaultBaseURL;
    const char *expectedBase;
    const char *expectedDefault;
    const char *storedBase;
};

TEST_F(BootstrapTest, StoredBaseUrlsAreInstalledWithTheApiPath)
{
    const UrlCase cases[] = {
        { "api path stripped", "https://a.example/117/src", "", "https://a.example/117/src", "", "https://a.example" },
        { "other path kept", "https://a.example/api/v1", "", "https://a.example/api/v1/117/src", "",
          "https://a.example/api/v1" },
        { "default wins", "https://a.example", "https://d.example/117/src", "", "https://d.example/117/src",
          "https://a.example" },
    };
    int n = 0;
    for (const UrlCase &c : cases) {
        ZivraURLs::setBaseURL(QString(), false);
        ZivraURLs::setDefaultBaseURLs(QString(), QString());
        QSettings file(path(QStringLiteral("urls%1").arg(n++)), QSettings::IniFormat);
        file.setValue(QStringLiteral("baseURL"), QString::fromLatin1(c.baseURL));
        if (*c.defaultBaseURL)
            file.setValue(QStringLiteral("DefaultBaseURL"), QString::fromLatin1(c.defaultBaseURL));
        ASSERT_TRUE(m_env->refreshNetworkConfig(file)) << c.name;
        EXPECT_EQ(ZivraURLs::m_BaseURL, QString::fromLatin1(c.expectedBase)) << c.name;
        EXPECT_EQ(ZivraURLs::m_DefaultBaseURL, QString::fromLatin1(c.expectedDefault)) << c.name;
        EXPECT_EQ(file.value(QStringLiteral("baseURL")).toString(), QString::fromLatin1(c.storedBase)) << c.name;
    }
    ZivraURLs::setDefaultBaseURLs(QString(), QString());
}

TEST_F(BootstrapTest, MissingEmailFlagIsPatchedOnceAtSignIn)
{
    QSettings bootstrap(path(QStringLiteral("bootstrap")), QSettings::IniFormat);
    QSettings fallback(path(QStringLiteral("bootstrap.default")), QSettings::IniFormat);
    bootstrap.setValue(QStringLiteral("networkToken"), QStringLiteral("T"));
    ASSERT_TRUE(m_env->loadNetworkConfig(bootstrap));
    ASSERT_TRUE(m_env->emailAsUserIdPatchPending());

    EXPECT_TRUE(m_env->patchEmailAsUserIdFlag(QStringLiteral("Alice@Example.com"), bootstrap, fallback));
    EXPECT_TRUE(m_env->emailAsUserIdMode());
    EXPECT_TRUE(bootstrap.value(QStringLiteral("emailAsUserId")).toBool());
    EXPECT_TRUE(fallback.value(QStringLiteral("emailAsUserId")).toBool());

    fallback.remove(QStringLiteral("emailAsUserId"));
    EXPECT_FALSE(m_env->patchEmailAsUserIdFlag(QStringLiteral("bob"), bootstrap, fallback));
    EXPECT_FALSE(fallback.contains(QStringLiteral("emailAsUserId")));
}

struct EdgeCase
{
    const char *name;
    ZivraRuntime::ZivraClientType clientType;
    QJsonObject doc;
    bool emailMode;
    QString botName;
    bool botSignal;
};

TEST_F(BootstrapTest, DocumentEdgeCases)
{
    const QJsonObject bot { { QStringLiteral("botName"), QStringLiteral("Compliance_ACME_Bot") },
                            { QStringLiteral("pubKey"), QStringLiteral("ABCDEF0123") },
                            { QStringLiteral("botUname"), QStringLiteral("BotUser") } };
    const EdgeCase cases[] = {
        { "username mode 2",
          ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE,
          { { QStringLiteral("usernameMode"), 2 } },
          false,
          QString(),
          false },
        { "username mode 0",
          ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE,
          { { QStringLiteral("usernameMode"), 0 } },
          false,
          QString(),
          false },
        { "bot for enterprise",
          ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE,
          { { QStringLiteral("compliance"), bot } },
          false,
          QStringLiteral("compliance_acme_bot"),
          true },
        { "bot ignored elsewhere",
          ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL,
          { { QStringLiteral("compliance"), bot } },
          false,
          QString(),
          false },
    };
    for (const EdgeCase &c : cases) {
        ZivraRuntime::m_clientType = c.clientType;
        EnvironmentMgr env;
        int botSignals = 0;
        QObject::connect(&env, &EnvironmentMgr::signalComplianceConfigValidChanged, &env,
                         [&botSignals]() { ++botSignals; });
        ASSERT_TRUE(env.loadBootStrapJson(QJsonDocument(c.doc))) << c.name;
        EXPECT_EQ(env.emailAsUserIdMode(), c.emailMode) << c.name;
        EXPECT_EQ(env.complianceBotName(), c.botName) << c.name;
        EXPECT_EQ(botSignals > 0, c.botSignal) << c.name;
        EXPECT_FALSE(env.enableHoxa()) << c.name;
    }
}

TEST_F(BootstrapTest, EmptyCertificateListSwitchesPinningOff)
{
    ASSERT_TRUE(m_env->loadBootStrapJson(QJsonDocument(validDocument())));
    ASSERT_TRUE(m_env->hasPinned());
    ASSERT_TRUE(m_env->loadBootStrapJson(withValue(QStringLiteral("serviceSSLKeys"), QJsonArray())));
    EXPECT_FALSE(ZivraSettings::settingsInstance->certPinningEnabled());
    EXPECT_FALSE(m_env->hasPinned());
}

} // namespace
