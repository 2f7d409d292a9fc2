// The process log: its own thread, the start-up buffer, the line format on
// standard error and in the dated file, production filtering, the purge of old
// files and many threads logging at once.

#include "environment/zivralogger.h"
#include "keys/zivraappcontext.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QStringList lines(const QString &path)
{
    return readAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Index of the first line containing `text`, or -1.
int indexOf(const QStringList &all, const QString &text)
{
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).contains(text))
            return i;
    }
    return -1;
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

void touch(const QString &path, const QDateTime &when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old\n");
    f.close();
    setModified(path, when);
}

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZivraAppContext::initialize(m_dir.path() + QStringLiteral("/files"));

        // Standard error goes to a file for the test's duration.
        m_stderrPath = m_dir.filePath(QStringLiteral("stderr.txt"));
        std::fflush(stderr);
        m_savedStderr = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(m_stderrPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);

        ZivraLogger::m_isProduction = false;
        ZivraLogger::m_loggingEmulateProduction = false;
        ZivraLogger::m_loggingLevel = 1;
        ZivraLogger::m_loggingEnabled = true;
        qInstallMessageHandler(&ZivraLogger::messageHandler);
    }

    void TearDown() override
    {
        ZivraLogger::shutdown();
        qInstallMessageHandler(nullptr);
        std::fflush(stderr);
        ::dup2(m_savedStderr, STDERR_FILENO);
        ::close(m_savedStderr);
        ZivraLogger::m_loggingLevel = 1;
        ZivraLogger::m_isProduction = false;
        ZivraLogger::m_loggingEmulateProduction = false;
    }

    QString logsPath() const { return ZivraLogger::getLogsDir().absolutePath(); }

    QTemporaryDir m_dir;
    QString m_stderrPath;
    int m_savedStderr = -1;
};

const QString kStamp = QStringLiteral(R"(\w{3} \w{3} \d{1,2} \d{2}:\d{2}:\d{2}\.\d{3})");

} // namespace

TEST_F(LoggerTest, EarlyRecordsComeFirstInTheDatedFileAndOnStandardError)
{
    qInfo() << "early one";
    qWarning() << "early two";
    EXPECT_EQ(ZivraLogger::m_tempLogs.size(), 2);

    const QDateTime before = QDateTime::currentDateTime();
    ZivraLogger::start();
    EXPECT_TRUE(ZivraLogger::m_tempLogsDrained.load());
    EXPECT_TRUE(ZivraLogger::m_tempLogs.isEmpty());
    qCritical() << "after start";
    const QString fileName = ZivraLogger::getLogFileName();
    ZivraLogger::shutdown();

    // "<logs>/YYYY-MM-DD_hh-mm-ss.txt", named at the start.
    const QFileInfo info(fileName);
    EXPECT_EQ(info.absolutePath(), logsPath());
    const QRegularExpression nameForm(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.txt$)"));
    EXPECT_TRUE(nameForm.match(info.fileName()).hasMatch()) << info.fileName().toStdString();
    const QDateTime named = QDateTime::fromString(info.completeBaseName(), QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
    ASSERT_TRUE(named.isValid());
    EXPECT_GE(named.toSecsSinceEpoch(), before.toSecsSinceEpoch());

    const QStringList all = lines(fileName);
    const int one = indexOf(all, QStringLiteral("early one"));
    const int two = indexOf(all, QStringLiteral("early two"));
    const int started = indexOf(all, QStringLiteral("LOGGING SUBSYSTEM: Started { enabled =  true"));
    const int after = indexOf(all, QStringLiteral("after start"));
    const int stopped = indexOf(all, QStringLiteral("LOGGING SUBSYSTEM: stopped"));
    ASSERT_GE(one, 0);
    EXPECT_LT(one, two);
    EXPECT_LT(two, started);
    EXPECT_LT(indexOf(all, QStringLiteral("LOGGING SUBSYSTEM: Initialization, logging enabled =  true")), started);
    EXPECT_LT(started, after);
    EXPECT_LT(after, stopped);

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kStamp + QStringLiteral(" Info: early one$"))
                    .match(all.at(one))
                    .hasMatch())
        << all.at(one).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kStamp + QStringLiteral(" Warning: early two$"))
                    .match(all.at(two))
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kStamp + QStringLiteral(" Critical: after start$"))
                    .match(all.at(after))
                    .hasMatch());
    EXPECT_TRUE(all.at(one).startsWith(QLocale::c().toString(before, QStringLiteral("ddd MMM d"))));

    // Standard error carries the same lines, in the same order.
    const QString err = readAll(m_stderrPath);
    for (const QString &line : all)
        EXPECT_TRUE(err.contains(line + QLatin1Char('\n'))) << line.toStdString();
    EXPECT_LT(err.indexOf(all.at(one)), err.indexOf(all.at(after)));
}

