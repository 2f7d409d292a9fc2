// The runtime's whole life in one process: init, the creation of every
// service and manager in its fixed order, their threads, a login and logout
// with a session, the forwarding calls at work, and a shut-down that leaves
// no object and no thread behind. The edition variants run in processes of
// their own through the helper program.

#include "runtime/zivraruntime.h"

#include "calls/zivraaudiovideocontrolmgr.h"
#include "environment/environmentmgr.h"
#include "environment/regionmgr.h"
#include "environment/zivrametricservice.h"
#include "files/zivrafiletransferservice.h"
#include "keys/zivrasession.h"
#include "linkpreview/zivralinkpreviewmgr.h"
#include "messaging/convos/zivraconvo.h"
#include "messaging/extras/zivraeditmgr.h"
#include "messaging/extras/zivraguardmgr.h"
#include "messaging/extras/zivrakeyverificationmgr.h"
#include "messaging/extras/zivralocationmgr.h"
#include "messaging/extras/zivrareadreceiptmgr.h"
#include "messaging/extras/zivratypingindicatormgr.h"
#include "messaging/messages/zivraonetoonemgr.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/pipeline/zivramsgsubscribermgr.h"
#include "messaging/pipeline/zivrasendcontext.h"
#include "messaging/rooms/zivrasecureroommgr.h"
#include "messaging/users/zivrauserstatusrefreshmgr.h"
#include "metrics/zivraclientmetricsmgr.h"
#include "onboarding/zivradeeplinkhandler.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivradatabasethread.h"
#include "runtime/zivradirsearchservice.h"
#include "runtime/zivradirsearchthread.h"
#include "runtime/zivranotificationmgr.h"
#include "runtime/zivrashredderservice.h"
#include "runtime/zivrashredderthread.h"
#include "runtime/zivrataskservice.h"
#include "runtime/zivrataskthread.h"
#include "settings/zivranetworkservers.h"
#include "settings/zivrasettings.h"
#include "switchboard/zivraswitchboardservice.h"
#include "tunnel/zivraproxymgr.h"

#include "runtimetestenv.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ostream>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <QtCore/private/qhooks_p.h>

#include <functional>
#include <vector>

using ZivraCore::ZivraRuntime;

namespace {

// Every QObject constructed while recording, in construction order.
QMutex s_createdMutex;
std::vector<QObject *> s_created;
bool s_recording = false;
QHooks::AddQObjectCallback s_previousAddHook = nullptr;

void recordCreated(QObject *object)
{
    {
        QMutexLocker locker(&s_createdMutex);
        if (s_recording)
            s_created.push_back(object);
    }
    if (s_previousAddHook)
        s_previousAddHook(object);
}

void startRecording()
{
    s_previousAddHook = reinterpret_cast<QHooks::AddQObjectCallback>(qtHookData[QHooks::AddQObject]);
    qtHookData[QHooks::AddQObject] = reinterpret_cast<quintptr>(&recordCreated);
    QMutexLocker locker(&s_createdMutex);
    s_created.clear();
    s_recording = true;
}

void stopRecording()
{
    QMutexLocker locker(&s_createdMutex);
    s_recording = false;
    qtHookData[QHooks::AddQObject] = reinterpret_cast<quintptr>(s_previousAddHook);
}

// Position of the latest construction at this address (addresses of objects
// deleted in between may be reused), -1 when never seen.
int creationIndex(const QObject *object)
{
    QMutexLocker locker(&s_createdMutex);
    for (size_t i = s_created.size(); i-- > 0;) {
        if (s_created[i] == object)
            return int(i);
    }
    return -1;
}

// Names of this process's threads as the system shows them (15 characters
// at most: Qt names a thread after its QThread's object name).
QStringList osThreadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return names;
}

QStringList zivraThreads()
{
    return osThreadNames().filter(QRegularExpression(QStringLiteral("^Zivra")));
}

