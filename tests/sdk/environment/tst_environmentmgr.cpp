#include "tst_environmentfixture.h"

#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "messaging/pipeline/zivrasendcontext.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>

using ZivraCore::ZivraRuntime;
using ZivraTest::AllSignals;
using ZivraTest::RuntimeTypes;

namespace {

struct DefaultsCase
{
    const char *name;
    ZivraRuntime::ZivraClientType client;
    QVariant maxUploadSize;
    int maxMessageTTL;
    QVariantList availableTTL;
    bool canResetPassword;
    bool emailAsUserIdMode;
    bool canAddContact;
    bool onlyShowInNetwork;
    QString passwordHelp;
    bool checkForUpdates;
};

class EnvironmentDefaults : public ::testing::TestWithParam<DefaultsCase>
{
};

TEST_P(EnvironmentDefaults, FollowTheClientType)
{
    const DefaultsCase c = GetParam();
    RuntimeTypes types(c.client, ZivraRuntime::ZIVRA_ENV_PRODUCTION);
    EnvironmentMgr mgr;
    EXPECT_EQ(mgr.maxUploadSize(), c.maxUploadSize);
    EXPECT_EQ(mgr.maxUploadSize().isValid(), c.maxUploadSize.isValid());
    EXPECT_EQ(mgr.maxMessageTTL(), c.maxMessageTTL);
    EXPECT_EQ(mgr.availableEnvelopeTTL(), c.availableTTL);
    EXPECT_EQ(mgr.availableEnvelopeBOR(), (QVariantList { 5, 60, 1800, 86400 }));
    EXPECT_EQ(mgr.maxMessageBOR(), 0);
    EXPECT_EQ(mgr.canResetPassword(), c.canResetPassword);
    EXPECT_EQ(mgr.emailAsUserIdMode(), c.emailAsUserIdMode);
    EXPECT_EQ(mgr.canAddContact(), c.canAddContact);
    EXPECT_EQ(mgr.onlyShowInNetwork(), c.onlyShowInNetwork);
    EXPECT_EQ(mgr.passwordHelp(), c.passwordHelp);
    EXPECT_EQ(mgr.checkForUpdates(), c.checkForUpdates);
    // Shared by every client type.
    EXPECT_FALSE(mgr.presenceAllowed());
    EXPECT_EQ(mgr.verificationMode(), EnvironmentMgr::VerificationOptional);
    EXPECT_EQ(mgr.inviteUser(), EnvironmentMgr::InvitesToMeAllowed);
    EXPECT_EQ(mgr.sessionExpiresAt(), -1);
    EXPECT_EQ(mgr.passwordMinLen(), 8);
    EXPECT_EQ(mgr.forceDeviceLockout(), QVariant(0));
    EXPECT_EQ(mgr.mlsServiceStatus(), EnvironmentMgr::MlsServiceOffSoftReset);
    EXPECT_FALSE(mgr.mlsServiceEnabled());
    EXPECT_TRUE(mgr.roomsEnabled());
    EXPECT_TRUE(mgr.canCreateRoom());
    EXPECT_TRUE(mgr.filesEnabled());
    EXPECT_TRUE(mgr.allowHybridView());
    EXPECT_TRUE(mgr.requireEmailVerify());
    EXPECT_EQ(mgr.statusRefreshInterval(), 1800);
    EXPECT_EQ(mgr.maxMessageSize(), 10000);
    EXPECT_EQ(mgr.mapTypes(), (QStringList { "roadmap", "satellite", "terrain", "hybrid" }));
    EXPECT_FALSE(mgr.rrInterfaceEnabled());
    EXPECT_FALSE(mgr.typingIndicatorAllowedRemotely());
}

INSTANTIATE_TEST_SUITE_P(
    ClientTypes, EnvironmentDefaults,
    ::testing::Values(DefaultsCase { "messenger", ZivraRuntime::ZIVRA_CLIENT_MESSENGER, QVariant(10485760), 518400,
                                     QVariantList { 43200, 86400, 172800, 345600, 518400 }, false, false, false, true,
                                     QStringLiteral("Password must be 8+ characters."), true },
                      DefaultsCase { "professional", ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, QVariant(), 2592000,
                                     QVariantList { 28800, 86400, 2592000, 15552000, 31536000 }, true, true, true,
                                     false, QString(), true },
                      DefaultsCase { "enterprise", ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, QVariant(), 2592000,
                                     QVariantList { 28800, 86400, 2592000, 15552000, 31536000 }, false, false, false,
                                     true, QString(), false }),
    [](const ::testing::TestParamInfo<DefaultsCase> &info) { return std::string(info.param.name); });

// A different value of the property's own type, or an invalid variant when
// the type is not handled generically.
QVariant otherValue(const QMetaProperty &property, const QVariant &current)
{
    switch (property.metaType().id()) {
    case QMetaType::Bool:
        return !current.toBool();
    case QMetaType::Int:
        return current.toInt() + 7;
    case QMetaType::LongLong:
        return current.toLongLong() + 7;
    case QMetaType::QString:
        return current.toString() + QStringLiteral("x");
    case QMetaType::QStringList:
        return current.toStringList() + QStringList { QStringLiteral("y") };
    case QMetaType::QJsonObject: {
        QJsonObject object = current.toJsonObject();
        object.insert(QStringLiteral("k"), 1);
        return object;
    }
    default:
        if (property.isEnumType())
            return QVariant::fromValue(current.toInt() == 0 ? 1 : 0).value<int>();
        return QVariant();
    }
}

TEST(EnvironmentMgr, EveryPlainPropertyStoresAndSignalsOnlyOnChange)
{
    // Outside production, with the edition that honours the TDF flag, so
    // that no getter hides the stored value.
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_ALPHA);
    // Properties with rules of their own, tested separately.
    const QStringList special = { "inviteUsername",           "inviteCode",           "allowCombinedDashboard",
                                  "messageForwardingEnabled", "passwordHelp",         "consentPopupUpdatedAt",
                                  "sessionExpiresAt",         "maxMessageTTL",        "maxMessageBOR",
                                  "consentPopupConfig",       "showHomographWarning", "randomizeDomains" };
    EnvironmentMgr probe;
    const QMetaObject *meta = probe.metaObject();
    int checked = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        if (!property.isWritable() || special.contains(name))
            continue;
        EnvironmentMgr mgr;
        const QVariant before = property.read(&mgr);
        const QVariant after = otherValue(property, before);
        if (!after.isValid())
            continue;
        QSignalSpy spy(&mgr, property.notifySignal());
        ASSERT_TRUE(spy.isValid()) << name.toStdString();
        ASSERT_TRUE(property.write(&mgr, after)) << name.toStdString();
        if (property.isEnumType())
            EXPECT_EQ(property.read(&mgr).toInt(), after.toInt()) << name.toStdString();
        else
            EXPECT_EQ(property.read(&mgr), after) << name.toStdString();
        EXPECT_EQ(spy.count(), 1) << name.toStdString();
        property.write(&mgr, after);
        EXPECT_EQ(spy.count(), 1) << name.toStdString() << " signalled again for the same value";
        ++checked;
    }
    // Most of the policy is plain: make sure the loop did not skip it all.
    EXPECT_GT(checked, 60);
}

