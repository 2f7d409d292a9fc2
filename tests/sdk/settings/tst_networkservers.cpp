#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>

#include "net/zivraurls.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivraregserverinfo.h"
#include "settingstestenv.h"
#include "support/logcapture.h"

using ZivraCore::RegServerInfo;
using ZivraCore::ZivraRuntime;

namespace {

// A self-signed certificate made for the test, as PEM text.
QString makeCertificatePem()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        return {};
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("pin.test"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert.get());
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromLatin1(data, int(size));
}

QString validConfig(const QJsonObject &overrides = {}, const QStringList &drop = {})
{
    QJsonObject config { { "bucketName", "bucket" },       { "bucketRegion", "us-east-1" },
                         { "accessKeyId", "AKIDEXAMPLE" }, { "secretAccessKey", "s3cr3t-access-key" },
                         { "objectName", "reg.json" },     { "groupKey", "g" },
                         { "bootstrapMethod", 0 } };
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        config.insert(it.key(), it.value());
    for (const QString &key : drop)
        config.remove(key);
    return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
}

class NetworkServersTest : public ZivraSettingsTest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        runtimeServers()->clear();
        runtimeServers()->sync();
        ZivraCore::HoxaVendorInfo.clear();
        ZivraCore::HoxaVendorInfoSecondary.clear();
    }

    static ZivraNetworkServers *runtimeServers()
    {
        ZivraNetworkServers *servers = ZivraRuntime::networkServers();
        EXPECT_NE(servers, nullptr);
        return servers;
    }
};