// Runs the event loop until `done` holds; bounded only so a fault cannot
// hang the test.
bool processUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(120000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

void drainDeletions()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Created
{
    const char *name;
    QPointer<QObject> object;
};

TEST(RuntimeLife, StartUpRunAndShutDown)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ZivraTest::LogCapture log;
    const QStringList threadsBefore = zivraThreads();
    EXPECT_TRUE(threadsBefore.isEmpty()) << threadsBefore.join(QLatin1Char(',')).toStdString();

    // What the facade and the command line leave before init.
    ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
    ZivraRuntime::m_environmentType = ZivraRuntime::ZIVRA_ENV_ALPHA;
    ZivraRuntime::m_runtimeSettingMask = 0;
    ZivraRuntime::m_dataLocation = true;
    ZivraRuntime::m_dataLocationPath = data.path();

    // -- init: the runtime object, no services yet.
    ZivraRuntime::init(1, QStringLiteral("ZivraOrg"), QStringLiteral("ZivraTest"),
                       QStringLiteral("https://api.invalid/117/src"), QStringLiteral("https://dir.invalid"),
                       QStringLiteral("zivratest"), QStringLiteral("https://lookup.invalid"),
                       ZivraRuntime::ZIVRA_ENV_ALPHA, ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, QString(), false);
    ASSERT_TRUE(ZivraRuntime::m_initialized);
    EXPECT_EQ(ZivraRuntime::asStringClientType(), QStringLiteral("PROFESSIONAL"));
    EXPECT_EQ(ZivraRuntime::asStringEnvironmentType(), QStringLiteral("ALPHA"));
    EXPECT_EQ(ZivraRuntime::m_clientDBPath, data.path() + QStringLiteral("/Zivra/ZivraTest"));
    EXPECT_NE(ZivraRuntime::networkServers(), nullptr);
    EXPECT_EQ(ZivraRuntime::taskSvc(), nullptr);
    EXPECT_FALSE(ZivraRuntime::taskSvcLogin()) << "no task service before initServices";
    EXPECT_TRUE(ZivraRuntime::processMetrics().isEmpty());
    // The password never reaches the log.
    EXPECT_EQ(log.matching(QStringLiteral("PROXY KEYCHAIN SETTINGS: (")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("<redacted>)")));

    // A second init changes nothing.
    ZivraRuntime::init(2, QStringLiteral("Other"), QStringLiteral("Other"), QStringLiteral("https://x.invalid"),
                       QString(), QString(), QString(), ZivraRuntime::ZIVRA_ENV_BETA,
                       ZivraRuntime::ZIVRA_CLIENT_ENTERPRISE, QStringLiteral("/nowhere"), true);
    EXPECT_EQ(ZivraRuntime::m_appName, QStringLiteral("ZivraTest"));
    EXPECT_EQ(ZivraRuntime::m_baseURL, QStringLiteral("https://api.invalid/117/src"));
    EXPECT_EQ(ZivraRuntime::m_clientType, ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL);
    EXPECT_EQ(ZivraRuntime::taskSvc(), nullptr) << "the second init must not create services";
    EXPECT_EQ(log.matching(QStringLiteral("PROXY KEYCHAIN SETTINGS: (")).size(), 1);

    ZivraRuntime::get()->m_platformName = QStringLiteral("linux");
    ZivraRuntime::get()->m_platformVersion = QStringLiteral("6.76.7-1");

    // -- initServices, watching every construction.
    startRecording();
    ZivraRuntime::initServices();
    stopRecording();

    const std::vector<Created> order = {
        { "environment manager", ZivraRuntime::getEnvironmentMgr().data() },
        { "switchboard service", ZivraRuntime::swbSvc() },
        { "task service", ZivraRuntime::taskSvc() },
        { "message service", ZivraRuntime::msgSvc() },
        { "shredder service", ZivraRuntime::shredderSvc() },
        { "file-transfer service", ZivraRuntime::ftSvc() },
        { "directory search service", ZivraRuntime::dsSvc() },
        { "database service", ZivraRuntime::dbSvc() },
        { "guard manager", ZivraRuntime::guardMgr() },
        { "region manager", ZivraRuntime::getRegionMgr() },
        { "room manager", ZivraRuntime::getRoomMgr() },
        { "one-to-one manager", ZivraRuntime::getConvoMgr() },
        { "key verification manager", ZivraRuntime::getKeyVerifyMgr() },
        { "location manager", ZivraRuntime::getLocationMgr() },
        { "typing-indicator manager", ZivraRuntime::getTypingIndicatorMgr() },
        { "edit manager", ZivraRuntime::getEditMgr() },
        { "read-receipt manager", ZivraRuntime::getReadReceiptMgr() },
        { "metrics service", ZivraRuntime::metricSvc() },
        { "client metrics manager", ZivraRuntime::getMetricsMgr() },
        { "audio/video control manager", ZivraRuntime::getAudioVideoCtlMgr() },
        { "user status refresh manager", ZivraRuntime::getUserStatusMgr() },
        { "link preview manager", ZivraRuntime::getLinkPreviewMgr() },
        { "open-access vendor", ZivraRuntime::getHoxaProxyMgr() },
        { "deep-link handler", ZivraRuntime::deepLinkHandler() },
        { "notification manager", ZivraRuntime::getNotificationMgr() },
    };
    int previous = -1;
    for (const Created &created : order) {
        ASSERT_FALSE(created.object.isNull()) << created.name << " was not created";
        const int index = creationIndex(created.object.data());
        EXPECT_GT(index, previous) << created.name << " out of order";
        previous = index;
    }
    EXPECT_FALSE(ZivraRuntime::processMetrics().isEmpty());

    // A second initServices keeps the services that run.
    ZivraRuntime::initServices();
    EXPECT_EQ(ZivraRuntime::taskSvc(), order[2].object.data());
    EXPECT_EQ(log.matching(QStringLiteral("TASK SERVICE: Started.")).size(), 1);

    // The services' own start lines, in the same order.
    const QStringList startLines = { "SWITCHBOARD SERVICE: Started.",   "TASK SERVICE: Started.",
                                     "MESSAGE SERVICE: Started.",       "SHREDDER SERVICE: Started.",
                                     "FILE TRANSFER SERVICE: Started.", "DIRECTORY SEARCH SERVICE: Started.",
                                     "DATABASE SERVICE: Started.",      "SECURE ROOM MANAGER: Started.",
                                     "ONE-TO-ONE MANAGER: Started.",    "KEY VERIFICATION MANAGER: Started.",
                                     "LOCATION MANAGER: Started.",      "EDIT MANAGER: Started.",
                                     "METRICS SERVICE: Started.",       "URL DEEP LINK HANDLER: allocated" };
    const QStringList lines = log.lines();
    qsizetype lastLine = -1;
    for (const QString &startLine : startLines) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(startLine)) {
                at = i;
                break;
            }
        }
        EXPECT_GT(at, lastLine) << startLine.toStdString();
        lastLine = at;
    }

    // -- Worker threads run.
    struct Worker
    {
        const char *name;
        QPointer<QObject> worker;
    };
    const std::vector<Worker> workers = {
        { "task", ZivraRuntime::taskSvc()->worker() },
        { "database", ZivraRuntime::dbSvc()->worker() },
        { "directory search", ZivraRuntime::dsSvc()->worker() },
        { "shredder", ZivraRuntime::shredderSvcThread() },
    };
    std::vector<QPointer<QThread>> workerThreads;
    for (const Worker &worker : workers) {
        ASSERT_FALSE(worker.worker.isNull()) << worker.name;
        QThread *thread = worker.worker->thread();
        ASSERT_NE(thread, QThread::currentThread()) << worker.name << " runs on a thread of its own";
        EXPECT_TRUE(processUntil([thread] { return thread->isRunning(); })) << worker.name;
        workerThreads.emplace_back(thread);
    }
    // A started thread names itself a moment after it runs.
    const char *const names[] = { "ZivraTaskThread", "ZivraDatabaseTh", "ZivraDirSearchT", "ZivraShredderTh" };
    processUntil([&names] {
        const QStringList now = zivraThreads();
        return std::all_of(std::begin(names), std::end(names),
                           [&now](const char *name) { return now.contains(QLatin1String(name)); });
    });
    const QStringList running = zivraThreads();
    for (const char *expected : names)
        EXPECT_TRUE(running.contains(QLatin1String(expected))) << expected << " in " << running.join(',').toStdString();

    // -- Login and logout of the framed services with a session.
    ZivraCore::ZivraSession session(QStringLiteral("tester"));
    session.activate();
    ZivraRuntime::setSession(&session);
    EXPECT_EQ(ZivraRuntime::getEnvironmentMgr()->session(), &session);

    const QStringList framed = { "TaskService", "DatabaseService", "DirectorySearchService" };
    EXPECT_TRUE(ZivraRuntime::taskSvcLogin());
    EXPECT_TRUE(ZivraRuntime::dbSvcLogin());
    EXPECT_TRUE(ZivraRuntime::dsSvcLogin());
    EXPECT_TRUE(processUntil([&] {
        const QSet<QString> in = ZivraCore::ZivraSession::loggedInServices();
        return in.contains(QStringLiteral("TaskService")) && in.contains(QStringLiteral("DatabaseService"))
            && in.contains(QStringLiteral("DirectorySearchService"));
    }));
    EXPECT_TRUE(ZivraRuntime::taskSvcIsLoggedIn());
    for (const QString &name : framed)
        EXPECT_EQ(log.matching(QStringLiteral("SESSION SERVICE LOGIN: ") + name).size(), 1) << name.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("TASK THREAD: Logged In.")));

    EXPECT_TRUE(ZivraRuntime::taskSvcLogout());
    EXPECT_TRUE(ZivraRuntime::dbSvcLogout());
    EXPECT_TRUE(ZivraRuntime::dsSvcLogout());
    EXPECT_TRUE(processUntil([&] {
        const QSet<QString> in = ZivraCore::ZivraSession::loggedInServices();
        return !in.contains(QStringLiteral("TaskService")) && !in.contains(QStringLiteral("DatabaseService"))
            && !in.contains(QStringLiteral("DirectorySearchService"));
    }));
    EXPECT_FALSE(ZivraRuntime::taskSvcIsLoggedIn());
    EXPECT_TRUE(log.contains(QStringLiteral("TASK THREAD: Logged Out.")));

    // -- Forwarding calls reach the services now.
    EXPECT_TRUE(ZivraRuntime::shredderSvcSpeed(20));
    EXPECT_TRUE(ZivraRuntime::taskSvcResetNetwork());
    EXPECT_TRUE(ZivraRuntime::metricSvcLogin());

    // Message routing: an MLS context goes to the MLS path while MLS is on;
    // that path refuses (no MLS handler is logged in) and the context's
    // request type has been taken from its queue first. TDF tags come from
    // the conversation.
    {
        QSharedPointer<EnvironmentMgr> environment = ZivraRuntime::getEnvironmentMgr();
        environment->setMlsServiceEnabled(EnvironmentMgr::MlsServiceOn);
        environment->setTdfEnabled(true);
        ZivraCore::ZivraConvo convo(nullptr, QStringLiteral("vg-route"));
        convo.setTdfTags(QJsonArray { QStringLiteral("SECRET") });
        auto *context = new ZivraSendContext(nullptr, &convo, {}, 0);
        context->m_isMLS = true;
        context->m_followUpTypes.clear();
        context->m_followUpTypes.enqueue(ZivraRequestContext::RequestType(1));
        EXPECT_FALSE(ZivraRuntime::msgSvcSend(context, true));
        EXPECT_EQ(int(context->m_requestType), 1);
        EXPECT_TRUE(context->m_followUpTypes.isEmpty());
        EXPECT_EQ(context->m_tdfTags, QJsonArray { QStringLiteral("SECRET") });
        environment->setTdfEnabled(false);
        environment->setMlsServiceEnabled(EnvironmentMgr::MlsServiceOffSoftReset);
        drainDeletions(); // the refused context was handed to deleteLater
    }

    // -- Shut-down: every object goes, every thread stops.
    std::vector<QPointer<QObject>> everything;
    for (const Created &created : order)
        everything.emplace_back(created.object);
    QWeakPointer<EnvironmentMgr> environment = ZivraRuntime::getEnvironmentMgr().toWeakRef();

    EXPECT_GT(ZivraRuntime::m_subMgr.count(), 0);

    ZivraRuntime::shutdown();
    EXPECT_FALSE(ZivraRuntime::m_initialized);
    EXPECT_EQ(ZivraRuntime::m_subMgr.count(), 0) << "no message is offered to a manager on its way out";
    EXPECT_EQ(ZivraRuntime::asStringClientType(), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(ZivraRuntime::asStringEnvironmentType(), QStringLiteral("UNKNOWN"));
    EXPECT_FALSE(ZivraRuntime::taskSvcLogin());
    EXPECT_EQ(ZivraRuntime::taskSvc(), nullptr);
    EXPECT_EQ(ZivraRuntime::getNotificationMgr(), nullptr);
    EXPECT_EQ(ZivraRuntime::getReadReceiptMgr(), nullptr);
    EXPECT_EQ(ZivraRuntime::getUserStatusMgr(), nullptr);
    EXPECT_TRUE(ZivraRuntime::processMetrics().isEmpty());
    EXPECT_TRUE(ZivraRuntime::getEnvironmentMgr().isNull());
    EXPECT_NE(ZivraRuntime::networkServers(), nullptr) << "kept until the process ends";
    {
        // Without an environment manager a send is refused untouched.
        ZivraSendContext context(nullptr, nullptr, {}, 0);
        context.m_isMLS = true;
        const auto queue = context.m_followUpTypes;
        EXPECT_FALSE(ZivraRuntime::msgSvcSend(&context, false));
        EXPECT_EQ(context.m_followUpTypes, queue);
    }

    // A second shut-down clears nothing more.
    ZivraRuntime::shutdown();
    EXPECT_FALSE(ZivraRuntime::m_initialized);

    drainDeletions();
    for (size_t i = 0; i < everything.size(); ++i)
        EXPECT_TRUE(everything[i].isNull()) << order[i].name << " still exists after shut-down";
    EXPECT_TRUE(environment.isNull());
    for (size_t i = 0; i < workerThreads.size(); ++i)
        EXPECT_TRUE(workerThreads[i].isNull()) << workers[i].name << " thread object remains";
    EXPECT_TRUE(processUntil([] { return zivraThreads().isEmpty(); })) << zivraThreads().join(',').toStdString();
    for (const char *line : { "TASK SERVICE: Shutdown.", "DATABASE SERVICE: Shutdown.",
                              "DIRECTORY SEARCH  SERVICE: Shutdown.", "SHREDDER SERVICE: Shutdown." })
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
}

