// The adapter's connections on real SQLCipher files: one per thread keyed
// from the key cache, refusals, closing, nocrypt mode, the corruption check
// reaching the database service, and no key in any log line.

#include "db/zivradbadapter.h"
#include "environment/zivralogger.h"
#include "keys/zivraappcontext.h"
#include "runtime/zivradatabaseservice.h"
#include "runtime/zivraruntime.h"
#include "support/accountdatabase.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using ZivraTest::databaseKey;
using ZivraTest::openAccountDatabase;
using ZivraTest::seedAccountDatabase;

namespace {

const QString kGetFailed =
    QStringLiteral("DATABASE CONNECT GET: failed, primary connection has not yet been opened via initializeDB().");

// Runs `work` on a thread of its own, named `name`, and waits for it.
void onThread(const QString &name, const std::function<void()> &work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setObjectName(name);
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(60000)));
}

int count(const QString &sql)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    if (!query.exec(sql) || !query.next())
        return -1;
    return query.value(0).toInt();
}

class EndToEndDatabaseConnections : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZivraDBAdapter::closeAllConnections();
        ZivraAppContext::initialize(m_dir.path());
        ZivraDBAdapter::m_encryptedDB = true;
        ZivraLogger::m_isProduction = false;
        ZivraLogger::m_loggingEmulateProduction = false;
        ASSERT_TRUE(ZivraDBAdapter::setDBName(QStringLiteral("zivra_db.sqlite")));
    }

    void TearDown() override
    {
        ZivraDBAdapter::closeAllConnections();
        ZivraDBAdapter::m_encryptedDB = true;
        ZivraDBAdapter::m_noErrorLog = false;
        ZivraLogger::m_isProduction = false;
    }

    void seed(const QString &key = databaseKey('7'))
    {
        QString error;
        ASSERT_TRUE(
            seedAccountDatabase(key,
                                { QStringLiteral("CREATE TABLE Zivra_User (_id INTEGER PRIMARY KEY, name TEXT)"),
                                  QStringLiteral("CREATE TABLE Rows (thread INTEGER, n INTEGER, payload BLOB)") },
                                &error))
            << error.toStdString();
    }

    QString dbPath() const { return ZivraAppContext::getFilePath(ZivraDBAdapter::getDBName()); }

    QTemporaryDir m_dir;
    ZivraTest::LogCapture m_log;
};

TEST_F(EndToEndDatabaseConnections, NoConnectionBeforeAKeyIsCached)
{
    seed();
    EXPECT_FALSE(ZivraDBAdapter::getConnection().isValid());
    EXPECT_EQ(m_log.matching(kGetFailed).size(), 1);
    bool threadValid = true;
    onThread(QStringLiteral("early"), [&] { threadValid = ZivraDBAdapter::getConnection().isValid(); });
    EXPECT_FALSE(threadValid);
    EXPECT_EQ(m_log.matching(kGetFailed).size(), 2);
}

TEST_F(EndToEndDatabaseConnections, FirstConnectionIsThePrimaryAndStaysTheThreads)
{
    seed();
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    const QString name = ZivraDBAdapter::getConnection().connectionName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^_\\d+$")).match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(ZivraDBAdapter::getConnection().connectionName(), name);
    EXPECT_TRUE(ZivraDBAdapter::isDBOpen());

    const QStringList lines = m_log.matching(QStringLiteral("DATABASE CONNECT (primary): (") + name + ", sqlCipher ");
    ASSERT_EQ(lines.size(), 1) << m_log.lines().join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Debug: ")));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("sqlCipher , "))); // a cipher version is reported
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral(", locking_mode=normal, journal_mode=wal, synchronous=1, temp_store=2)")))
        << lines[0].toStdString();

    // Foreign keys are on for every connection.
    EXPECT_EQ(count(QStringLiteral("PRAGMA foreign_keys")), 1);
}

