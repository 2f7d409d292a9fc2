// The switchboard, message and file-transfer services: their workers run
// on threads of their own, log in and out through the service, and are
// gone once the service is destroyed.

#include "files/zivrafiletransferservice.h"
#include "files/zivrafiletransferthread.h"
#include "keys/zivrasession.h"
#include "messaging/messages/zivrainbox.h"
#include "messaging/pipeline/zivramessagecommitthread.h"
#include "messaging/pipeline/zivramessagedownloadthread.h"
#include "messaging/pipeline/zivramessagesendthread.h"
#include "messaging/pipeline/zivramessageservice.h"
#include "messaging/users/zivrauservalidateupdate.h"
#include "support/waitfor.h"
#include "support/logcapture.h"
#include "switchboard/zivraswitchboardservice.h"
#include "switchboard/zivraswitchboardthread.h"

#include <gtest/gtest.h>

#include <QSemaphore>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>

namespace {

using ZivraTest::waitFor;

// Returns once every event queued to the worker before this call has been
// handled on the worker's thread.
void drain(QObject *worker)
{
    QMetaObject::invokeMethod(
        worker, [] {}, Qt::BlockingQueuedConnection);
}

// One row per service: how to build it, log it in and out, read its state
// and find its workers.
struct ServiceCase
{
    const char *name;
    const char *sessionName;
    std::function<QObject *()> make;
    std::function<bool(QObject *)> login;
    std::function<bool(QObject *)> logout;
    std::function<bool(QObject *)> loggedIn;
    std::function<ZivraServiceState(QObject *)> state;
    std::function<QList<QObject *>(QObject *)> workers;
};

ZivraSwitchboardService *swb(QObject *o)
{
    return static_cast<ZivraSwitchboardService *>(o);
}
ZivraMessageService *msg(QObject *o)
{
    return static_cast<ZivraMessageService *>(o);
}
ZivraFileTransferService *ft(QObject *o)
{
    return static_cast<ZivraFileTransferService *>(o);
}

const ServiceCase kCases[] = {
    { "Switchboard", "SwitchboardService", [] { return static_cast<QObject *>(new ZivraSwitchboardService()); },
      [](QObject *o) {
          return swb(o)->login(nullptr, QStringLiteral("sb.example.test"), QStringLiteral("443"), QString(),
                               QStringLiteral("device"), false);
      },
      [](QObject *o) { return swb(o)->logout(1); }, [](QObject *o) { return swb(o)->isLoggedIn(); },
      [](QObject *o) { return swb(o)->state(); }, [](QObject *o) { return QList<QObject *> { swb(o)->worker() }; } },
    { "Message", "MessageService", [] { return static_cast<QObject *>(new ZivraMessageService()); },
      [](QObject *o) { return msg(o)->login(nullptr, false); },
      [](QObject *o) { return msg(o)->logout(nullptr, StatusReasonNormalLogout, false); },
      [](QObject *o) { return msg(o)->isLoggedIn(); }, [](QObject *o) { return msg(o)->state(); },
      [](QObject *o) {
          return QList<QObject *> { msg(o)->sendWorker(), msg(o)->downloadWorker(), msg(o)->commitWorker() };
      } },
    { "FileTransfer", "FileTransferService", [] { return static_cast<QObject *>(new ZivraFileTransferService()); },
      [](QObject *o) {
          return ft(o)->login(QStringLiteral("https://store.example.test"), QString(), QString(), QString(), QString(),
                              1);
      },
      [](QObject *o) { return ft(o)->logout(); },
      [](QObject *o) { return ft(o)->worker() && ft(o)->worker()->threadState() == ThreadLoggedIn; },
      [](QObject *o) { return ft(o)->state(); }, [](QObject *o) { return QList<QObject *> { ft(o)->worker() }; } },
};

class DomainServiceTest : public ::testing::TestWithParam<ServiceCase>
{
};

TEST_P(DomainServiceTest, WorkersRunOnTheirOwnThreadsUntilTheServiceIsDestroyed)
{
    const ServiceCase &c = GetParam();
    QObject *service = c.make();
    EXPECT_EQ(c.state(service), ServiceStarted);

    const QList<QObject *> workers = c.workers(service);
    QList<QPointer<QObject>> guards;
    QList<QThread *> threads;
    for (QObject *worker : workers) {
        ASSERT_NE(worker, nullptr);
        EXPECT_NE(worker->thread(), QThread::currentThread());
        EXPECT_TRUE(worker->thread()->isRunning());
        EXPECT_FALSE(threads.contains(worker->thread())) << "two workers share a thread";
        threads.append(worker->thread());
        guards.append(QPointer<QObject>(worker));
    }

    delete service;
    for (const QPointer<QObject> &guard : guards)
        EXPECT_TRUE(guard.isNull()) << "worker outlived its service";
}

TEST_P(DomainServiceTest, LoginAndLogoutReachTheWorkersAndTheSessionList)
{
    const ServiceCase &c = GetParam();
    std::unique_ptr<QObject> service(c.make());
    const QString sessionName = QString::fromLatin1(c.sessionName);
    EXPECT_FALSE(c.loggedIn(service.get()));

    ASSERT_TRUE(c.login(service.get()));
    ASSERT_TRUE(waitFor([&] { return c.loggedIn(service.get()); }));
    ASSERT_TRUE(waitFor([&] { return c.state(service.get()) == ServiceLoggedIn; }));
    EXPECT_TRUE(ZivraCore::ZivraSession::loggedInServices().contains(sessionName));

    ASSERT_TRUE(c.logout(service.get()));
    ASSERT_TRUE(waitFor([&] { return c.state(service.get()) == ServiceLoggedOut; }));
    EXPECT_FALSE(c.loggedIn(service.get()));
    EXPECT_FALSE(ZivraCore::ZivraSession::loggedInServices().contains(sessionName));
}

TEST_P(DomainServiceTest, LogoutBeforeAnyLoginChangesNothing)
{
    const ServiceCase &c = GetParam();
    std::unique_ptr<QObject> service(c.make());
    c.logout(service.get());
    for (QObject *worker : c.workers(service.get()))
        drain(worker);
    EXPECT_EQ(c.state(service.get()), ServiceStarted);
    EXPECT_FALSE(c.loggedIn(service.get()));
}

TEST_P(DomainServiceTest, SecondLoginReportsNothingNew)
{
    const ServiceCase &c = GetParam();
    ZivraTest::LogCapture log;
    std::unique_ptr<QObject> service(c.make());
    ASSERT_TRUE(c.login(service.get()));
    ASSERT_TRUE(waitFor([&] { return c.state(service.get()) == ServiceLoggedIn; }));
    const qsizetype reports = log.matching(QStringLiteral("THREAD: Logged In.")).size();
    EXPECT_EQ(reports, c.workers(service.get()).size());

    ASSERT_TRUE(c.login(service.get()));
    for (QObject *worker : c.workers(service.get()))
        drain(worker);
    EXPECT_EQ(log.matching(QStringLiteral("THREAD: Logged In.")).size(), reports);
    EXPECT_EQ(c.state(service.get()), ServiceLoggedIn);
    EXPECT_TRUE(c.loggedIn(service.get()));
}

INSTANTIATE_TEST_SUITE_P(Services, DomainServiceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ServiceCase> &info) { return info.param.name; });

