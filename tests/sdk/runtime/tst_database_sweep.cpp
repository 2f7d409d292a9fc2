// The database worker's periodic work, which needs the policy of an
// initialised runtime: the sweep of orphaned attachment files, and the
// application clock's tick that drives it.

#include "tst_database_support.h"

#include "environment/environmentmgr.h"
#include "environment/zivralogger.h"
#include "keys/zivraappcontext.h"
#include "libs/ZivraProto/messages/MessageBody.pb.h"
#include "runtime/zivraappclock.h"
#include "runtime/zivraruntime.h"

#include <QFile>
#include <QPointer>

using namespace ZivraServiceTest;
using ZivraCore::ZivraRuntime;

namespace {

std::atomic<quint32> s_fakeSeconds { 100 };

ZivraAppClockWorker::Reading fakeClock()
{
    ZivraAppClockWorker::Reading r;
    r.seconds = s_fakeSeconds.load();
    return r;
}

class DatabaseSweepTest : public DatabaseServiceFixture
{
public:
    static void SetUpTestSuite()
    {
        s_data = new QTemporaryDir;
        ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
        ZivraRuntime::m_environmentType = ZivraRuntime::ZIVRA_ENV_ALPHA;
        ZivraRuntime::m_runtimeSettingMask = 0;
        ZivraRuntime::m_dataLocation = true;
        ZivraRuntime::m_dataLocationPath = s_data->path();
        ZivraRuntime::init(1, QStringLiteral("ZivraOrg"), QStringLiteral("ZivraSweepTest"),
                           QStringLiteral("https://api.invalid/117/src"), QStringLiteral("https://dir.invalid"),
                           QString(), QStringLiteral("https://lookup.invalid"), ZivraRuntime::ZIVRA_ENV_ALPHA,
                           ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, QString(), true);
    }
    static void TearDownTestSuite()
    {
        ZivraAppClock::stopManager();
        ZivraRuntime::shutdown();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        delete s_data;
        s_data = nullptr;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZivraRuntime::m_initialized);
        ASSERT_FALSE(ZivraRuntime::getEnvironmentMgr().isNull());
        DatabaseServiceFixture::SetUp();
        ZivraRuntime::getEnvironmentMgr()->setEnableCleanAttachments(true);
        ZivraLogger::m_isProduction = false;
        ZivraLogger::m_loggingEmulateProduction = false;
        QDir attachments = *ZivraAppContext::getAttachmentsDir();
        for (const QString &name : attachments.entryList(QDir::Files))
            attachments.remove(name);
    }
    void TearDown() override
    {
        ZivraLogger::m_isProduction = false;
        DatabaseServiceFixture::TearDown();
    }