// ---------------------------------------------------------------------------
// Edition variants and first-run clean-up, each in a process of its own.

struct EditionCase
{
    const char *name;
    QStringList cliArgs;
    QStringList present;
    QStringList absent;
};

void PrintTo(const EditionCase &c, std::ostream *os)
{
    *os << c.name;
}

class RuntimeEditions : public ::testing::TestWithParam<EditionCase>
{
};

const QStringList kAlways = { "environmentMgr", "swbSvc",         "taskSvc",      "msgSvc",
                              "shredderSvc",    "ftSvc",          "dsSvc",        "dbSvc",
                              "guardMgr",       "regionMgr",      "roomMgr",      "convoMgr",
                              "keyVerifyMgr",   "locationMgr",    "editMgr",      "audioVideoCtlMgr",
                              "userStatusMgr",  "linkPreviewMgr", "hoxaProxyMgr", "notificationMgr" };

TEST_P(RuntimeEditions, CreatesWhatTheEditionAllows)
{
    const EditionCase &c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QStringList args = c.cliArgs;
    args << QStringLiteral("-datalocation") << home.path();
    const ZivraTest::CliResult r = ZivraTest::runRuntimeCli(QStringLiteral(ZIVRA_RUNTIME_CLI), args, home.path());
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(r.printed(QStringLiteral("SHUTDOWN"))) << r.out.toStdString() << r.err.toStdString();
    for (const QString &name : kAlways + c.present)
        EXPECT_EQ(r.value(QStringLiteral("has.") + name), QStringLiteral("1")) << name.toStdString();
    for (const QString &name : c.absent)
        EXPECT_EQ(r.value(QStringLiteral("has.") + name), QStringLiteral("0")) << name.toStdString();
}