TEST(SwitchboardService, ReportsTheWorkersSessionWhileLoggedIn)
{
    ZivraSwitchboardService service;
    EXPECT_FALSE(service.enablePresence(nullptr, SBPresenceActive));
    EXPECT_FALSE(service.setSyncDownloadLimit(10));
    EXPECT_EQ(service.syncState(), AppStateNotAvailable);

    ASSERT_TRUE(service.login(nullptr, QStringLiteral("sb.example.test"), QStringLiteral("443"), QString(),
                              QStringLiteral("device"), false));
    ASSERT_TRUE(waitFor([&] { return service.isLoggedIn(); }));
    EXPECT_EQ(service.sessionHost(), QStringLiteral("sb.example.test"));
    EXPECT_GT(service.sessionLoginTime(), 0);
    EXPECT_TRUE(service.enablePresence(nullptr, SBPresenceActive));
    EXPECT_TRUE(service.triggerNetworkConnectivityDetect());

    ASSERT_TRUE(service.logout(1));
    ASSERT_TRUE(waitFor([&] { return !service.isLoggedIn(); }));
    EXPECT_TRUE(service.sessionHost().isEmpty());
}

TEST(SwitchboardService, ReceivedMessagesArePendingNotification)
{
    ZivraSwitchboardService service;
    ZivraCore::ZivraInbox inbox(nullptr, nullptr);
    EXPECT_FALSE(inbox.pendingNotification());
    service.worker()->markReceived(&inbox);
    EXPECT_TRUE(inbox.pendingNotification());
    service.worker()->markReceived(nullptr);
}

struct GapCase
{
    long long first;
    long long nextExpected;
    const char *line; // empty: nothing is failed
};

class SwitchboardGapTest : public ::testing::TestWithParam<GapCase>
{
};

TEST_P(SwitchboardGapTest, HandsMissingConfirmationsToTheDatabase)
{
    ZivraSwitchboardService service;
    ZivraTest::LogCapture log;
    service.worker()->failLostMessages(nullptr, GetParam().first, GetParam().nextExpected, false);
    const QStringList lines = log.matching(QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start)"));
    if (QByteArray(GetParam().line).isEmpty()) {
        EXPECT_TRUE(lines.isEmpty());
    } else {
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().endsWith(QString::fromLatin1(GetParam().line))) << lines.first().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, SwitchboardGapTest,
    ::testing::Values(GapCase { 10, 13, "beginGapMSN = 10, endGapMSN = 12, nextExpectedClientMSN = 13" },
                      GapCase { 5, 6, "beginGapMSN = 5, endGapMSN = 5, nextExpectedClientMSN = 6" },
                      GapCase { 7, 7, "" }, GapCase { 9, 3, "" }),
    [](const ::testing::TestParamInfo<GapCase> &info) {
        return "From" + std::to_string(info.param.first) + "To" + std::to_string(info.param.nextExpected);
    });

