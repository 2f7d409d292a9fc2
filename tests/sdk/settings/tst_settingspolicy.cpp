// The settings as the administrator policy shapes them: these tests run with
// the runtime's services created, so that the environment manager exists.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>

#include "environment/environmentmgr.h"
#include "keys/zivraappcontext.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "settingstestenv.h"
#include "support/logcapture.h"

using ZivraCore::ZivraRuntime;

namespace {

class SettingsPolicyTest : public ZivraSettingsTest::DataFolderTest
{
protected:
    static void SetUpTestSuite()
    {
        // Creating the services consults the settings store.
        ZivraSettings::init();
        if (!ZivraRuntime::getEnvironmentMgr())
            ZivraRuntime::initServices();
    }

    static void TearDownTestSuite()
    {
        ZivraRuntime::shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void SetUp() override
    {
        DataFolderTest::SetUp();
        m_env = ZivraRuntime::getEnvironmentMgr();
        ASSERT_TRUE(m_env);
        m_env->clearEnvironment();
    }

    void TearDown() override
    {
        m_env->clearEnvironment();
        m_env.reset();
        DataFolderTest::TearDown();
    }

    void writeRememberedPassword()
    {
        writeFile("pcc.zvk", QByteArray(32, 'k'));
        writeFile("pcd.zvk", QByteArray(64, 'd'));
    }

    QSharedPointer<EnvironmentMgr> m_env;
};

TEST_F(SettingsPolicyTest, PresenceNeedsThePolicy)
{
    struct Case
    {
        bool allowed;
        bool stored;
        bool expected;
    } const cases[] = {
        { true, true, true },
        { true, false, false },
        { false, true, false },
        { false, false, false },
    };
    ZivraSettings *s = ZivraSettings::init();
    for (const Case &c : cases) {
        m_env->setPresenceAllowed(c.allowed);
        s->enablePresence(c.stored);
        EXPECT_EQ(s->isPresenceEnabled(), c.expected) << c.allowed << c.stored;
    }
}

TEST_F(SettingsPolicyTest, ReauthenticationPolicyTurnsAutoLoginOffAndDropsThePassword)
{
    struct Case
    {
        const char *name;
        bool always;
        int twoFactor;
        const char *sso;
        bool autoLoginAfter;
        bool rememberAfter;
    } const cases[] = {
        { "always reauthenticate", true, 0, "", false, false },
        { "two-factor", false, 1, "", false, false },
        // Single sign-on keeps remembering even with automatic sign-in off.
        { "two-factor with sso", false, 2, "corp", true, true },
    };
    for (const Case &c : cases) {
        useFreshFolder();
        m_env->clearEnvironment();
        m_env->setAlwaysReauthenticate(c.always);
        m_env->setEnabled2FA(c.twoFactor != 0, false);
        writeRememberedPassword();
        ZivraSettings *s = ZivraSettings::init();
        s->enableAutoLogin(true);
        s->enableSSO(QString::fromLatin1(c.sso));

        ZivraAppContext context;
        s->load(&context);

        EXPECT_FALSE(s->value("autologin").toBool()) << c.name;
        EXPECT_EQ(s->isAutoLoginEnabled(), c.autoLoginAfter) << c.name;
        EXPECT_EQ(s->value("rememberPassword").toBool(), c.rememberAfter) << c.name;
        EXPECT_TRUE(s->cachedPassword.isEmpty()) << c.name;
        // Never read, and not left behind either.
        EXPECT_FALSE(fileExists("pcc.zvk")) << c.name;
        EXPECT_FALSE(fileExists("pcd.zvk")) << c.name;
        ZivraSettings::destroySingleton();
    }
}

TEST_F(SettingsPolicyTest, LaterPolicyChangeTurnsAutoLoginOff)
{
    ZivraSettings *s = ZivraSettings::init();
    ZivraAppContext context;
    s->load(&context);
    s->enableAutoLogin(true);

    m_env->setEnabled2FA(true, false); // not the re-authentication flag: no effect
    EXPECT_TRUE(s->isAutoLoginEnabled());

    m_env->setAlwaysReauthenticate(true);
    EXPECT_FALSE(s->isAutoLoginEnabled());
    EXPECT_TRUE(readFile("settings").contains("autologin=false"));

    // Turning the flag off again turns nothing back on.
    m_env->setAlwaysReauthenticate(false);
    EXPECT_FALSE(s->isAutoLoginEnabled());

    // A store destroyed after load() is no longer reached by the handler.
    ZivraSettings::destroySingleton();
    m_env->setAlwaysReauthenticate(true);
    EXPECT_TRUE(ZivraSettings::settingsInstance.isNull());
}

TEST_F(SettingsPolicyTest, OpenAccessOffClearsTheStatus)
{
    const QString invalid = QStringLiteral("{\"bucketRegion\":\"r\"}");
    struct Case
    {
        const char *name;
        bool enableHoxa;
        int expectedStatus;
    } const cases[] = {
        { "policy offers open access", true, 2 },
        { "policy withholds open access", false, 0 },
    };
    ZivraNetworkServers *servers = ZivraRuntime::networkServers();
    ASSERT_NE(servers, nullptr);
    qint64 modified = 100;
    for (const Case &c : cases) {
        useFreshFolder();
        servers->clear();
        servers->sync();
        m_env->setEnableHoxa(c.enableHoxa);
        int status = -1;
        EXPECT_FALSE(servers->updateHoxaProxyConfig(++modified, invalid, 1, status)) << c.name;
        EXPECT_EQ(status, c.expectedStatus) << c.name;
        EXPECT_EQ(servers->lastProxyModified(), modified) << c.name;
    }
}

} // namespace