TEST_F(EndToEndDatabaseConnections, SecondThreadGetsItsOwnConnection)
{
    seed();
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    const QString mainName = ZivraDBAdapter::getConnection().connectionName();

    QString first, second;
    bool open = false;
    onThread(QStringLiteral("reader"), [&] {
        first = ZivraDBAdapter::getConnection().connectionName();
        second = ZivraDBAdapter::getConnection().connectionName();
        open = ZivraDBAdapter::isDBOpen();
    });
    EXPECT_TRUE(first.startsWith(QStringLiteral("reader_"))) << first.toStdString();
    EXPECT_EQ(first, second);
    EXPECT_NE(first, mainName);
    EXPECT_TRUE(open);
    EXPECT_EQ(m_log.matching(QStringLiteral("DATABASE CONNECT: (") + first + ", ").size(), 1);

    // The thread's connection outlives the thread until everything closes.
    EXPECT_EQ(ZivraDBAdapter::m_dbConnections.size(), 2);
    ZivraDBAdapter::closeAllConnections();
    EXPECT_TRUE(ZivraDBAdapter::m_dbConnections.isEmpty());
    EXPECT_EQ(m_log.matching(QStringLiteral("DATABASE CONNECTION CLOSE: Connection removed - ")).size(), 2);
}

TEST_F(EndToEndDatabaseConnections, AfterCloseAllEveryThreadFailsUntilKeyedAgain)
{
    seed();
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(ZivraDBAdapter::getConnection());
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Rows (thread, n) VALUES (0, 1)")));
    }
    const QString before = ZivraDBAdapter::getConnection().connectionName();
    ZivraDBAdapter::closeAllConnections();
    EXPECT_TRUE(ZivraDBAdapter::m_dbCache.isEmpty());
    EXPECT_TRUE(ZivraDBAdapter::m_dbk.isEmpty());

    m_log.clear();
    EXPECT_FALSE(ZivraDBAdapter::getConnection().isValid());
    bool threadValid = true;
    onThread(QStringLiteral("late"), [&] { threadValid = ZivraDBAdapter::getConnection().isValid(); });
    EXPECT_FALSE(threadValid);
    EXPECT_EQ(m_log.matching(kGetFailed).size(), 2);
    EXPECT_FALSE(ZivraDBAdapter::isDBOpen());
    EXPECT_TRUE(m_log.contains(QStringLiteral("DATABASE CONNECTION ISOPEN: Connection not found.")));

    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    EXPECT_NE(ZivraDBAdapter::getConnection().connectionName(), before);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Rows")), 1);
    int threadCount = -1;
    onThread(QStringLiteral("again"), [&] { threadCount = count(QStringLiteral("SELECT COUNT(*) FROM Rows")); });
    EXPECT_EQ(threadCount, 1);
}

TEST_F(EndToEndDatabaseConnections, WrongKeyClosesTheConnection)
{
    seed();
    EXPECT_FALSE(openAccountDatabase(databaseKey('8')));
    const QStringList lines = m_log.matching(QStringLiteral("): Password error opening database, ("));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Critical: DATABASE CONNECT ( \"_")));
    EXPECT_TRUE(ZivraDBAdapter::m_dbConnections.isEmpty());
    EXPECT_TRUE(ZivraDBAdapter::m_dbCache.isEmpty());

    m_log.clear();
    EXPECT_FALSE(ZivraDBAdapter::isDBOpen());
    EXPECT_TRUE(m_log.contains(QStringLiteral("DATABASE CONNECTION ISOPEN: Connection not found.")));
    EXPECT_FALSE(ZivraDBAdapter::getConnection().isValid());

    // The right key still opens it afterwards.
    EXPECT_TRUE(openAccountDatabase(databaseKey('7')));
}