const EditionCase kEditionCases[] = {
    { "full",
      { "startup", "--scheme", "zivratest", "--" },
      { "typingIndicatorMgr", "readReceiptMgr", "metricSvc", "metricsMgr", "deepLinkHandler" },
      {} },
    { "bot_client",
      { "startup", "--mask", "0x01", "--" },
      {},
      { "typingIndicatorMgr", "readReceiptMgr", "metricSvc", "metricsMgr", "deepLinkHandler" } },
    { "bot_client_in_isolated_region",
      { "startup", "--mask", "0x21", "--" },
      {},
      { "typingIndicatorMgr", "readReceiptMgr", "metricSvc", "metricsMgr" } },
    { "isolated_region_by_client_type",
      { "startup", "--", "-clientType", "zivraGovKRU" },
      { "typingIndicatorMgr", "readReceiptMgr" },
      { "metricSvc", "metricsMgr" } },
    { "government_region",
      { "startup", "--", "-clientType", "zivraGov" },
      { "typingIndicatorMgr", "readReceiptMgr", "metricSvc", "metricsMgr" },
      {} },
};

INSTANTIATE_TEST_SUITE_P(Runtime, RuntimeEditions, ::testing::ValuesIn(kEditionCases),
                         [](const ::testing::TestParamInfo<EditionCase> &info) {
                             return std::string(info.param.name);
                         });