TEST_F(NetworkServersTest, ConstructionDropsObsoleteKeyAndKeepsFilesPrivate)
{
    for (const QString &name :
         { QStringLiteral("servers"), QStringLiteral("bootstrap"), QStringLiteral("bootstrap.default") }) {
        useFreshFolder();
        writeFile(name, "[General]\nproxycfg=old\nproxycfgV1=kept\n");
        QFile::setPermissions(filePath(name),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                  | QFileDevice::ReadOther);
        std::unique_ptr<QSettings> settings;
        if (name == QLatin1String("servers"))
            settings = std::make_unique<ZivraNetworkServers>();
        else
            settings = std::make_unique<ZivraNetworkSettings>(name);

        EXPECT_EQ(settings->fileName(), filePath(name)) << qPrintable(name);
        EXPECT_FALSE(settings->contains("proxycfg")) << qPrintable(name);
        EXPECT_EQ(settings->value("proxycfgV1").toString(), "kept") << qPrintable(name);
        settings->sync();
        EXPECT_FALSE(readFile(name).contains("proxycfg=")) << qPrintable(name);
        EXPECT_EQ(QFileInfo(filePath(name)).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << qPrintable(name);
    }

    // A new file is created private and stays so when Qt rewrites it.
    useFreshFolder();
    ZivraNetworkServers servers;
    servers.setCloudToken(QStringLiteral("token"), true);
    EXPECT_TRUE(readFile("servers").contains("cloudToken=token"));
    EXPECT_EQ(QFileInfo(filePath("servers")).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(NetworkServersTest, DefaultsAndRoundTrip)
{
    struct Case
    {
        const char *name;
        const char *key;
        std::function<QVariant(ZivraNetworkServers &)> get;
        QVariant defaultValue;
        std::function<void(ZivraNetworkServers &)> set;
        QVariant stored;
    } const cases[] = {
        { "lastModified", "lastModified", [](ZivraNetworkServers &n) { return n.lastModified(); }, qint64(0),
          [](ZivraNetworkServers &n) { n.setLastModified(5000000000); }, qint64(5000000000) },
        { "securityGroup", "lastSecurityGroupId", [](ZivraNetworkServers &n) { return n.lastSecurityGroupId(); }, "",
          [](ZivraNetworkServers &n) { n.setLastSecurityGroupId("sg"); }, "sg" },
        { "servers", "servers", [](ZivraNetworkServers &n) { return n.servers(); }, QStringList(),
          [](ZivraNetworkServers &n) {
              n.updateServers({ "a.example", "b.example" });
          },
          QStringList { "a.example", "b.example" } },
        { "vvServers", "vvServers", [](ZivraNetworkServers &n) { return n.vvServers(); }, QStringList(),
          [](ZivraNetworkServers &n) { n.updateVVServers({ "v1" }); }, QStringList { "v1" } },
        { "lastProxyModified", "lastProxyModified", [](ZivraNetworkServers &n) { return n.lastProxyModified(); },
          qint64(0), [](ZivraNetworkServers &n) { n.setLastProxyModified(42); }, qint64(42) },
        { "forceHoxa", "forceHoxa", [](ZivraNetworkServers &n) { return n.forceHoxa(); }, false,
          [](ZivraNetworkServers &n) { n.setForceHoxa(true); }, true },
        { "randomizeDomains", "randomizeDomains", [](ZivraNetworkServers &n) { return n.randomizeDomains(); }, false,
          [](ZivraNetworkServers &n) { n.setRandomizeDomains(true); }, true },
        { "bootStrapMethod", "bootStrapMethod", [](ZivraNetworkServers &n) { return n.bootStrapMethod(); }, 0,
          [](ZivraNetworkServers &n) { n.setBootStrapMethod(1); }, 1 },
        { "regIP", "regIP", [](ZivraNetworkServers &n) { return n.regIP(true); }, "",
          [](ZivraNetworkServers &n) { n.setRegIP("10.0.0.1", true); }, "10.0.0.1" },
        { "regIP2", "regIP2", [](ZivraNetworkServers &n) { return n.regIP(false); }, "",
          [](ZivraNetworkServers &n) { n.setRegIP("10.0.0.2", false); }, "10.0.0.2" },
        { "regPort2", "regPort2", [](ZivraNetworkServers &n) { return n.regPort(false); }, 0,
          [](ZivraNetworkServers &n) { n.setRegPort(8443, false); }, 8443 },
        { "regServerTTL", "regServerTTL", [](ZivraNetworkServers &n) { return n.regServerTTL(true); }, qint64(0),
          [](ZivraNetworkServers &n) { n.setRegServerTTL(4000000000, true); }, qint64(4000000000) },
        { "maxUsageTime2", "maxUsageTime2", [](ZivraNetworkServers &n) { return n.maxUsageTime(false); }, qint64(0),
          [](ZivraNetworkServers &n) { n.setMaxUsageTime(600, false); }, qint64(600) },
        { "cloudToken2", "cloudToken2", [](ZivraNetworkServers &n) { return n.cloudToken(false); }, "",
          [](ZivraNetworkServers &n) { n.setCloudToken("tok", false); }, "tok" },
        { "hoxaRegions", "hoxaRegions", [](ZivraNetworkServers &n) { return n.hoxaRegions(true); }, "",
          [](ZivraNetworkServers &n) { n.setHoxaRegions("us,eu", true); }, "us,eu" },
        { "hoxaUUID2", "hoxaUUID2", [](ZivraNetworkServers &n) { return n.hoxaUUID(false); }, "",
          [](ZivraNetworkServers &n) { n.setHoxaUUID("uuid", false); }, "uuid" },
        { "hardExpiryTs", "hardExpiryTs", [](ZivraNetworkServers &n) { return n.hardExpiryTS(); }, qint64(0),
          [](ZivraNetworkServers &n) { n.setHardExpiryTS(1900000000); }, qint64(1900000000) },
        { "lastSetRegIP", "lastSetRegIP", [](ZivraNetworkServers &n) { return n.getLastUsedRegIP(); }, "",
          [](ZivraNetworkServers &n) { n.setLastUsedRegIP("10.1.1.1"); }, "10.1.1.1" },
        { "envHoxaRegions", "envHoxaRegions", [](ZivraNetworkServers &n) { return n.getEnvHoxaRegions(); }, "",
          [](ZivraNetworkServers &n) { n.setEnvHoxaRegions("us"); }, "us" },
        { "lastHoxaErrorCode", "lastHoxaErrorCode", [](ZivraNetworkServers &n) { return n.getLastHoxaErrorCode(); }, 0,
          [](ZivraNetworkServers &n) { n.setLastHoxaErrorCode(-3); }, -3 },
    };

    for (const Case &c : cases) {
        useFreshFolder();
        {
            ZivraNetworkServers servers;
            EXPECT_EQ(c.get(servers), c.defaultValue) << c.name;
            c.set(servers);
            // Every setter here syncs.
            EXPECT_TRUE(readFile("servers").contains(QByteArray(c.key) + '=')) << c.name;
        }
        ZivraNetworkServers reopened;
        EXPECT_EQ(c.get(reopened), c.stored) << c.name;
    }
}

TEST_F(NetworkServersTest, OnChangeSettersWriteOnlyWhatDiffers)
{
    struct Case
    {
        const char *name;
        const char *key;
        std::function<void(ZivraNetworkServers &)> setDefault;
        bool writes;
    } const cases[] = {
        { "bootStrapMethod", "bootStrapMethod", [](ZivraNetworkServers &n) { n.setBootStrapMethod(0); }, false },
        { "regIP", "regIP", [](ZivraNetworkServers &n) { n.setRegIP("", true); }, false },
        { "regPort", "regPort", [](ZivraNetworkServers &n) { n.setRegPort(0, true); }, false },
        { "regServerTTL2", "regServerTTL2", [](ZivraNetworkServers &n) { n.setRegServerTTL(0, false); }, false },
        { "cloudToken", "cloudToken", [](ZivraNetworkServers &n) { n.setCloudToken("", true); }, false },
        { "hardExpiryTs", "hardExpiryTs", [](ZivraNetworkServers &n) { n.setHardExpiryTS(0); }, false },
        { "envHoxaRegions", "envHoxaRegions", [](ZivraNetworkServers &n) { n.setEnvHoxaRegions(""); }, false },
        { "lastModified", "lastModified", [](ZivraNetworkServers &n) { n.setLastModified(0); }, true },
        { "forceHoxa", "forceHoxa", [](ZivraNetworkServers &n) { n.setForceHoxa(false); }, true },
        { "lastHoxaErrorCode", "lastHoxaErrorCode", [](ZivraNetworkServers &n) { n.setLastHoxaErrorCode(0); }, true },
    };
    for (const Case &c : cases) {
        useFreshFolder();
        ZivraNetworkServers servers;
        c.setDefault(servers);
        EXPECT_EQ(servers.contains(c.key), c.writes) << c.name;
    }
}

TEST_F(NetworkServersTest, ListUpdatesRefuseEmptyListsExceptVoiceVideo)
{
    ZivraNetworkServers servers;
    ASSERT_TRUE(servers.updateServers({ "a" }));
    ASSERT_TRUE(servers.updateCertificates({ "c" }));
    ASSERT_TRUE(servers.updateVVServers({ "v" }));

    EXPECT_FALSE(servers.updateServers({}));
    EXPECT_EQ(servers.servers(), QStringList { "a" });
    EXPECT_FALSE(servers.updateCertificates({}));
    EXPECT_EQ(servers.certificates(), QStringList { "c" });
    EXPECT_TRUE(servers.updateVVServers({}));
    EXPECT_TRUE(servers.vvServers().isEmpty());

    ZivraNetworkSettings bootstrap(QStringLiteral("bootstrap"));
    EXPECT_FALSE(bootstrap.updateCertificates({}));
    EXPECT_TRUE(bootstrap.updateCertificates({ "x", "y" }));
    EXPECT_EQ(bootstrap.certificates(), (QStringList { "x", "y" }));
}

TEST_F(NetworkServersTest, AddCertificateChecksAndStoresTextAsGiven)
{
    const QString pem = makeCertificatePem();
    ASSERT_TRUE(pem.startsWith("-----BEGIN CERTIFICATE-----\n"));
    QString body = pem;
    body.remove("-----BEGIN CERTIFICATE-----").remove("-----END CERTIFICATE-----");
    body = body.trimmed();
    QString escaped = pem;
    escaped.replace("\n", "\\n");

    struct Case
    {
        const char *name;
        QString text;
        bool accepted;
    } const cases[] = {
        { "full PEM", pem, true },
        { "body without markers", body, true },
        { "PEM with escaped line breaks", escaped, true },
        { "empty", QString(), false },
        { "not a certificate", QStringLiteral("bm90IGEgY2VydGlmaWNhdGU="), false },
        { "broken PEM", QStringLiteral("-----BEGIN CERTIFICATE-----\\nAAAA\\n-----END CERTIFICATE-----"), false },
    };
    for (const Case &c : cases) {
        useFreshFolder();
        ZivraNetworkServers servers;
        ZivraTest::LogCapture log;
        EXPECT_EQ(servers.addCertificate(c.text), c.accepted) << c.name;
        EXPECT_EQ(servers.certificates(), c.accepted ? QStringList { c.text } : QStringList()) << c.name;
        EXPECT_EQ(log.contains("ZIVRA NETWORK SERVERS UPDATE: ADD SSL CERT - *** Invalid certificate used"),
                  !c.accepted && !c.text.isEmpty())
            << c.name;
    }

    useFreshFolder();
    ZivraNetworkServers servers;
    EXPECT_TRUE(servers.addCertificate(body));
    EXPECT_TRUE(servers.addCertificate(body));
    EXPECT_EQ(servers.certificates(), (QStringList { body, body }));
    // Appended without a sync of its own.
    EXPECT_FALSE(readFile("servers").contains("certs="));
    servers.sync();
    EXPECT_TRUE(readFile("servers").contains("certs="));
}

TEST_F(NetworkServersTest, RandomVoiceVideoServerNeverRepeatsWhileAnotherExists)
{
    ZivraNetworkServers servers;

    servers.updateVVServers({});
    {
        ZivraTest::LogCapture log;
        servers.currentVVServer = QStringLiteral("stale");
        EXPECT_EQ(servers.getRandomVVServer(), "");
        EXPECT_EQ(servers.currentVVServer, "");
        EXPECT_TRUE(log.contains("Info: NETWORK SERVER MODEL: Available Voice/Video proxy server list is empty."));
    }

    servers.updateVVServers({ "A" });
    {
        ZivraTest::LogCapture log;
        EXPECT_EQ(servers.getRandomVVServer(), "A");
        EXPECT_EQ(servers.getRandomVVServer(), "A");
        EXPECT_EQ(log.matching("Only ONE Voice/Video proxy server available.").size(), 2);
    }

    servers.updateVVServers({ "A", "B" });
    servers.currentVVServer.clear();
    QString previous = servers.getRandomVVServer();
    ASSERT_TRUE(previous == "A" || previous == "B");
    for (int i = 0; i < 20; ++i) {
        const QString next = servers.getRandomVVServer();
        EXPECT_EQ(next, previous == "A" ? "B" : "A");
        previous = next;
    }

    servers.updateVVServers({ "A", "B", "C" });
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        servers.currentVVServer = QStringLiteral("A");
        const QString next = servers.getRandomVVServer();
        EXPECT_TRUE(next == "B" || next == "C") << qPrintable(next);
        seen.insert(next);
    }
    // Both candidates are drawn (a miss has probability 2^-199).
    EXPECT_EQ(seen.size(), 2);

    // No candidate at all: the current entry stays.
    servers.updateVVServers({ "A", "A" });
    servers.currentVVServer = QStringLiteral("A");
    EXPECT_EQ(servers.getRandomVVServer(), "A");
}

TEST_F(NetworkServersTest, ConfigValidity)
{
    struct Case
    {
        const char *name;
        QString config;
        bool valid;
        const char *warning; // nullptr: none expected
    } const cases[] = {
        { "complete", validConfig(), true, nullptr },
        { "empty object", "{}", false, "Hoxa:: HoxaVendor Hoxa PROXY UPDATE: Warning Hoxa configuration is EMPTY." },
        { "not JSON", "bucketName=x", false, "Warning Hoxa configuration is EMPTY." },
        { "array", "[1,2]", false, "Warning Hoxa configuration is EMPTY." },
        { "no bucket", validConfig({}, { "bucketName" }), false, "Hoxa:: ERROR: ProxyConfig No BN available" },
        { "empty region", validConfig({ { "bucketRegion", "" } }), false, "Hoxa:: ERROR: ProxyConfig No BR available" },
        { "no access key", validConfig({}, { "accessKeyId" }), false, "Hoxa:: ERROR: ProxyConfig No AKI available" },
        { "no secret", validConfig({}, { "secretAccessKey" }), false, "Hoxa:: ERROR: ProxyConfig No SAK available" },
        { "no object", validConfig({}, { "objectName" }), false, "ProxyConfig No ON available" },
        { "number passes", validConfig({ { "bucketName", 5 } }), true, nullptr },
        { "null passes", validConfig({ { "objectName", QJsonValue::Null } }), true, nullptr },
        { "no group key", validConfig({}, { "groupKey" }), true, nullptr },
        { "no bootstrap method", validConfig({}, { "bootstrapMethod" }), true, nullptr },
        { "method 1 needs customer", validConfig({ { "bootstrapMethod", 1 } }), false,
          "Hoxa:: ERROR: ProxyConfig No CID available" },
        { "method 1 with customer", validConfig({ { "bootstrapMethod", 1 }, { "customerId", "c" } }), true, nullptr },
        { "method 2 without customer", validConfig({ { "bootstrapMethod", 2 } }), true, nullptr },
    };
    for (const Case &c : cases) {
        ZivraTest::LogCapture log;
        EXPECT_EQ(ZivraNetworkServers::isConfigV1Valid(c.config), c.valid) << c.name;
        const QStringList warnings = log.matching("Warning: ");
        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1) << c.name;
            EXPECT_TRUE(warnings.first().contains(c.warning)) << c.name;
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << c.name;
        }
        EXPECT_EQ(log.contains("Hoxa:: ProxyConfig No GK available."),
                  !c.config.contains("groupKey") && c.warning == nullptr)
            << c.name;
        // The access keys never reach the log.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains("s3cr3t") || line.contains("AKIDEXAMPLE")) << c.name;
    }

    // Several faults are all reported.
    ZivraTest::LogCapture log;
    EXPECT_FALSE(ZivraNetworkServers::isConfigV1Valid(validConfig({ { "bucketName", "" } }, { "accessKeyId" })));
    EXPECT_EQ(log.matching("Warning: ").size(), 2);
}