TEST_F(EndToEndDatabaseConnections, KeysOfAnyOtherFormAreRefused)
{
    struct Case
    {
        const char *name;
        QString key;
    };
    const Case cases[] = {
        { "empty (a failed derivation)", QString() },
        { "64 digits", QString(64, QLatin1Char('a')) },
        { "upper case", QStringLiteral("00") + QString(64, QLatin1Char('A')) },
        { "not hex", QStringLiteral("00") + QString(63, QLatin1Char('a')) + QLatin1Char('g') },
        { "67 digits", databaseKey('a') + QLatin1Char('a') },
        { "quote inside", QStringLiteral("00") + QString(62, QLatin1Char('a')) + QStringLiteral("'\"") },
    };
    for (const Case &c : cases) {
        m_log.clear();
        EXPECT_FALSE(openAccountDatabase(c.key)) << c.name;
        EXPECT_EQ(m_log.matching(QStringLiteral("): Error setting key for the database")).size(), 1) << c.name;
        EXPECT_TRUE(ZivraDBAdapter::m_dbConnections.isEmpty()) << c.name;
        EXPECT_TRUE(ZivraDBAdapter::m_dbCache.isEmpty()) << c.name;
        // Nothing was written under a fixed passphrase.
        EXPECT_EQ(QFileInfo(dbPath()).size(), 0) << c.name;
    }
}

TEST_F(EndToEndDatabaseConnections, NoCryptModeRunsNoKeyAndNoPasswordCheck)
{
    ZivraDBAdapter::m_encryptedDB = false;
    ASSERT_TRUE(seedAccountDatabase(QString(), { QStringLiteral("CREATE TABLE Rows (n INTEGER)") }));
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    const QStringList lines = m_log.matching(QStringLiteral("DATABASE CONNECT (primary): ("));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(", sqlCipher , locking_mode=normal,"))) << lines[0].toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Rows")), 0);

    QFile raw(dbPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.read(16).startsWith("SQLite format 3"));
}

TEST_F(EndToEndDatabaseConnections, EncryptedFileIsUnreadableInTheClear)
{
    seed();
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query(ZivraDBAdapter::getConnection());
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Rows (thread, n, payload) VALUES (0, 0, 'plain-marker')")));
    }
    ZivraDBAdapter::closeAllConnections();
    QFile raw(dbPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("plain-marker"));
}

TEST_F(EndToEndDatabaseConnections, RowsFromFourThreads)
{
    seed();
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    constexpr int kThreads = 4;
    constexpr int kRows = 50;
    std::vector<std::unique_ptr<QThread>> threads;
    std::atomic<int> failures { 0 };
    QStringList names(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&, t] {
            QSqlDatabase db = ZivraDBAdapter::getConnection();
            names[t] = db.connectionName();
            for (int n = 0; n < kRows; ++n) {
                QMutexLocker locker(&ZivraDBAdapter::m_lock);
                QSqlQuery query(db);
                query.prepare(QStringLiteral("INSERT INTO Rows (thread, n) VALUES (?, ?)"));
                query.addBindValue(t);
                query.addBindValue(n);
                if (!query.exec())
                    ++failures;
            }
        }));
        threads.back()->setObjectName(QStringLiteral("writer%1").arg(t));
    }
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        ASSERT_TRUE(thread->wait(QDeadlineTimer(60000)));

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), kThreads);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Rows")), kThreads * kRows);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT thread * 1000 + n) FROM Rows")), kThreads * kRows);
}

TEST_F(EndToEndDatabaseConnections, NamesAndClosing)
{
    seed();
    m_log.clear();
    ZivraDBAdapter::closeConnection();
    onThread(QStringLiteral("never"), [] { ZivraDBAdapter::closeConnection(); });
    EXPECT_EQ(m_log.matching(QStringLiteral("DATABASE CONNECT CLOSE: Connection not found")).size(), 2);

    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    EXPECT_FALSE(ZivraDBAdapter::setDBName(QStringLiteral("other")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("DATABASE: You can NOT change the name on the database if it's open!")));
    EXPECT_EQ(ZivraDBAdapter::getDBName(), QStringLiteral("zivra_db.sqlite"));
    // Another thread has no open connection of its own: it may rename.
    bool renamed = false;
    onThread(QStringLiteral("renamer"), [&] { renamed = ZivraDBAdapter::setDBNameForUser(QStringLiteral("test")); });
    EXPECT_TRUE(renamed);
    EXPECT_EQ(ZivraDBAdapter::getDBName(), QStringLiteral("zivra_db.sqlite.test"));
    EXPECT_FALSE(ZivraDBAdapter::doesDBExist());

    ZivraDBAdapter::closeConnection();
    EXPECT_TRUE(m_log.contains(QStringLiteral("DATABASE CONNECT CLOSE: Connection removed - ")));
    EXPECT_FALSE(ZivraDBAdapter::isDBOpen());
    EXPECT_TRUE(ZivraDBAdapter::setDBName(QStringLiteral("zivra_db.sqlite")));
    EXPECT_TRUE(ZivraDBAdapter::doesDBExist());
}