// Without a user who ever signed in, the server list and the proxy switch of
// an earlier installation are dropped; with one they stay.
TEST(RuntimeFirstRun, ClearsServersAndProxyOnlyBeforeTheFirstSignIn)
{
    const bool signedInBefore[] = { false, true };
    for (bool signedIn : signedInBefore) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString folder = home.path() + QStringLiteral("/Zivra/ZivraTest");
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QSettings servers(folder + QStringLiteral("/servers"), QSettings::NativeFormat);
            servers.setValue(QStringLiteral("staleServer"), QStringLiteral("https://old.invalid"));
            QSettings settings(folder + QStringLiteral("/settings"), QSettings::NativeFormat);
            settings.setValue(QStringLiteral("enableProxy"), true);
            if (signedIn)
                settings.setValue(QStringLiteral("last_successful_user"), QStringLiteral("alice"));
        }
        const ZivraTest::CliResult r = ZivraTest::runRuntimeCli(
            QStringLiteral(ZIVRA_RUNTIME_CLI), { "startup", "--", "-datalocation", home.path() }, home.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_TRUE(r.printed(QStringLiteral("SHUTDOWN"))) << r.err.toStdString();
        EXPECT_EQ(r.value(QStringLiteral("serverKeys")).contains(QStringLiteral("staleServer")), signedIn)
            << r.value(QStringLiteral("serverKeys")).toStdString();
        EXPECT_EQ(r.value(QStringLiteral("enableProxyRaw")),
                  signedIn ? QStringLiteral("true") : QStringLiteral("false"));
    }
}

} // namespace