TEST(EnvironmentMgr, InviteTextsSignalEvenWhenUnchanged)
{
    EnvironmentMgr mgr;
    QSignalSpy code(&mgr, &EnvironmentMgr::signalInviteCodeChanged);
    QSignalSpy user(&mgr, &EnvironmentMgr::signalInviteUsernameChanged);
    mgr.setInviteCode("abc");
    mgr.setInviteCode("abc");
    mgr.setInviteUsername("erin");
    mgr.setInviteUsername("erin");
    EXPECT_EQ(code.count(), 2);
    EXPECT_EQ(user.count(), 2);
    EXPECT_EQ(mgr.inviteCode(), "abc");
}

TEST(EnvironmentMgr, RoomsOffTurnsRoomCreationOffForGood)
{
    EnvironmentMgr mgr;
    QStringList order;
    QObject::connect(&mgr, &EnvironmentMgr::onRoomsEnabledChanged, [&] { order << "rooms"; });
    QObject::connect(&mgr, &EnvironmentMgr::signalCanCreateRoomChanged, [&] { order << "create"; });
    mgr.setRoomsEnabled(false);
    EXPECT_EQ(order, (QStringList { "rooms", "create" }));
    EXPECT_FALSE(mgr.canCreateRoom());
    mgr.setRoomsEnabled(true);
    EXPECT_FALSE(mgr.canCreateRoom());
    EXPECT_EQ(order, (QStringList { "rooms", "create", "rooms" }));
}