TEST_F(EndToEndDatabaseConnections, FailedStatementsAreLoggedRedactedInProduction)
{
    seed();
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    ZivraDBAdapter::runQuery(QStringLiteral("SELECT nothing FROM NoSuchTable"));
    EXPECT_EQ(
        m_log.matching(QStringLiteral("DATABASE QUERY: failed query = ' \"SELECT nothing FROM NoSuchTable\" '")).size(),
        1);
    ZivraLogger::m_isProduction = true;
    QSqlDatabase db = ZivraDBAdapter::getConnection();
    EXPECT_FALSE(ZivraDBAdapter::execSQL(QStringLiteral("SELECT nothing FROM NoSuchTable"), db));
    EXPECT_EQ(m_log.matching(QStringLiteral("DATABASE QUERY: failed query = ' \"<redacted>\" '")).size(), 1);
    EXPECT_TRUE(ZivraDBAdapter::execSQL(QStringLiteral("SELECT 1"), db));

    // Silenced on this thread only.
    m_log.clear();
    ZivraDBAdapter::m_noErrorLog = true;
    ZivraDBAdapter::runQuery(QStringLiteral("SELECT nothing FROM NoSuchTable"));
    onThread(QStringLiteral("other"),
             [] { ZivraDBAdapter::runQuery(QStringLiteral("SELECT nothing FROM NoSuchTable")); });
    ZivraDBAdapter::m_noErrorLog = false;
    EXPECT_EQ(m_log.matching(QStringLiteral("DATABASE QUERY: failed query")).size(), 1);
}

TEST_F(EndToEndDatabaseConnections, NoKeyInAnyLogLine)
{
    // Every path that handles the key: seeding aside, open, a wrong key,
    // refusals, other threads, integrity check, close.
    seed();
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    onThread(QStringLiteral("t"), [] { ZivraDBAdapter::getConnection(); });
    ZivraDBAdapter::integrityCheck();
    ZivraDBAdapter::closeAllConnections();
    EXPECT_FALSE(openAccountDatabase(databaseKey('9')));
    EXPECT_FALSE(openAccountDatabase(QStringLiteral("00") + QString(64, QLatin1Char('B'))));
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    ZivraDBAdapter::closeConnection();
    ASSERT_GT(m_log.lines().size(), 5);
    for (const QString &line : m_log.lines()) {
        for (const char digit : { '7', '9', 'B' })
            EXPECT_FALSE(line.contains(QString(16, QLatin1Char(digit)))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("PRAGMA key"))) << line.toStdString();
    }
}

// ---- the corruption check, with the runtime's database service ----

class EndToEndDatabaseCorruption : public EndToEndDatabaseConnections
{
public:
    static void SetUpTestSuite()
    {
        s_data = new QTemporaryDir;
        using ZivraCore::ZivraRuntime;
        ZivraRuntime::m_clientType = ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL;
        ZivraRuntime::m_environmentType = ZivraRuntime::ZIVRA_ENV_ALPHA;
        ZivraRuntime::m_runtimeSettingMask = 0;
        ZivraRuntime::m_dataLocation = true;
        ZivraRuntime::m_dataLocationPath = s_data->path();
        ZivraRuntime::init(1, QStringLiteral("ZivraOrg"), QStringLiteral("ZivraDbTest"),
                           QStringLiteral("https://api.invalid/117/src"), QStringLiteral("https://dir.invalid"),
                           QString(), QStringLiteral("https://lookup.invalid"), ZivraRuntime::ZIVRA_ENV_ALPHA,
                           ZivraRuntime::ZIVRA_CLIENT_PROFESSIONAL, QString(), true);
    }
    static void TearDownTestSuite()
    {
        ZivraCore::ZivraRuntime::shutdown();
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
        EndToEndDatabaseConnections::SetUp();
        m_service = ZivraCore::ZivraRuntime::dbSvc();
        ASSERT_NE(m_service, nullptr);
        m_connection = QObject::connect(
            m_service, &ZivraDatabaseService::signalDbCorruptionDetected, m_service, [this] { ++m_signals; },
            Qt::DirectConnection);
    }
    void TearDown() override
    {
        QObject::disconnect(m_connection);
        EndToEndDatabaseConnections::TearDown();
    }