TEST_F(NetworkServersTest, ProxyConfigUpdateRule)
{
    const QString stored = validConfig({ { "objectName", "first.json" } });
    const QString next = validConfig({ { "objectName", "second.json" } });
    const QString invalid = validConfig({}, { "bucketName" });
    const QString bootstrapConfig = validConfig({ { "objectName", "bootstrap.json" } });

    struct Case
    {
        const char *name;
        QString storedConfig;
        qint64 storedModified;
        QString bootstrapConfig; // in the file "bootstrap"
        qint64 modified;
        QString config;
        bool result;
        QString configAfter;
        int status;
        bool registrationsCleared;
    } const cases[] = {
        { "same time ignored", stored, 10, {}, 10, next, false, stored, -1, false },
        { "same text only advances time", stored, 10, {}, 11, stored, false, stored, -1, false },
        { "valid change stored", stored, 10, {}, 11, next, true, next, -1, true },
        { "first valid config", {}, 0, {}, 11, next, true, next, -1, true },
        { "invalid keeps previous", stored, 10, bootstrapConfig, 11, invalid, false, stored, 1, false },
        { "invalid falls back on bootstrap", {}, 0, bootstrapConfig, 11, invalid, false, bootstrapConfig, 1, false },
        { "invalid with nothing to fall back on", {}, 0, {}, 11, invalid, false, {}, 2, false },
    };

    ZivraNetworkServers *servers = runtimeServers();
    for (const Case &c : cases) {
        useFreshFolder();
        servers->clear();
        if (!c.storedConfig.isEmpty())
            servers->setValue("proxycfgV1", c.storedConfig);
        servers->setValue("lastProxyModified", c.storedModified);
        servers->setRegIP("10.0.0.1", true);
        servers->setRegIP("10.0.0.2", false);
        servers->setCloudToken("token-1", true);
        servers->setRegPort(443, false);
        servers->sync();
        ZivraCore::HoxaVendorInfo.address = QStringLiteral("10.0.0.1");
        ZivraCore::HoxaVendorInfo.cloudToken = QStringLiteral("token-1");
        ZivraCore::HoxaVendorInfoSecondary.port = 443;
        if (!c.bootstrapConfig.isEmpty()) {
            ZivraNetworkSettings bootstrap(QStringLiteral("bootstrap"));
            bootstrap.setValue("proxycfgV1", c.bootstrapConfig);
        }

        int status = -1;
        ZivraTest::LogCapture log;
        EXPECT_EQ(servers->updateHoxaProxyConfig(c.modified, c.config, 4, status), c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(servers->proxyConfigV1(), c.configAfter) << c.name;
        EXPECT_EQ(servers->lastProxyModified(), c.modified) << c.name;
        EXPECT_EQ(servers->regIP(true).isEmpty(), c.registrationsCleared) << c.name;
        EXPECT_EQ(servers->regIP(false).isEmpty(), c.registrationsCleared) << c.name;
        EXPECT_EQ(servers->cloudToken(true).isEmpty(), c.registrationsCleared) << c.name;
        EXPECT_EQ(servers->regPort(false) == 0, c.registrationsCleared) << c.name;
        EXPECT_EQ(ZivraCore::HoxaVendorInfo.address.isEmpty(), c.registrationsCleared) << c.name;
        EXPECT_EQ(ZivraCore::HoxaVendorInfoSecondary.port == 0, c.registrationsCleared) << c.name;
        EXPECT_EQ(log.contains("Hoxa:: PROXY UPDATE: Proxy config modified, restart may be required."), c.result)
            << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("Info: Hoxa:: updateHoxaProxyConfig: modifiedTime: %1 configV1.size(): "
                                                "%2 expectedHoxaVendorId: 4")
                                     .arg(c.modified)
                                     .arg(c.config.size())))
            << c.name;
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains("s3cr3t") || line.contains("token-1")) << c.name << qPrintable(line);
        // Written through: another object over the file reads the same.
        QSettings other(servers->fileName(), QSettings::NativeFormat);
        EXPECT_EQ(other.value("proxycfgV1").toString(), c.configAfter) << c.name;
    }
}