TEST(EnvironmentMgr, EmailModeOffForcesNetworkOnlyAndNoContacts)
{
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_BETA);
    EnvironmentMgr mgr;
    ASSERT_TRUE(mgr.canAddContact());
    ASSERT_FALSE(mgr.onlyShowInNetwork());
    QStringList order;
    QObject::connect(&mgr, &EnvironmentMgr::signalEmailAsUserIdModeChanged, [&] { order << "mode"; });
    QObject::connect(&mgr, &EnvironmentMgr::signalOnlyShowInNetworkChanged, [&] { order << "network"; });
    QObject::connect(&mgr, &EnvironmentMgr::onCanAddContactChanged, [&] { order << "contact"; });
    mgr.setEmailAsUserIdMode(false);
    EXPECT_EQ(order, (QStringList { "mode", "network", "contact" }));
    // While the mode is off, both stay forced.
    order.clear();
    mgr.setCanAddContact(true);
    mgr.setOnlyShowInNetwork(false);
    mgr.setEmailAsUserIdMode(false);
    EXPECT_TRUE(order.isEmpty());
    EXPECT_FALSE(mgr.canAddContact());
    EXPECT_TRUE(mgr.onlyShowInNetwork());
    // Back on: they are free again, without being restored.
    mgr.setEmailAsUserIdMode(true);
    EXPECT_FALSE(mgr.canAddContact());
    mgr.setCanAddContact(true);
    EXPECT_TRUE(mgr.canAddContact());
}

TEST(EnvironmentMgr, NegativeLockoutFallsBackToTheConfiguredDefault)
{
    EnvironmentMgr mgr;
    QSignalSpy spy(&mgr, &EnvironmentMgr::signalForceDeviceLockout);
    mgr.setForceDeviceLockout(5);
    EXPECT_EQ(mgr.forceDeviceLockout().toInt(), 5);
    mgr.setForceDeviceLockout(-3);
    EXPECT_EQ(mgr.forceDeviceLockout(), QVariant(0));
    EXPECT_EQ(spy.count(), 2);

    mgr.setDefaultDeviceLockout(5);
    mgr.setForceDeviceLockout(5);
    spy.clear();
    mgr.setForceDeviceLockout(-3);
    EXPECT_EQ(mgr.forceDeviceLockout().toInt(), 5);
    EXPECT_EQ(spy.count(), 0);
}

TEST(EnvironmentMgr, ProductionPinsCaptureAndSenderInfoOn)
{
    struct Case
    {
        ZivraRuntime::ZivraEnvironmentType env;
        bool readsAfterOff;
        int signalCount;
    };
    const Case cases[] = { { ZivraRuntime::ZIVRA_ENV_PRODUCTION, true, 0 },
                           { ZivraRuntime::ZIVRA_ENV_BETA, false, 1 } };
    for (const Case &c : cases) {
        RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, c.env);
        EnvironmentMgr mgr;
        QSignalSpy capture(&mgr, &EnvironmentMgr::signalEnableScreenCaptureChanged);
        QSignalSpy sender(&mgr, &EnvironmentMgr::signalEnableNotificationSenderInfoChanged);
        mgr.setEnableScreenCapture(false);
        mgr.setEnableNotificationSenderInfo(false);
        EXPECT_EQ(mgr.enableScreenCapture(), c.readsAfterOff) << int(c.env);
        EXPECT_EQ(mgr.enableNotificationSenderInfo(), c.readsAfterOff) << int(c.env);
        EXPECT_EQ(capture.count(), c.signalCount);
        EXPECT_EQ(sender.count(), c.signalCount);
        // The combined dashboard is the other way round: always on outside production.
        mgr.setAllowCombinedDashboard(false);
        EXPECT_EQ(mgr.allowCombinedDashboard(), c.env != ZivraRuntime::ZIVRA_ENV_PRODUCTION);
    }
}