TEST(FileTransferService, RefusesTransfersWhileLoggedOut)
{
    ZivraFileTransferService service;
    const ZivraCore::FileInfo info;
    EXPECT_FALSE(service.scheduleUpload(nullptr, nullptr, QStringLiteral("/tmp/x"), info, 1));
    EXPECT_FALSE(service.scheduleDownloadByteArray(nullptr, QStringLiteral("id"), QStringLiteral("n"), {}, 1));
    EXPECT_TRUE(service.command(ZivraFileTransferService::CommandRemoveContent, QStringLiteral("id")));

    ASSERT_TRUE(
        service.login(QStringLiteral("https://store.example.test"), QString(), QString(), QString(), QString(), 1));
    ASSERT_TRUE(waitFor([&] { return service.kelmUrl() == QStringLiteral("https://store.example.test"); }));
    EXPECT_TRUE(service.scheduleDownloadByteArray(nullptr, QStringLiteral("id"), QStringLiteral("n"), {}, 1));

    ASSERT_TRUE(service.logout());
    ASSERT_TRUE(waitFor([&] { return service.kelmUrl().isEmpty(); }));
    EXPECT_FALSE(service.scheduleUploadByteArray(nullptr, {}, QStringLiteral("n"), {}, 1, QString()));
}

TEST(MessageService, LoggedOutServiceCompletesRefusedRequestsAsFailed)
{
    ZivraMessageService service;
    auto *context = new ZivraUserValidateUpdate(nullptr, {}, false, false, 7);
    bool completed = false;
    QObject::connect(context, &ZivraUserValidateUpdate::signalRequestCompleted,
                     [&](ZivraUserValidateUpdate *done) { completed = (done == context); });

    EXPECT_FALSE(service.makeRequestLegacy(context, false));
    EXPECT_TRUE(completed);
    EXPECT_EQ(context->m_apiCode, -100);
    EXPECT_EQ(context->m_errorText, QStringLiteral("Request could not be completed, message service is logged out."));
    delete context;

    EXPECT_FALSE(service.send(nullptr, false));
    EXPECT_FALSE(service.makeRequestMls(nullptr, false));
}

TEST(MessageService, PendingDownloadsFollowTheirMessages)
{
    ZivraMessageService service;
    auto *kept = new ZivraCore::ZivraInbox(nullptr, nullptr);
    auto *dropped = new ZivraCore::ZivraInbox(nullptr, nullptr);

    EXPECT_EQ(service.scheduleDownload(nullptr, {}, AppStateOnNormal), 0);
    EXPECT_EQ(service.scheduleDownload(nullptr, { kept, dropped }, AppStateOnNormal), 2);
    EXPECT_EQ(service.pendingDownloadCount(), 2);
    delete dropped;
    EXPECT_EQ(service.pendingDownloadCount(), 1);
    delete kept;
}

TEST(MessageService, LogoutWithReasonTwoShowsUnknownAtOnce)
{
    ZivraMessageService service;
    ASSERT_TRUE(service.login(nullptr, false));
    ASSERT_TRUE(waitFor([&] { return service.state() == ServiceLoggedIn; }));
    EXPECT_FALSE(service.isClientSynced());

    // Hold every worker so none can report its logout before the check.
    QSemaphore gate;
    for (QObject *worker : { static_cast<QObject *>(service.sendWorker()), static_cast<QObject *>(service.downloadWorker()),
                             static_cast<QObject *>(service.commitWorker()) })
        QMetaObject::invokeMethod(worker, [&gate]() { gate.acquire(); }, Qt::QueuedConnection);

    ASSERT_TRUE(service.logout(nullptr, StatusReasonUnknownFirst, false));
    EXPECT_EQ(service.state(), ServiceUnknown);
    gate.release(3);
    ASSERT_TRUE(waitFor([&] { return service.state() == ServiceLoggedOut; }));
}

TEST(MessageService, MlsOnlyLogoutsLeaveTheClassicWorkersLoggedIn)
{
    const ZivraStatusReason reasons[] = { StatusReasonMlsHardReset, StatusReasonMlsSoftReset, StatusReasonMlsSuspend };
    ZivraMessageService service;
    ASSERT_TRUE(service.login(nullptr, false));
    ASSERT_TRUE(waitFor([&] { return service.isLoggedIn(); }));

    for (ZivraStatusReason reason : reasons) {
        ASSERT_TRUE(service.logout(nullptr, reason, true));
        drain(service.sendWorker());
        drain(service.downloadWorker());
        drain(service.commitWorker());
        EXPECT_TRUE(service.isLoggedIn()) << "reason " << reason;
        EXPECT_EQ(service.state(), ServiceLoggedIn) << "reason " << reason;
    }
}

} // namespace