    static QString attachment(const QString &name)
    {
        return ZivraAppContext::getAttachmentsDir()->absoluteFilePath(name);
    }
    static void makeAttachment(const QString &name)
    {
        QFile file(attachment(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("attachment bytes");
    }
    static void addFileMessage(const QString &guid)
    {
        MessageBody body;
        body.mutable_file()->mutable_filemetadata()->set_guid(guid.toStdString());
        const std::string bytes = body.SerializePartialAsString();
        exec(QStringLiteral("INSERT INTO Zivra_Message (msgID, type, state, bodyData) VALUES (?, 6000, 1, ?)"),
             { QStringLiteral("file-") + guid, QByteArray(bytes.data(), qsizetype(bytes.size())) });
    }
    void tick(long now = 1700000000)
    {
        QMetaObject::invokeMethod(m_service->worker(), "slotProcessExpirations", Qt::QueuedConnection,
                                  Q_ARG(long, now));
        drain(m_service->worker());
    }
    int checkingLines() const { return countLine(m_log, "Info", "Checking for unused message attachments:"); }

    static QTemporaryDir *s_data;
};

QTemporaryDir *DatabaseSweepTest::s_data = nullptr;

} // namespace

TEST_F(DatabaseSweepTest, RemovesOnlyFilesNoMessageRefersTo)
{
    addFileMessage(QStringLiteral("kept-guid"));
    makeAttachment(QStringLiteral("kept-guid"));
    makeAttachment(QStringLiteral("orphan"));
    makeAttachment(QStringLiteral("upload_tmp"));
    login();
    tick();

    EXPECT_EQ(checkingLines(), 1);
    EXPECT_EQ(countLine(m_log, "Info", "There are 2 attachment files"), 1);
    EXPECT_TRUE(QFile::exists(attachment(QStringLiteral("kept-guid"))));
    EXPECT_TRUE(QFile::exists(attachment(QStringLiteral("upload_tmp"))));
    EXPECT_FALSE(QFile::exists(attachment(QStringLiteral("orphan"))));
    EXPECT_EQ(countLine(m_log, "Info", "Removed attachment with which has no associated message: orphan"), 1);
}

TEST_F(DatabaseSweepTest, SweepsAtMostOnceInTenMinutes)
{
    makeAttachment(QStringLiteral("first"));
    login();
    tick();
    EXPECT_FALSE(QFile::exists(attachment(QStringLiteral("first"))));
    makeAttachment(QStringLiteral("second"));
    tick();
    EXPECT_EQ(checkingLines(), 1);
    EXPECT_TRUE(QFile::exists(attachment(QStringLiteral("second"))));
}

TEST_F(DatabaseSweepTest, OnlyTemporaryFilesLogTheCheckAndNothingElse)
{
    makeAttachment(QStringLiteral("a_tmp"));
    login();
    tick();
    EXPECT_EQ(checkingLines(), 1);
    EXPECT_TRUE(m_log.matching(QStringLiteral("attachment files")).isEmpty());
    EXPECT_TRUE(m_log.matching(QStringLiteral("associated message")).isEmpty());
    EXPECT_TRUE(QFile::exists(attachment(QStringLiteral("a_tmp"))));
}

TEST_F(DatabaseSweepTest, ProductionLogsHideTheFileName)
{
    makeAttachment(QStringLiteral("secret-name"));
    ZivraLogger::m_isProduction = true;
    login();
    tick();
    EXPECT_EQ(countLine(m_log, "Info", "Removed attachment with which has no associated message: <redacted>"), 1);
    EXPECT_TRUE(m_log.matching(QStringLiteral("secret-name")).isEmpty());
}

struct NoSweepCase
{
    const char *name;
    bool policy;
    bool loggedIn;
};

class DatabaseNoSweepTest : public DatabaseSweepTest, public ::testing::WithParamInterface<NoSweepCase>
{
};

TEST_P(DatabaseNoSweepTest, LeavesTheFolderAlone)
{
    ZivraRuntime::getEnvironmentMgr()->setEnableCleanAttachments(GetParam().policy);
    makeAttachment(QStringLiteral("orphan"));
    if (GetParam().loggedIn)
        login();
    tick();
    EXPECT_EQ(checkingLines(), 0);
    EXPECT_TRUE(QFile::exists(attachment(QStringLiteral("orphan"))));
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseNoSweepTest,
                         ::testing::Values(NoSweepCase { "PolicyOff", false, true },
                                           NoSweepCase { "LoggedOut", true, false }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DatabaseSweepTest, TheClockTickDrivesTheRuntimesDatabaseWorker)
{
    ZivraDatabaseService *runtimeDb = ZivraRuntime::dbSvc();
    ASSERT_NE(runtimeDb, nullptr);
    runtimeDb->login();
    drain(runtimeDb->worker());
    makeAttachment(QStringLiteral("orphan"));

    ZivraAppClockWorker::setClockReader(&fakeClock);
    ZivraAppClock::startManager(1700000000, 1, 5);
    EXPECT_TRUE(m_log.matching(QStringLiteral("Cannot connect to database service")).isEmpty());
    EXPECT_TRUE(waitFor([] { return !QFile::exists(attachment(QStringLiteral("orphan"))); }));
    EXPECT_EQ(checkingLines(), 1);

    ZivraAppClock::stopManager();
    ZivraAppClockWorker::setClockReader(nullptr);
    runtimeDb->logout();
    drain(runtimeDb->worker());
}