TEST(EnvironmentMgr, LimitsByClientAndEnvironment)
{
    struct Case
    {
        ZivraRuntime::ZivraClientType client;
        ZivraRuntime::ZivraEnvironmentType env;
        int members;
        bool randomize;
    };
    const Case cases[] = {
        { ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_BETA, 1000, false },
        { ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_PRODUCTION, 500, false },
        { ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, ZivraRuntime::ZIVRA_ENV_ALPHA, 500, true },
        { ZivraRuntime::ZIVRA_CLIENT_MESSENGER, ZivraRuntime::ZIVRA_ENV_GAMMA, 500, false },
    };
    for (const Case &c : cases) {
        RuntimeTypes types(c.client, c.env);
        EnvironmentMgr mgr;
        EXPECT_EQ(mgr.maxRoomMembers(), c.members);
        EXPECT_EQ(mgr.maxGroupMembers(), c.members);
        QSignalSpy spy(&mgr, &EnvironmentMgr::onRandomizeDomainsChanged);
        mgr.setRandomizeDomains(true);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(mgr.randomizeDomains(), c.randomize) << int(c.client);
    }
}

TEST(EnvironmentMgr, SecondResetOnlyRepeatsTheAlwaysEmittedSignals)
{
    struct Case
    {
        ZivraRuntime::ZivraClientType client;
        QStringList expected;
    };
    const Case cases[] = {
        { ZivraRuntime::ZIVRA_CLIENT_MESSENGER, { "signalMaxUploadSizeChanged", "onPasswordHelp" } },
        { ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, { "onPasswordHelp" } },
        { ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, { "onPasswordHelp" } },
    };
    for (const Case &c : cases) {
        RuntimeTypes types(c.client, ZivraRuntime::ZIVRA_ENV_BETA);
        EnvironmentMgr mgr;
        mgr.clearEnvironment();
        AllSignals all(&mgr);
        mgr.clearEnvironment();
        EXPECT_EQ(all.fired(), c.expected) << int(c.client);
        EXPECT_EQ(all.count("onPasswordHelp"), 1);
    }
}

TEST(EnvironmentMgr, ResetRestoresPolicyAndKeepsWhatIsKept)
{
    RuntimeTypes types(ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, ZivraRuntime::ZIVRA_ENV_BETA);
    EnvironmentMgr mgr;
    mgr.setCanStart11Call(true);
    mgr.setMaxMessageBOR(60);
    mgr.setPasswordMinLen(14);
    mgr.setLocationEnabled(true);
    mgr.setInviteCode("kept");
    mgr.setSessionExpiresAt(4000000000);
    mgr.suppressExpiry(false);
    mgr.setQuickResponses({ "ok" });

    mgr.clearEnvironment();
    EXPECT_FALSE(mgr.canStart11Call());
    EXPECT_EQ(mgr.maxMessageBOR(), 0);
    EXPECT_EQ(mgr.availableEnvelopeBOR().size(), 4);
    EXPECT_EQ(mgr.passwordMinLen(), 8);
    EXPECT_TRUE(mgr.quickResponses().isEmpty());
    EXPECT_EQ(mgr.sessionExpiresAt(), -1);
    EXPECT_TRUE(mgr.expirySuppressed());
    EXPECT_EQ(mgr.lastPermMod(), 0u);
    // Kept across the reset.
    EXPECT_TRUE(mgr.locationEnabled());
    EXPECT_EQ(mgr.inviteCode(), "kept");
}