TEST_F(NetworkServersTest, NetworkSettingsServerAddress)
{
    const QString savedDefault = ZivraURLs::m_DefaultBaseURL;
    const QString savedBase = ZivraURLs::m_BaseURL;

    struct Case
    {
        const char *name;
        int clientType;
        QString defaultBase;
        QString base;
        QString update; // passed to updateServer when not null
        QString expected;
    } const cases[] = {
        { "builder base",
          1,
          "https://default.example:443/117/src",
          "https://cur.example:443/117/src",
          {},
          "https://cur.example" },
        { "builder default", 0, "https://default.example:443/117/src", "", {}, "https://default.example" },
        { "other port kept", 1, "", "https://cur.example:8443/117/src", {}, "https://cur.example:8443" },
        { "enterprise stored", 2, "https://default.example", "https://cur.example", "https://ent.example:443",
          "https://ent.example" },
        { "enterprise none", 2, "https://default.example", "https://cur.example", {}, "" },
    };
    for (const Case &c : cases) {
        useFreshFolder();
        setEdition(c.clientType, 1);
        ZivraURLs::m_DefaultBaseURL = c.defaultBase;
        ZivraURLs::m_BaseURL = c.base;
        ZivraNetworkSettings settings(QStringLiteral("bootstrap"));
        if (!c.update.isNull()) {
            EXPECT_TRUE(settings.updateServer(c.update)) << c.name;
            EXPECT_EQ(settings.value("baseURL").toString(), c.update + "/117/src") << c.name;
        }
        EXPECT_EQ(settings.server(), c.expected) << c.name;
    }
    ZivraNetworkSettings settings(QStringLiteral("bootstrap"));
    EXPECT_FALSE(settings.updateServer(QString()));

    ZivraURLs::m_DefaultBaseURL = savedDefault;
    ZivraURLs::m_BaseURL = savedBase;
}

