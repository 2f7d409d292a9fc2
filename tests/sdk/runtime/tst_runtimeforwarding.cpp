// The runtime's forwarding calls and the calls beside them, in a process
// whose runtime is never initialised: neutral results, completion
// callbacks, request handles, elapsed-time marks and flags.

#include "runtime/zivraruntime.h"

#include "files/zivrafiletransferservice.h"
#include "messaging/pipeline/zivrasendcontext.h"
#include "net/zivrainitcallcontext.h"
#include "support/logcapture.h"
#include "switchboard/zivraswitchboardmetadata.h"
#include "switchboard/zivraswitchboardservice.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>

#include <functional>
#include <memory>

using ZivraCore::ZivraRuntime;

namespace {

void drainDeferred()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct NeutralCase
{
    const char *name;
    std::function<bool()> neutral; // true when the call gave its neutral result
};

// Built in a function: gtest may print the table before main runs.
std::vector<NeutralCase> neutralCases()
{
    using RT = ZivraRuntime;
    return {
        { "taskSvcLogin", [] { return !RT::taskSvcLogin(); } },
        { "taskSvcLogout", [] { return !RT::taskSvcLogout(); } },
        { "taskSvcIsLoggedIn", [] { return !RT::taskSvcIsLoggedIn(); } },
        { "taskSvcResetNetwork", [] { return !RT::taskSvcResetNetwork(); } },
        { "taskSvcMakeRequest_context",
          [] { return !RT::taskSvcMakeRequest(static_cast<ZivraRequestContext *>(nullptr), true, 0); } },
        { "taskSvcMakeRequest_job",
          [] { return !RT::taskSvcMakeRequest(static_cast<ZivraJobContext *>(nullptr), true, 0); } },
        { "taskSvcSuspendConvoBackup", [] { return !RT::taskSvcSuspendConvoBackup(true); } },
        { "taskSvcSuspendContactBackup", [] { return !RT::taskSvcSuspendContactBackup(true); } },
        { "taskSvcEnableConvoBackup", [] { return !RT::taskSvcEnableConvoBackup(true); } },
        { "taskSvcEnableContactBackup", [] { return !RT::taskSvcEnableContactBackup(true); } },
        { "taskSvcIsConvoBackupEnabled", [] { return !RT::taskSvcIsConvoBackupEnabled(); } },
        { "taskSvcIsContactBackupEnabled", [] { return !RT::taskSvcIsContactBackupEnabled(); } },
        { "msgSvcLogin", [] { return !RT::msgSvcLogin(nullptr); } },
        { "msgSvcLogout", [] { return !RT::msgSvcLogout(nullptr, StatusReasonNormalLogout); } },
        { "msgSvcIsLoggedIn", [] { return !RT::msgSvcIsLoggedIn(); } },
        { "msgSvcIsClientSynced", [] { return !RT::msgSvcIsClientSynced(); } },
        { "msgSvcResetNetwork", [] { return !RT::msgSvcResetNetwork(); } },
        { "msgSvcScheduleDownload", [] { return !RT::msgSvcScheduleDownload(nullptr, {}, AppStateOnNormal); } },
        { "msgSvcScheduleCommitDeviceSync",
          [] { return !RT::msgSvcScheduleCommitDeviceSync(AppStateOnNormal, ZivraDeviceSyncList()); } },
        { "msgSvcScheduleCommit",
          [] { return !RT::msgSvcScheduleCommit(nullptr, AppStateOnNormal, nullptr, nullptr); } },
        { "mlsSvcScheduleCommit",
          [] {
              return !RT::mlsSvcScheduleCommit(nullptr, AppStateOnNormal, ZivraSwitchboardMetadata(), QByteArray());
          } },
        { "mlsSvcUpdateChatNotifications", [] { return !RT::mlsSvcUpdateChatNotifications(nullptr, true); } },
        { "msgSvcMakeRequest", [] { return !RT::msgSvcMakeRequest(nullptr, true); } },
        { "msgSvcCommitSendConfirm", [] { return !RT::msgSvcCommitSendConfirm(AppStateOnNormal, nullptr, nullptr); } },
        { "msgSvcCacheMessages", [] { return !RT::msgSvcCacheMessages(nullptr, 3); } },
        { "msgSvcSyncState",
          [] { return RT::msgSvcSyncState() == AppStateNotAvailable && int(RT::msgSvcSyncState()) == 10; } },
        { "msgSvcSyncReport", [] { return RT::msgSvcSyncReport().isEmpty(); } },
        { "getMsgResendMgr", [] { return RT::getMsgResendMgr() == nullptr; } },
        { "swbSvcLogin", [] { return !RT::swbSvcLogin(nullptr, "h", "p", "t", "d", true); } },
        { "swbSvcLogout", [] { return !RT::swbSvcLogout(1); } },
        { "swbSvcReportDeviceSync", [] { return !RT::swbSvcReportDeviceSync(nullptr, "vg", 1, 2, 3, "m", 4, "u"); } },
        { "swbSvcEnablePresence", [] { return !RT::swbSvcEnablePresence(nullptr, SBPresenceActive); } },
        { "swbSvcIsLoggedIn", [] { return !RT::swbSvcIsLoggedIn(); } },
        { "swbSvcSessionHost", [] { return RT::swbSvcSessionHost().isEmpty(); } },
        { "swbSvcLoginTime", [] { return RT::swbSvcLoginTime() == 0; } },
        { "swbSvcTotalMsgCount", [] { return RT::swbSvcTotalMsgCount() == 0; } },
        { "swbSvcLastRecvClientMSN", [] { return RT::swbSvcLastRecvClientMSN() == 0; } },
        { "swbSvcErrorsMSN", [] { return RT::swbSvcErrorsMSN() == 0; } },
        { "swbSvcErrorsDATA", [] { return RT::swbSvcErrorsDATA() == 0; } },
        { "swbSvcSyncState", [] { return int(RT::swbSvcSyncState()) == 10; } },
        { "swbSvcSyncReport", [] { return RT::swbSvcSyncReport().isEmpty(); } },
        { "swbSvcSyncDownloadLimit", [] { return !RT::swbSvcSyncDownloadLimit(10); } },
        { "swbSvcSyncDownloadResume", [] { return !RT::swbSvcSyncDownloadResume(nullptr); } },
        { "swbTriggerNetworkConnectivityDetect", [] { return !RT::swbTriggerNetworkConnectivityDetect(); } },
        { "shredderSvcStart", [] { return !RT::shredderSvcStart(); } },
        { "shredderSvcStop", [] { return !RT::shredderSvcStop(); } },
        { "shredderSvcSpeed", [] { return !RT::shredderSvcSpeed(20); } },
        { "startSuperShredder", [] { return !RT::startSuperShredder(); } },
        { "cancelSuperShredder", [] { return !RT::cancelSuperShredder(); } },
        { "ftSvcLogin_proxy", [] { return !RT::ftSvcLogin(1); } },
        { "ftSvcLogin_storage", [] { return !RT::ftSvcLogin("u", "r", "b", "a", "s", 2); } },
        { "ftSvcLogout", [] { return !RT::ftSvcLogout(); } },
        { "ftScheduleUpload", [] { return !RT::ftScheduleUpload(nullptr, nullptr, "/p", ZivraCore::FileInfo(), 1); } },
        { "ftScheduleUploadByteArray", [] { return !RT::ftScheduleUploadByteArray(nullptr, "d", "n", "k", 1, "t"); } },
        { "ftScheduleDownloadByteArray", [] { return !RT::ftScheduleDownloadByteArray(nullptr, "i", "n", "k", 1); } },
        { "ftScheduleDownload", [] { return !RT::ftScheduleDownload(nullptr, "i", "p", "k", "n", true, false, "t"); } },
        { "ftCommand", [] { return !RT::ftCommand(ZivraFileTransferService::FileTransferCommand(4), "id"); } },
        { "ftKelmUrl", [] { return RT::ftKelmUrl().isEmpty(); } },
        { "dsSvcLogin", [] { return !RT::dsSvcLogin(); } },
        { "dsSvcLogout", [] { return !RT::dsSvcLogout(); } },
        { "dsCommand", [] { return !RT::dsCommand(nullptr, ZivraDirSearchService::DirSearchCommand(1), "q"); } },
        { "metricSvcLogin", [] { return !RT::metricSvcLogin(); } },
        { "metricSvcLogout", [] { return !RT::metricSvcLogout(); } },
        { "dbSvcLogin", [] { return !RT::dbSvcLogin(); } },
        { "dbSvcLogout", [] { return !RT::dbSvcLogout(); } },
        { "dbSvcMakeRequest", [] { return !RT::dbSvcMakeRequest(nullptr, true); } },
        { "dbSvcMarkReadMsgs", [] { return !RT::dbSvcMarkReadMsgs(nullptr, true); } },
        { "msgSvcSend_null", [] { return !RT::msgSvcSend(static_cast<ZivraSendContext *>(nullptr), true); } },
        { "asStringClientType", [] { return RT::asStringClientType() == QLatin1String("UNKNOWN"); } },
        { "asStringEnvironmentType", [] { return RT::asStringEnvironmentType() == QLatin1String("UNKNOWN"); } },
        { "processMetrics", [] { return RT::processMetrics().isEmpty(); } },
    };
}

TEST(ForwardingBeforeInit, EveryCallIsNeutralAndBuildsNothing)
{
    ASSERT_FALSE(ZivraRuntime::m_initialized);
    ZivraTest::LogCapture log;
    for (const NeutralCase &c : neutralCases())
        EXPECT_TRUE(c.neutral()) << c.name;
    ZivraRuntime::resetProcessMetrics();
    ZivraRuntime::setSession(nullptr);
    // The constructor would have read the keychain and logged it.
    EXPECT_FALSE(log.contains(QStringLiteral("PROXY KEYCHAIN SETTINGS")));
    EXPECT_FALSE(ZivraRuntime::m_initialized);
}

TEST(ForwardingBeforeInit, SendLeavesTheContextUntouched)
{
    ZivraSendContext context(nullptr, nullptr, {}, 0);
    context.m_isMLS = true;
    context.m_followUpTypes.enqueue(ZivraRequestContext::RequestType(1));
    const auto queueBefore = context.m_followUpTypes;
    const auto typeBefore = context.m_requestType;
    EXPECT_FALSE(ZivraRuntime::msgSvcSend(&context, false));
    EXPECT_EQ(context.m_followUpTypes, queueBefore);
    EXPECT_EQ(context.m_requestType, typeBefore);
    EXPECT_TRUE(context.m_tdfTags.isEmpty());
}

// ---------------------------------------------------------------------------
// Completion callbacks. The runtime is not initialised, so each call hands
// back an empty handle, but its callbacks stay connected and run once the
// context signals completion.

enum class Ran { None, Success, Failure, Conflict };

struct CallbackCase
{
    const char *name;
    bool initCall; // ZivraInitCallContext, else ZivraSendContext
    qint32 apiCode;
    int status;
    bool conflictCallback; // a conflict callback is given
    bool successCallback; // a success callback is given
    Ran expected;
};

void PrintTo(const CallbackCase &c, std::ostream *os)
{
    *os << c.name;
}

class CompletionCallbacks : public ::testing::TestWithParam<CallbackCase>
{
};

template<class Context>
void complete(Context *context, qint32 apiCode, int status)
{
    context->m_apiCode = apiCode;
    context->m_status = status;
    emit context->signalRequestCompleted(context);
}

TEST_P(CompletionCallbacks, PicksTheCallbackAndDeletesTheContext)
{
    const CallbackCase &c = GetParam();
    Ran ran = Ran::None;
    int calls = 0;
    QObject receiver;
    auto mark = [&](Ran which) {
        return [&, which] {
            ran = which;
            ++calls;
        };
    };
    std::function<void()> success = c.successCallback ? std::function<void()>(mark(Ran::Success)) : nullptr;

    QPointer<ZivraRequestContext> guard;
    if (c.initCall) {
        auto *context = new ZivraInitCallContext(nullptr);
        guard = context;
        std::function<void()> conflict = c.conflictCallback ? std::function<void()>(mark(Ran::Conflict)) : nullptr;
        ZivraRuntime::taskSvcMakeRequest(context, &receiver, success, mark(Ran::Failure), conflict);
        complete(context, c.apiCode, c.status);
    } else {
        auto *context = new ZivraSendContext(nullptr, nullptr, {}, 0);
        guard = context;
        ZivraRuntime::msgSvcSend(context, &receiver, success, mark(Ran::Failure));
        complete(context, c.apiCode, c.status);
    }

    // Queued: nothing has run yet.
    EXPECT_EQ(calls, 0);
    drainDeferred();
    drainDeferred();
    EXPECT_EQ(ran, c.expected);
    EXPECT_EQ(calls, c.expected == Ran::None ? 0 : 1);
    EXPECT_TRUE(guard.isNull()) << "the context deletes itself after its callback";
}

const CallbackCase kCallbackCases[] = {
    { "send_success", false, 0, 1, false, true, Ran::Success },
    { "send_status_not_one", false, 0, 0, false, true, Ran::Failure },
    { "send_api_code", false, 12, 1, false, true, Ran::Failure },
    { "send_empty_success_callback", false, 0, 1, false, false, Ran::None },
    { "call_success", true, 0, 1, true, true, Ran::Success },
    { "call_conflict", true, 68, 1, true, true, Ran::Conflict },
    { "call_conflict_without_callback", true, 68, 1, false, true, Ran::Failure },
    { "call_conflict_beats_status", true, 68, -5, true, true, Ran::Conflict },
    { "call_failure", true, 3, 1, true, true, Ran::Failure },
    { "call_negative_status", true, 0, -2, true, true, Ran::Failure },
    { "call_empty_success_callback", true, 0, 1, true, false, Ran::None },
};

INSTANTIATE_TEST_SUITE_P(Runtime, CompletionCallbacks, ::testing::ValuesIn(kCallbackCases),
                         [](const ::testing::TestParamInfo<CallbackCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(CompletionCallbacks, ReceiverGoneMeansNoCallbackAndNoDeletion)
{
    bool ran = false;
    auto *receiver = new QObject;
    auto *context = new ZivraSendContext(nullptr, nullptr, {}, 0);
    QPointer<ZivraSendContext> guard(context);
    ZivraRuntime::msgSvcSend(
        context, receiver, [&] { ran = true; }, [&] { ran = true; });
    delete receiver;
    complete(context, 0, 1);
    drainDeferred();
    EXPECT_FALSE(ran);
    ASSERT_FALSE(guard.isNull());
    delete context;
}

// ---------------------------------------------------------------------------
// Request handles.

struct HandleCase
{
    const char *name;
    bool initCall;
    bool emptyHandle; // cancel an empty handle instead of one guarding the context
    int cancels;
    bool callbackRuns;
};

void PrintTo(const HandleCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestHandles : public ::testing::TestWithParam<HandleCase>
{
};

TEST_P(RequestHandles, CancelStopsCallbacksButNotTheCleanUp)
{
    const HandleCase &c = GetParam();
    bool ran = false;
    QObject receiver;
    QPointer<ZivraRequestContext> guard;
    std::function<void()> done;

    if (c.initCall) {
        auto *context = new ZivraInitCallContext(nullptr);
        guard = context;
        ZivraRuntime::taskSvcMakeRequest(
            context, &receiver, [&] { ran = true; }, [&] { ran = true; }, [&] { ran = true; });
        ZivraRuntime::RequestHandle<ZivraInitCallContext> handle = c.emptyHandle
            ? ZivraRuntime::RequestHandle<ZivraInitCallContext>()
            : ZivraRuntime::RequestHandle<ZivraInitCallContext>(context);
        for (int i = 0; i < c.cancels; ++i)
            handle.cancel();
        done = [context] { complete(context, 0, 1); };
    } else {
        auto *context = new ZivraSendContext(nullptr, nullptr, {}, 0);
        guard = context;
        ZivraRuntime::msgSvcSend(
            context, &receiver, [&] { ran = true; }, [&] { ran = true; });
        ZivraRuntime::RequestHandle<ZivraSendContext> handle = c.emptyHandle
            ? ZivraRuntime::RequestHandle<ZivraSendContext>()
            : ZivraRuntime::RequestHandle<ZivraSendContext>(context);
        // A copy guards the same context.
        ZivraRuntime::RequestHandle<ZivraSendContext> copy = handle;
        for (int i = 0; i < c.cancels; ++i)
            copy.cancel();
        handle.cancel();
        done = [context] { complete(context, 0, 1); };
    }

    done();
    drainDeferred();
    drainDeferred();
    EXPECT_EQ(ran, c.callbackRuns);
    EXPECT_TRUE(guard.isNull()) << "the context goes when its request ends";
}

const HandleCase kHandleCases[] = {
    { "send_cancelled", false, false, 1, false },      { "send_cancelled_twice", false, false, 2, false },
    { "send_empty_handle", false, true, 1, true },     { "call_cancelled", true, false, 1, false },
    { "call_cancelled_twice", true, false, 2, false }, { "call_empty_handle", true, true, 1, true },
};

INSTANTIATE_TEST_SUITE_P(Runtime, RequestHandles, ::testing::ValuesIn(kHandleCases),
                         [](const ::testing::TestParamInfo<HandleCase> &info) { return std::string(info.param.name); });

TEST(RequestHandles, CancelAfterTheRequestEndedIsHarmless)
{
    bool ran = false;
    QObject receiver;
    auto *context = new ZivraSendContext(nullptr, nullptr, {}, 0);
    QPointer<ZivraSendContext> guard(context);
    ZivraRuntime::msgSvcSend(
        context, &receiver, [&] { ran = true; }, nullptr);
    ZivraRuntime::RequestHandle<ZivraSendContext> handle(context);
    complete(context, 0, 1);
    drainDeferred();
    drainDeferred();
    ASSERT_TRUE(guard.isNull());
    EXPECT_TRUE(ran);
    // The guarded context is gone: nothing to disconnect, nothing to touch.
    handle.cancel();
    handle.cancel();
    EXPECT_TRUE(guard.isNull());
}

// ---------------------------------------------------------------------------
// Elapsed-time marks, in one process-wide sequence.

void waitAtLeastOneMs(const QElapsedTimer &timer)
{
    while (timer.elapsed() < 2) { }
}

TEST(ElapsedMarks, RecordedOncePerProcess)
{
    ZivraTest::LogCapture log;
    const QRegularExpression elapsed(QStringLiteral("\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));

    // Never started: nothing recorded.
    ZivraRuntime::setElapsedTimeToWindowLaunch();
    EXPECT_EQ(ZivraRuntime::m_timeToWindowLaunch, 0);
    ZivraRuntime::setElapsedTimeInit(false);
    EXPECT_EQ(ZivraRuntime::m_timeInit, 0);
    EXPECT_TRUE(log.matching(QStringLiteral("RUNTIME: Benchmark")).isEmpty());

    ZivraRuntime::setElapsedTimeStartup(true);
    ZivraRuntime::setElapsedTimeBoot(true);
    waitAtLeastOneMs(ZivraRuntime::m_statTimer);
    ZivraRuntime::setElapsedTimeBoot(false);
    const qint64 boot = ZivraRuntime::m_timeBoot;
    EXPECT_GT(boot, 0);
    const QStringList bootLines = log.matching(QStringLiteral("RUNTIME: Benchmark Load Time (Boot), Elapsed Time = "));
    ASSERT_EQ(bootLines.size(), 1);
    EXPECT_TRUE(elapsed.match(bootLines.first()).hasMatch()) << bootLines.first().toStdString();
    EXPECT_TRUE(bootLines.first().startsWith(QStringLiteral("Info: ")));

    // Restarting and recording again keeps the first value and logs nothing.
    ZivraRuntime::setElapsedTimeBoot(true);
    EXPECT_EQ(ZivraRuntime::m_timeBoot, boot);
    waitAtLeastOneMs(ZivraRuntime::m_statTimer);
    waitAtLeastOneMs(ZivraRuntime::m_statTimer);
    ZivraRuntime::setElapsedTimeBoot(false);
    EXPECT_EQ(ZivraRuntime::m_timeBoot, boot);
    EXPECT_EQ(log.matching(QStringLiteral("(Boot)")).size(), 1);

    struct Mark
    {
        void (*set)(bool);
        qint64 *value;
        const char *text;
    };
    const Mark marks[] = {
        { &ZivraRuntime::setElapsedTimeInit, &ZivraRuntime::m_timeInit, "(Initialize)" },
        { &ZivraRuntime::setElapsedTimePreLogin, &ZivraRuntime::m_timePreLogin, "(PreLogin)" },
        { &ZivraRuntime::setElapsedTimePostLogin, &ZivraRuntime::m_timePostLogin, "(PostLogin)" },
        { &ZivraRuntime::setElapsedTimePostDbLoad, &ZivraRuntime::m_timePostLoad, "(PostDatabase)" },
        { &ZivraRuntime::setElapsedTimeSwitchboardSync, &ZivraRuntime::m_timeSwitchboardSync, "(Switchboard Sync)" },
        { &ZivraRuntime::setElapsedTimeUILogin, &ZivraRuntime::m_timeUILogin, "(UI Login Setup)" },
        { &ZivraRuntime::setElapsedTimeUIDashboard, &ZivraRuntime::m_timeUIDashboard, "(UI Dashboard Setup)" },
        { &ZivraRuntime::setElapsedTimeUISession, &ZivraRuntime::m_timeUISession, "(UI Session Setup)" },
        { &ZivraRuntime::setElapsedTimeStartup, &ZivraRuntime::m_timeStartup, "(Gross Startup)" },
    };
    for (const Mark &mark : marks) {
        if (mark.set != &ZivraRuntime::setElapsedTimeStartup)
            mark.set(true);
        waitAtLeastOneMs(mark.set == &ZivraRuntime::setElapsedTimeStartup ? ZivraRuntime::m_startTimer
                                                                          : ZivraRuntime::m_statTimer);
        mark.set(false);
        EXPECT_GT(*mark.value, 0) << mark.text;
        const qint64 first = *mark.value;
        mark.set(false);
        EXPECT_EQ(*mark.value, first) << mark.text;
        EXPECT_EQ(log.matching(QStringLiteral("RUNTIME: Benchmark Load Time ") + QLatin1String(mark.text)).size(), 1)
            << mark.text;
    }

    ZivraRuntime::setElapsedTimeToWindowLaunch();
    EXPECT_GE(ZivraRuntime::m_timeToWindowLaunch, ZivraRuntime::m_timeStartup);
    const qint64 window = ZivraRuntime::m_timeToWindowLaunch;
    ZivraRuntime::setElapsedTimeToWindowLaunch();
    EXPECT_EQ(ZivraRuntime::m_timeToWindowLaunch, window);
    EXPECT_EQ(log.matching(QStringLiteral("(Window Launch)")).size(), 1);

    // The two measured by their requests replace and log nothing.
    ZivraRuntime::setElapsedTimeLogin(123);
    ZivraRuntime::setElapsedTimeLogin(77);
    ZivraRuntime::setElapsedTimeDbLoad(4000);
    EXPECT_EQ(ZivraRuntime::m_timeLogin, 77);
    EXPECT_EQ(ZivraRuntime::m_timeLoad, 4000);
    EXPECT_EQ(log.matching(QStringLiteral("RUNTIME: Benchmark")).size(), 11);
}

// ---------------------------------------------------------------------------
// Flags.

TEST(TunnelFlag, StoresThenLogs)
{
    ZivraTest::LogCapture log;
    const bool values[] = { true, false, true };
    for (bool value : values) {
        ZivraRuntime::setTunnelInProgress(value);
        EXPECT_EQ(ZivraRuntime::isTunnelInProgress(), value);
    }
    EXPECT_EQ(
        log.matching(QStringLiteral("Hoxa:: setTunnelInProgress called: ")),
        QStringList({ "Info: Hoxa:: setTunnelInProgress called: true", "Info: Hoxa:: setTunnelInProgress called: false",
                      "Info: Hoxa:: setTunnelInProgress called: true" }));
    ZivraRuntime::setTunnelInProgress(false);
}

TEST(EditionFlags, FollowClientTypeAndEnvironment)
{
    struct Row
    {
        ZivraRuntime::ZivraClientType clientType;
        ZivraRuntime::ZivraEnvironmentType environment;
        bool developerSetting;
        bool dynamicConfigure;
        bool send;
        bool developerLogging;
    };
    using RT = ZivraRuntime;
    const Row rows[] = {
        { RT::ZIVRA_CLIENT_MESSENGER, RT::ZIVRA_ENV_ALPHA, true, false, false, true },
        { RT::ZIVRA_CLIENT_PROFESSIONAL, RT::ZIVRA_ENV_BETA, true, true, true, true },
        { RT::ZIVRA_CLIENT_ENTERPRISE, RT::ZIVRA_ENV_GAMMA, true, false, true, false },
        { RT::ZIVRA_CLIENT_UNKNOWN, RT::ZIVRA_ENV_PRODUCTION, true, true, true, false },
        { RT::ZIVRA_CLIENT_PROFESSIONAL, RT::ZIVRA_ENV_ALPHA, false, true, true, false },
    };
    const auto savedClient = RT::m_clientType;
    const auto savedEnvironment = RT::m_environmentType;
    const bool savedDeveloper = RT::m_developerLogging;
    for (const Row &row : rows) {
        RT::m_clientType = row.clientType;
        RT::m_environmentType = row.environment;
        RT::m_developerLogging = row.developerSetting;
        EXPECT_EQ(RT::oneWayComplianceBotDynamicConfigureEnabled(), row.dynamicConfigure) << row.clientType;
        EXPECT_EQ(RT::oneWayComplianceBotSendEnabled(), row.send) << row.clientType;
        EXPECT_EQ(RT::developerLoggingEnabled(), row.developerLogging) << row.environment;
        // Not initialised: still "UNKNOWN" whatever the values.
        EXPECT_EQ(RT::asStringClientType(), QStringLiteral("UNKNOWN"));
        EXPECT_EQ(RT::asStringEnvironmentType(), QStringLiteral("UNKNOWN"));
    }
    RT::m_clientType = savedClient;
    RT::m_environmentType = savedEnvironment;
    RT::m_developerLogging = savedDeveloper;
}

} // namespace
