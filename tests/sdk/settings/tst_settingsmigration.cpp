#include <gtest/gtest.h>

#include "settings/zivrasettings.h"
#include "settingstestenv.h"
#include "support/logcapture.h"

using ZivraCore::ZivraRuntime;

namespace {

// The retired gateways and their replacements.
const QString kBetaOld = QStringLiteral("https://pro-gateway.beta.zivra.net");
const QString kBetaNew = QStringLiteral("https://api-beta.us-east-1.zivra.net");
const QString kAlphaOld = QStringLiteral("https://pro-gateway.alpha.zivra.net");
const QString kAlphaNew = QStringLiteral("https://api-alpha.us-west-2.zivra.net");
const QString kProdOld = QStringLiteral("https://pro-gateway.zivra.net");
const QString kProdNew = QStringLiteral("https://api.us-east-1.zivra.net");

const char kBetaLine[] = "Info: migrateOrvoZivraBetaEndpoint: rewrote regionBaseURL to new ORVO beta endpoint";
const char kAlphaLine[] = "Info: migrateOrvoZivraAlphaEndpoint: rewrote regionBaseURL to new ORVO alpha endpoint";
const char kProdLine[] = "Info: migrateOrvoZivraProdEndpoint: rewrote regionBaseURL to new ORVO prod endpoint";

class SettingsMigrationTest : public ZivraSettingsTest::DataFolderTest
{
};

struct MigrationCase
{
    const char *name;
    int storedVersion; // -1: key absent
    int clientType;
    int environment;
    quint64 mask;
    QString regionBaseURL;
    QString expectedURL;
    const char *stepLine; // the endpoint line expected, nullptr for none
    bool migrates; // the "Migrating settings" line is expected
};

TEST_F(SettingsMigrationTest, EndpointStepsFollowVersionEditionAndEnvironment)
{
    const MigrationCase cases[] = {
        { "v0 beta rewrites beta gateway, any case, path kept", 0, 1, 1, 0,
          "HTTPS://Pro-Gateway.BETA.zivra.net/117/src", kBetaNew + "/117/src", kBetaLine, true },
        { "absent version counts as 0", -1, 1, 1, 0, kBetaOld, kBetaNew, kBetaLine, true },
        { "v0 beta leaves alpha gateway", 0, 1, 1, 0, kAlphaOld, kAlphaOld, nullptr, true },
        { "v0 alpha rewrites alpha gateway", 0, 1, 0, 0, kAlphaOld + ":8443/x", kAlphaNew + ":8443/x", kAlphaLine,
          true },
        { "v1 alpha rewrites alpha gateway", 1, 1, 0, 0, kAlphaOld, kAlphaNew, kAlphaLine, true },
        { "v1 beta runs no beta step", 1, 1, 1, 0, kBetaOld, kBetaOld, nullptr, true },
        { "v2 production rewrites production gateway", 2, 1, 3, 0, kProdOld + "/117/src", kProdNew + "/117/src",
          kProdLine, true },
        { "v0 production runs the production step", 0, 1, 3, 0, kProdOld, kProdNew, kProdLine, true },
        { "v2 alpha runs no alpha step", 2, 1, 0, 0, kAlphaOld, kAlphaOld, nullptr, true },
        { "gamma has no step", 0, 1, 2, 0, kBetaOld, kBetaOld, nullptr, true },
        { "v3 runs nothing", 3, 1, 3, 0, kProdOld, kProdOld, nullptr, false },
        { "v5 runs nothing", 5, 1, 3, 0, kProdOld, kProdOld, nullptr, false },
        { "enterprise untouched", 0, 2, 3, 0, kProdOld, kProdOld, nullptr, true },
        { "messenger untouched", 0, 0, 1, 0, kBetaOld, kBetaOld, nullptr, true },
        { "Sardex region untouched", 0, 1, 3, 0x10, kProdOld, kProdOld, nullptr, true },
        { "isolated region untouched", 0, 1, 3, 0x20, kProdOld, kProdOld, nullptr, true },
        { "other host with the same prefix untouched", 0, 1, 3, 0, kProdOld + "work.example", kProdOld + "work.example",
          nullptr, true },
        { "other URL untouched", 0, 1, 3, 0, "https://example.org", "https://example.org", nullptr, true },
    };

    for (const MigrationCase &c : cases) {
        useFreshFolder();
        setEdition(c.clientType, c.environment, c.mask);
        QByteArray old = "[General]\nregionBaseURL=" + c.regionBaseURL.toUtf8() + "\nmapZoomLevel=7\n";
        if (c.storedVersion >= 0)
            old += "settingsMigrationVersion=" + QByteArray::number(c.storedVersion) + "\n";
        writeFile("settings", old);

        ZivraTest::LogCapture log;
        ZivraSettings *s = ZivraSettings::init();

        EXPECT_EQ(s->getRegionBaseURL(), c.expectedURL) << c.name;
        EXPECT_EQ(s->settingsMigrationVersion(), 3) << c.name;
        EXPECT_EQ(s->mapZoomLevel(), 7) << c.name;
        EXPECT_FALSE(log.contains("fresh install")) << c.name;

        const QStringList migrating = log.matching("Migrating settings from");
        if (c.migrates) {
            const int from = c.storedVersion < 0 ? 0 : c.storedVersion;
            EXPECT_EQ(migrating, QStringList { QStringLiteral("Info: Migrating settings from %1 to 3").arg(from) })
                << c.name;
        } else {
            EXPECT_TRUE(migrating.isEmpty()) << c.name;
        }
        const QStringList steps = log.matching("rewrote regionBaseURL");
        if (c.stepLine) {
            EXPECT_EQ(steps, QStringList { QString::fromLatin1(c.stepLine) }) << c.name;
        } else {
            EXPECT_TRUE(steps.isEmpty()) << c.name;
        }

        // The result is on disk, not only in memory.
        const QByteArray disk = readFile("settings");
        EXPECT_TRUE(disk.contains("settingsMigrationVersion=3")) << c.name;
        EXPECT_TRUE(disk.contains(c.expectedURL.toUtf8())) << c.name;
    }
}

TEST_F(SettingsMigrationTest, EmptyStoreIsBaselined)
{
    ZivraTest::LogCapture log;
    ZivraSettings *s = ZivraSettings::init();

    EXPECT_EQ(s->allKeys(), QStringList { QStringLiteral("settingsMigrationVersion") });
    EXPECT_EQ(s->settingsMigrationVersion(), 3);
    EXPECT_EQ(log.matching("fresh install"),
              QStringList { "Info: Settings store empty (fresh install); baselining migration version to 3" });
    EXPECT_FALSE(log.contains("Migrating settings"));
    EXPECT_TRUE(readFile("settings").contains("settingsMigrationVersion=3"));
}

TEST_F(SettingsMigrationTest, ClearedStoreIsNotMigratedAgain)
{
    setEdition(1, 3);
    ZivraSettings *s = ZivraSettings::init();
    s->clearAndSync();
    s->setRegionBaseURL(kProdOld);
    s->sync();
    ZivraSettings::destroySingleton();

    ZivraTest::LogCapture log;
    s = ZivraSettings::init();
    EXPECT_EQ(s->getRegionBaseURL(), kProdOld);
    EXPECT_FALSE(log.contains("Migrating settings"));
}

TEST_F(SettingsMigrationTest, ForgotPasswordTransIds)
{
    ZivraSettings *s = ZivraSettings::init();
    struct Step
    {
        const char *add;
        QStringList expected;
        bool logged;
    } const steps[] = {
        { "", {}, false },
        { "a", { "a" }, true },
        { "b", { "b", "a" }, true },
        { "c", { "c", "b", "a" }, true },
        { "d", { "d", "c", "b" }, true },
        { "c", { "d", "c", "b" }, false },
        { "C", { "C", "d", "c" }, true },
    };
    for (const Step &step : steps) {
        ZivraTest::LogCapture log;
        s->addForgotPasswordTransId(QString::fromLatin1(step.add));
        EXPECT_EQ(s->getRecentForgotPasswordTransIds(), step.expected) << step.add;
        const QStringList lines = log.matching("Added forgot password transId");
        if (step.logged) {
            EXPECT_EQ(lines,
                      QStringList { QStringLiteral("Info: Added forgot password transId to recent list. "
                                                   "Total stored: %1")
                                        .arg(step.expected.size()) })
                << step.add;
        } else {
            EXPECT_TRUE(lines.isEmpty()) << step.add;
        }
    }

    EXPECT_FALSE(s->isForgotPasswordTransIdKnown(QString()));
    EXPECT_TRUE(s->isForgotPasswordTransIdKnown("d"));
    EXPECT_FALSE(s->isForgotPasswordTransIdKnown("D"));
    EXPECT_FALSE(s->isForgotPasswordTransIdKnown("a"));

    // Written and synced: a new store over the file sees the list.
    ZivraSettings::destroySingleton();
    EXPECT_EQ(ZivraSettings::init()->getRecentForgotPasswordTransIds(), (QStringList { "C", "d", "c" }));
}

} // namespace