TEST_F(NetworkServersTest, RegistrationRecordFromJsonAndSlots)
{
    RegServerInfo info;
    info.hardExpiry = 77;
    info.regions = QStringLiteral("eu");
    info = QJsonObject { { "ip", "10.2.2.2" },
                         { "expiryTime", 1900000000 },
                         { "maxUsageTime", 300 },
                         { "cloudToken", "tok" },
                         { "unknown", true } };
    EXPECT_EQ(info.address, "10.2.2.2");
    EXPECT_EQ(info.port, 0);
    EXPECT_EQ(info.expiryTime, 1900000000);
    EXPECT_EQ(info.maxUsageTime, 300);
    EXPECT_EQ(info.cloudToken, "tok");
    EXPECT_EQ(info.hardExpiry, 77);
    EXPECT_EQ(info.regions, "eu");

    info = QJsonObject { { "ip", 5 }, { "port", "443" } };
    EXPECT_EQ(info.address, "");
    EXPECT_EQ(info.port, 0);

    ZivraNetworkServers servers;
    servers.setRegIP("10.0.0.1", true);
    servers.setRegPort(1111, true);
    servers.setRegServerTTL(2000000000, true);
    servers.setMaxUsageTime(60, true);
    servers.setCloudToken("p-token", true);
    servers.setHoxaRegions("us", true);
    servers.setHardExpiryTS(1950000000);
    servers.setRegIP("10.0.0.2", false);
    servers.setRegPort(2222, false);
    servers.setRegServerTTL(2100000000, false);
    servers.setMaxUsageTime(120, false);
    servers.setCloudToken("f-token", false);
    servers.setHoxaRegions("eu", false);

    RegServerInfo primary;
    primary.set(&servers, true);
    EXPECT_EQ(primary.address, "10.0.0.1");
    EXPECT_EQ(primary.port, 1111);
    EXPECT_EQ(primary.expiryTime, 2000000000);
    EXPECT_EQ(primary.maxUsageTime, 60);
    EXPECT_EQ(primary.cloudToken, "p-token");
    EXPECT_EQ(primary.regions, "us");
    EXPECT_EQ(primary.hardExpiry, 1950000000);

    RegServerInfo fallback;
    fallback.hardExpiry = 5;
    fallback.set(&servers, false);
    EXPECT_EQ(fallback.address, "10.0.0.2");
    EXPECT_EQ(fallback.port, 2222);
    EXPECT_EQ(fallback.expiryTime, 2100000000);
    EXPECT_EQ(fallback.maxUsageTime, 120);
    EXPECT_EQ(fallback.cloudToken, "f-token");
    EXPECT_EQ(fallback.regions, "eu");
    EXPECT_EQ(fallback.hardExpiry, 5);

    RegServerInfo untouched;
    untouched.address = QStringLiteral("keep");
    untouched.set(nullptr, true);
    EXPECT_EQ(untouched.address, "keep");
}