TEST(EnvironmentMgr, UploadPathSwitchResetsSendStatisticsOnlyOnChange)
{
    EnvironmentMgr mgr;
    struct Case
    {
        bool value;
        qint64 expectedRequests;
    };
    const Case cases[] = { { false, 7 }, { true, 0 }, { true, 7 } };
    for (const Case &c : cases) {
        ZivraSendContext::m_totalRequests = 7;
        ZivraSendContext::m_totalElapsedTime = 700;
        mgr.setMsgUploadV2Enabled(c.value);
        EXPECT_EQ(ZivraSendContext::m_totalRequests.load(), c.expectedRequests) << c.value;
        EXPECT_EQ(ZivraSendContext::m_totalElapsedTime.load(), c.expectedRequests * 100) << c.value;
    }
}

TEST(EnvironmentMgr, TwoFactorFlagsPersistTheSummaryOnlyWhenAsked)
{
    struct Case
    {
        const char *name;
        bool persist;
        bool bind;
        bool expectStored;
    };
    const Case cases[] = {
        { "persist with session", true, true, true },
        { "no persist", false, true, false },
        { "no session", true, false, false },
    };
    for (const Case &c : cases) {
        EnvironmentMgr mgr;
        ZivraCore::ZivraSession session("erin");
        auto *account = new ZivraCore::ZivraAccount;
        session.setAccount(account);
        if (c.bind)
            mgr.setSession(&session);
        mgr.setEnabled2FA(true, c.persist);
        mgr.setActive2FA(true, c.persist);
        EXPECT_TRUE(mgr.isEnabled2FA()) << c.name;
        EXPECT_TRUE(mgr.isActive2FA()) << c.name;
        const QJsonObject stored = QJsonDocument::fromJson(account->envJson).object();
        EXPECT_EQ(!stored.isEmpty(), c.expectStored) << c.name;
        if (c.expectStored) {
            EXPECT_TRUE(stored.value("enabled2FA").toBool());
            EXPECT_TRUE(stored.value("active2FA").toBool());
        }
        // Unchanged: nothing written again.
        account->envJson.clear();
        mgr.setEnabled2FA(true, c.persist);
        EXPECT_TRUE(account->envJson.isEmpty()) << c.name;
        mgr.setSession(nullptr);
    }
}

TEST(EnvironmentMgr, BindingCopiesTheConsentStampWithoutSignal)
{
    EnvironmentMgr mgr;
    QSignalSpy spy(&mgr, &EnvironmentMgr::signalConsentPopupUpdatedAtChanged);
    ZivraCore::ZivraSession session("erin");
    auto *account = new ZivraCore::ZivraAccount;
    account->setConsentPopupTime(1700000000);
    session.setAccount(account);

    mgr.setSession(&session);
    EXPECT_EQ(mgr.session(), &session);
    EXPECT_EQ(mgr.consentPopupUpdatedAt(), 1700000000);
    account->setConsentPopupTime(1700000100);
    mgr.loadPersistedConsentConfig();
    EXPECT_EQ(mgr.consentPopupUpdatedAt(), 1700000100);
    mgr.setSession(nullptr);
    EXPECT_EQ(mgr.session(), nullptr);
    EXPECT_EQ(mgr.consentPopupUpdatedAt(), 1700000100);
    EXPECT_EQ(spy.count(), 0);
}

TEST(EnvironmentMgr, VerificationFlowNeedsTheSettingsStore)
{
    EnvironmentMgr mgr;
    QSignalSpy spy(&mgr, &EnvironmentMgr::signalUserVerificationFlowChanged);
    mgr.setUserVerificationFlow(2);
    EXPECT_EQ(spy.count(), 0);
}

TEST(EnvironmentMgr, WritersOnOtherThreadsSignalOncePerChange)
{
    EnvironmentMgr mgr;
    std::atomic<int> signalled { 0 };
    QObject::connect(
        &mgr, &EnvironmentMgr::signalShredderIntensityChanged, &mgr, [&signalled] { ++signalled; },
        Qt::DirectConnection);
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([&mgr, t] {
            for (int i = 1; i <= 500; ++i)
                mgr.setShredderIntensity(t * 1000 + i);
        });
    }
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    // Every call stored a value different from the one before it, so every
    // call signalled exactly once.
    EXPECT_EQ(signalled.load(), 2000);
    EXPECT_EQ(mgr.shredderIntensity() % 1000, 500);
}

} // namespace