    // A file whose rows span many pages, one of which is then overwritten.
    void corruptedFile()
    {
        seed();
        ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
        {
            QMutexLocker locker(&ZivraDBAdapter::m_lock);
            QSqlQuery query(ZivraDBAdapter::getConnection());
            ASSERT_TRUE(query.exec(QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                                                  "WHERE i < 60) INSERT INTO Rows (thread, n, payload) "
                                                  "SELECT 0, i, randomblob(3000) FROM c")));
        }
        ZivraDBAdapter::closeAllConnections();
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 4096 * 20);
        ASSERT_TRUE(file.seek(4096 * 10 + 100));
        ASSERT_EQ(file.write(QByteArray(512, '\x5a')), 512);
        file.close();
        ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
        m_signals = 0;
    }

    static QTemporaryDir *s_data;
    ZivraDatabaseService *m_service = nullptr;
    QMetaObject::Connection m_connection;
    std::atomic<int> m_signals { 0 };
};

QTemporaryDir *EndToEndDatabaseCorruption::s_data = nullptr;

const QString kCorruptRead = QStringLiteral("SELECT SUM(length(hex(payload))) FROM Rows");

TEST_F(EndToEndDatabaseCorruption, ACorruptPageReachesTheService)
{
    corruptedFile();
    QSqlQuery query = ZivraDBAdapter::runQuery(kCorruptRead);
    EXPECT_EQ(query.lastError().nativeErrorCode(), QStringLiteral("11")) << query.lastError().text().toStdString();
    query.finish();
    EXPECT_EQ(m_signals.load(), 1);
    EXPECT_TRUE(m_service->m_dbCorrupted.load());

    // SQLCipher reports code 11 on a connection's first read of the page
    // only, so each case below starts on fresh connections.
    auto reopen = [] {
        ZivraDBAdapter::closeAllConnections();
        return openAccountDatabase(databaseKey('7'));
    };

    // execSQL checks once more after runQuery did.
    ASSERT_TRUE(reopen());
    QSqlDatabase db = ZivraDBAdapter::getConnection();
    EXPECT_FALSE(ZivraDBAdapter::execSQL(kCorruptRead, db));
    EXPECT_EQ(m_signals.load(), 3);

    // Silenced, only execSQL's own check reports.
    ASSERT_TRUE(reopen());
    db = ZivraDBAdapter::getConnection();
    ZivraDBAdapter::m_noErrorLog = true;
    EXPECT_FALSE(ZivraDBAdapter::execSQL(kCorruptRead, db));
    ZivraDBAdapter::m_noErrorLog = false;
    EXPECT_EQ(m_signals.load(), 4);

    // Another thread's failure still reports while this one is silenced.
    ASSERT_TRUE(reopen());
    ZivraDBAdapter::m_noErrorLog = true;
    onThread(QStringLiteral("reader"), [] { ZivraDBAdapter::runQuery(kCorruptRead); });
    ZivraDBAdapter::m_noErrorLog = false;
    EXPECT_EQ(m_signals.load(), 5);
    m_service->m_dbCorrupted = false;
}

TEST_F(EndToEndDatabaseCorruption, OtherFailuresDoNotReport)
{
    seed();
    ASSERT_TRUE(openAccountDatabase(databaseKey('7')));
    ZivraDBAdapter::runQuery(QStringLiteral("SELECT nothing FROM NoSuchTable"));
    ZivraDBAdapter::runQuery(QStringLiteral("INSERT INTO Zivra_User (_id) VALUES (1)"));
    ZivraDBAdapter::runQuery(QStringLiteral("INSERT INTO Zivra_User (_id) VALUES (1)"));
    EXPECT_EQ(m_signals.load(), 0);
}

} // namespace