TEST_F(NetworkServersTest, RegistrationRecordValidity)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    runtimeServers()->setEnvHoxaRegions(QStringLiteral("us,eu"));

    struct Case
    {
        const char *name;
        QString address;
        int port;
        qint64 expiry;
        qint64 hardExpiry;
        QString regions;
        bool valid;
    } const cases[] = {
        { "valid", "10.0.0.1", 443, now + 3600, 0, "us,eu", true },
        { "no expiry", "10.0.0.1", 443, 0, 0, "us,eu", true },
        { "no address", "", 443, now + 3600, 0, "us,eu", false },
        { "no port", "10.0.0.1", 0, now + 3600, 0, "us,eu", false },
        { "expired", "10.0.0.1", 443, now - 10, 0, "us,eu", false },
        { "hard expiry overrides a past expiry", "10.0.0.1", 443, now - 10, now + 3600, "us,eu", true },
        { "hard expiry passed", "10.0.0.1", 443, now + 3600, now - 10, "us,eu", false },
        { "other regions", "10.0.0.1", 443, now + 3600, 0, "us", false },
        { "regions unset", "10.0.0.1", 443, now + 3600, 0, "", false },
    };
    for (const Case &c : cases) {
        RegServerInfo info;
        info.address = c.address;
        info.port = c.port;
        info.expiryTime = c.expiry;
        info.hardExpiry = c.hardExpiry;
        info.regions = c.regions;
        EXPECT_EQ(info.isValid(), c.valid) << c.name;
    }
}

} // namespace