TEST_F(LoggerTest, RunsOnItsOwnThreadAndFilesAreOwnerOnly)
{
    ZivraLogger::start();
    qInfo() << "marker";
    const QString fileName = ZivraLogger::getLogFileName();
    ZivraLogger::shutdown();

    const QStringList all = lines(fileName);
    EXPECT_GE(indexOf(all, QStringLiteral("Info: marker")), 0);
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(fileName).permissions() & (ownerOnly | others), ownerOnly);
    EXPECT_EQ(QFileInfo(logsPath()).permissions() & others, QFile::Permissions());
}

TEST_F(LoggerTest, WorkerLivesOnAnotherThread)
{
    // The worker's slot records the thread it runs on through the line it
    // writes; the handler itself never writes, so a record logged from the
    // main thread reaches the file only through the worker's thread.
    ZivraLogger::start();
    const QString fileName = ZivraLogger::getLogFileName();
    qInfo() << "from main";
    const QDeadlineTimer deadline(30000);
    while (indexOf(lines(fileName), QStringLiteral("from main")) < 0 && !deadline.hasExpired())
        QThread::msleep(5);
    // The main thread never ran an event loop, so only another thread can
    // have written the line.
    EXPECT_GE(indexOf(lines(fileName), QStringLiteral("from main")), 0);
    ZivraLogger::shutdown();
}

struct FilterCase
{
    bool production;
    bool emulate;
    QtMsgType type;
    const char *levelName;
    bool written;
};

class LoggerFilterTest : public LoggerTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(LoggerFilterTest, ProductionDropsDebugOnly)
{
    const FilterCase c = GetParam();
    ZivraLogger::setProduction(c.production);
    ZivraLogger::start();
    // Settings are absent here, so the flag set after start holds.
    ZivraLogger::m_loggingEmulateProduction = c.emulate;
    const QString text = QStringLiteral("filter-marker");
    switch (c.type) {
    case QtDebugMsg:
        qDebug().noquote() << text;
        break;
    case QtInfoMsg:
        qInfo().noquote() << text;
        break;
    case QtWarningMsg:
        qWarning().noquote() << text;
        break;
    default:
        qCritical().noquote() << text;
        break;
    }
    const QString fileName = ZivraLogger::getLogFileName();
    ZivraLogger::shutdown();

    const QStringList all = lines(fileName);
    const int at = indexOf(all, text);
    EXPECT_EQ(at >= 0, c.written);
    if (at >= 0) {
        EXPECT_TRUE(all.at(at).endsWith(QString::fromLatin1(c.levelName) + QStringLiteral(": ") + text));
    }
    EXPECT_EQ(readAll(m_stderrPath).contains(text), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LoggerFilterTest,
    ::testing::Values(FilterCase { false, false, QtDebugMsg, "Debug", true },
                      FilterCase { true, false, QtDebugMsg, "Debug", false },
                      FilterCase { false, true, QtDebugMsg, "Debug", false },
                      FilterCase { true, false, QtInfoMsg, "Info", true },
                      FilterCase { true, false, QtWarningMsg, "Warning", true },
                      FilterCase { false, true, QtCriticalMsg, "Critical", true }),
    [](const ::testing::TestParamInfo<FilterCase> &info) {
        const FilterCase &c = info.param;
        return std::string(c.production ? "Production" : c.emulate ? "Emulated" : "Development") + c.levelName;
    });

TEST_F(LoggerTest, DetailedFormUnknownLevelAndLiteralPercentSigns)
{
    ZivraLogger::start();
    ZivraLogger::m_loggingLevel = 2;
    const QDateTime when(QDate(2024, 5, 7), QTime(9, 8, 7, 6));
    ZivraLogger::logToThread(static_cast<QtMsgType>(7), QStringLiteral("a.cpp"), 42, QStringLiteral("f()"),
                             QStringLiteral("odd %4 %1"), when);
    ZivraLogger::logToThread(QtInfoMsg, QString(), 0, QString(), QStringLiteral("no time"), QDateTime());
    const QString fileName = ZivraLogger::getLogFileName();
    ZivraLogger::shutdown();

    const QStringList all = lines(fileName);
    EXPECT_GE(all.indexOf(QStringLiteral("Tue May 7 09:08:07.006 Unknown: odd %4 %1 (a.cpp:42, f())")), 0)
        << readAll(fileName).toStdString();
    EXPECT_GE(all.indexOf(QStringLiteral("Warning, datetime is NOT set Info: no time (:0, )")), 0);
}

TEST_F(LoggerTest, PurgeDeletesOnlyTextFilesOlderThanSevenDays)
{
    QDir(ZivraAppContext::getFilesDir()).mkdir(QStringLiteral("logs"));
    const QString logs = logsPath();
    const QDateTime now = QDateTime::currentDateTime();
    touch(logs + QStringLiteral("/old.txt"), now.addDays(-8));
    touch(logs + QStringLiteral("/contact-restore_a_b.txt"), now.addDays(-30));
    touch(logs + QStringLiteral("/just-inside.txt"), now.addDays(-7).addSecs(120));
    touch(logs + QStringLiteral("/recent.txt"), now.addDays(-1));
    touch(logs + QStringLiteral("/old.log"), now.addDays(-30));
    ASSERT_TRUE(QDir(logs).mkdir(QStringLiteral("folder.txt")));
    touch(logs + QStringLiteral("/folder.txt/inner.txt"), now.addDays(-30));

    ZivraLogger::start();
    ZivraLogger::shutdown();

    const struct
    {
        const char *name;
        bool kept;
    } cases[] = { { "old.txt", false },        { "contact-restore_a_b.txt", false },
                  { "just-inside.txt", true }, { "recent.txt", true },
                  { "old.log", true },         { "folder.txt/inner.txt", true } };
    for (const auto &c : cases)
        EXPECT_EQ(QFile::exists(logs + QLatin1Char('/') + QLatin1String(c.name)), c.kept) << c.name;
}

TEST_F(LoggerTest, FileOfExactlySevenDaysSurvives)
{
    QDir(ZivraAppContext::getFilesDir()).mkdir(QStringLiteral("logs"));
    const QString edge = logsPath() + QStringLiteral("/edge.txt");
    // The purge reads its own clock; the attempt counts only when it ran in the
    // same second as the file's age was set (the log file's name tells).
    bool decided = false;
    for (int attempt = 0; attempt < 10 && !decided; ++attempt) {
        QDateTime now = QDateTime::currentDateTime();
        now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
        touch(edge, now.addDays(-7));
        ZivraLogger::start();
        const QString started = QFileInfo(ZivraLogger::getLogFileName()).completeBaseName();
        const bool kept = QFile::exists(edge);
        ZivraLogger::shutdown();
        if (started == now.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"))) {
            decided = true;
            EXPECT_TRUE(kept);
        }
    }
    EXPECT_TRUE(decided);
}

TEST_F(LoggerTest, DeletedFileIsRecreatedUnderTheSameName)
{
    ZivraLogger::start();
    qInfo() << "first";
    const QString fileName = ZivraLogger::getLogFileName();
    const QDeadlineTimer deadline(30000);
    while (indexOf(lines(fileName), QStringLiteral("first")) < 0 && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(QFile::remove(fileName));
    qInfo() << "second";
    ZivraLogger::shutdown();

    const QStringList all = lines(fileName);
    EXPECT_LT(indexOf(all, QStringLiteral("first")), 0);
    EXPECT_GE(indexOf(all, QStringLiteral("second")), 0);
}

TEST_F(LoggerTest, AfterShutdownNothingIsKept)
{
    ZivraLogger::start();
    const QString fileName = ZivraLogger::getLogFileName();
    ZivraLogger::shutdown();
    qInfo() << "too late";
    EXPECT_TRUE(ZivraLogger::m_tempLogs.isEmpty());
    EXPECT_FALSE(ZivraLogger::m_loggingEnabled.load());
    EXPECT_LT(indexOf(lines(fileName), QStringLiteral("too late")), 0);
    EXPECT_GE(indexOf(lines(fileName), QStringLiteral("LOGGING SUBSYSTEM: stopped")), 0);
}

TEST_F(LoggerTest, UnwritableFolderStillReachesStandardError)
{
    // A plain file where the folder should be: neither folder nor log file
    // can be created.
    QFile blocker(logsPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ZivraLogger::start();
    qInfo() << "still visible";
    const QString fileName = ZivraLogger::getLogFileName();
    ZivraLogger::shutdown();

    const QString err = readAll(m_stderrPath);
    EXPECT_TRUE(err.contains(QStringLiteral("Info: still visible\nError:  File failed to open... ") + fileName));
    EXPECT_FALSE(QFileInfo(fileName).isFile());
}

TEST_F(LoggerTest, BurstFromEightThreadsKeepsEveryRecordInOrder)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 12500;
    ZivraLogger::start();
    const QString fileName = ZivraLogger::getLogFileName();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                qInfo("burst %d %d", t, i);
        });
    }
    for (auto &th : threads)
        th.join();

    const QRegularExpression form(QStringLiteral(R"(Info: burst (\d) (\d+)$)"));
    auto count = [&] { return static_cast<int>(lines(fileName).filter(QStringLiteral("Info: burst ")).size()); };
    const QDeadlineTimer deadline(120000);
    while (count() < kThreads * kPerThread && !deadline.hasExpired())
        QThread::msleep(100);
    ZivraLogger::shutdown();

    std::vector<int> next(kThreads, 0);
    int seen = 0;
    bool ordered = true;
    for (const QString &line : lines(fileName)) {
        const auto m = form.match(line);
        if (!m.hasMatch())
            continue;
        ++seen;
        const int t = m.captured(1).toInt();
        const int i = m.captured(2).toInt();
        if (i != next[t])
            ordered = false;
        next[t] = i + 1;
    }
    EXPECT_EQ(seen, kThreads * kPerThread);
    EXPECT_TRUE(ordered);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kPerThread) << t;
}

TEST_F(LoggerTest, ShutdownWhileThreadsLogIsSafe)
{
    ZivraLogger::start();
    const QString fileName = ZivraLogger::getLogFileName();
    std::atomic<bool> stop { false };
    std::atomic<int> produced { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                qInfo("racing %d %d", t, i);
                produced.fetch_add(1);
            }
        });
    }
    const QDeadlineTimer deadline(30000);
    while (produced.load() < 2000 && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ZivraLogger::shutdown();
    stop = true;
    for (auto &th : threads)
        th.join();

    // Everything posted before "stopped" was written; nothing is held after.
    const QStringList all = lines(fileName);
    EXPECT_GE(indexOf(all, QStringLiteral("LOGGING SUBSYSTEM: stopped")), 0);
    EXPECT_GT(all.filter(QStringLiteral("Info: racing ")).size(), 0);
    EXPECT_TRUE(ZivraLogger::m_tempLogs.isEmpty());
}
