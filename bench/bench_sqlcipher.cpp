// The account database as users meet it: a year of 1,000,000 messages in
// 10,000 conversations built once per run through ZivraDBAdapter, keyed as the
// product keys it (66-hex key, cipher compatibility 3) and plain, plus plain
// with 1 KB pages, the page size compatibility 3 implies, to tell the page
// size from the cipher. Timed: start-up, a new thread's first query, a login
// backlog, opening and paging conversations, a range around a message, unread
// counts and the two text searches. The summary prints keyed/plain and
// keyed/plain-1K for each.
//
// ZIVRA_BENCH_MESSAGES sets the number of messages (conversations are a
// hundredth of it) for quick checks.

#include <benchmark/benchmark.h>

#include "timingreporter.h"

#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"
#include "runtime/zivraruntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// KeyedCache is the keyed file with a 32 MB page cache on the measuring
// connection, to see what a larger cache would buy.
enum Variant { Plain = 0, Keyed = 1, Plain1K = 2, KeyedCache = 3, VariantCount = 4 };
const char *const kVariantNames[] = { "plain", "keyed", "plain1k", "keyed" };
constexpr int kBuiltVariants = 3;

// 66 hex characters, as the key file derivation gives them.
const QString kKey = QStringLiteral("00") + QStringLiteral("3a7f").repeated(16);

constexpr qint64 kYearStart = 1735689600; // 2025-01-01
constexpr qint64 kYearSeconds = 365LL * 24 * 3600;
constexpr int kUsers = 2000;
constexpr int kPageSize = 50;

int messageCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZIVRA_BENCH_MESSAGES", &ok);
    return ok && n >= 1000 ? n : 1000000;
}

const char *const kWords[] = {
    "the",     "a",       "to",      "and",      "of",       "in",     "is",      "it",     "you",      "that",
    "for",     "on",      "we",      "this",     "with",     "be",     "are",     "have",   "not",      "can",
    "meeting", "today",   "call",    "later",    "thanks",   "please", "review",  "draft",  "send",     "update",
    "team",    "project", "client",  "schedule", "tomorrow", "budget", "report",  "notes",  "deadline", "release",
    "build",   "server",  "login",   "issue",    "fixed",    "lunch",  "weekend", "office", "remote",   "agenda",
    "slides",  "numbers", "quarter", "plan",     "contract", "legal",  "approve", "signed", "invoice",  "travel",
};
// Appears in one body in about ten thousand: a search that has to read most of
// the table before it fills its page.
const char *const kRareWord = "marmalade";
const char *const kFileStems[] = { "report", "minutes", "photo", "scan", "budget", "slides", "contract", "notes" };
const char *const kFileTypes[] = { ".pdf", ".jpg", ".docx", ".xlsx", ".png", ".m4a" };

struct Message
{
    int convo;
    qint64 seconds;
    int usec;
};

// The generated history, the same for every variant (fixed seed).
struct History
{
    std::vector<Message> messages;
    int convos = 0;
};

QString hex(std::mt19937_64 &random, int chars)
{
    static const char digits[] = "0123456789abcdef";
    QString out(chars, QLatin1Char('0'));
    for (int i = 0; i < chars; ++i)
        out[i] = QLatin1Char(digits[random() & 15]);
    return out;
}

QString body(std::mt19937_64 &random)
{
    std::uniform_int_distribution<int> length(3, 40);
    std::uniform_int_distribution<int> word(0, int(std::size(kWords)) - 1);
    QString text;
    const int n = length(random);
    for (int i = 0; i < n; ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += QLatin1String(kWords[word(random)]);
    }
    if (random() % 10000 == 0)
        text += QLatin1Char(' ') + QLatin1String(kRareWord);
    return text;
}

void fail(const char *what, const QSqlQuery &query)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(query.lastError().text()));
    std::exit(1);
}

// Rows through prepared statements in one transaction on the primary
// connection; the caller holds m_lock.
void fillHistory(QSqlDatabase db, const History &history)
{
    std::mt19937_64 random(20260101);
    if (!db.transaction())
        std::exit(1);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("INSERT INTO Zivra_Account (_id, userName) VALUES (1, x'00')")))
        fail("account", query);

    std::vector<QString> userHashes;
    query.prepare(QStringLiteral("INSERT INTO Zivra_User (_id, userIDHash, userCustomName, firstName, lastName) "
                                 "VALUES (?, ?, ?, ?, ?)"));
    for (int u = 1; u <= kUsers; ++u) {
        userHashes.push_back(hex(random, 64));
        query.addBindValue(u);
        query.addBindValue(userHashes.back());
        query.addBindValue(QStringLiteral("User %1").arg(u));
        query.addBindValue(QStringLiteral("First%1").arg(u));
        query.addBindValue(QStringLiteral("Last%1").arg(u));
        if (!query.exec())
            fail("user", query);
    }

    std::vector<QString> groups;
    query.prepare(QStringLiteral("INSERT INTO Zivra_Convo (_id, vGroupID, unreadMessages, lastTimestamp, convoType, "
                                 "shouldDisplayInConvoList, isMLSSynced) VALUES (?, ?, 0, ?, ?, 1, 1)"));
    for (int c = 1; c <= history.convos; ++c) {
        const int kind = c % 3;
        groups.push_back((kind == 0       ? QStringLiteral("S")
                              : kind == 1 ? QStringLiteral("G")
                                          : QString())
                         + hex(random, 40));
        query.addBindValue(c);
        query.addBindValue(groups.back());
        query.addBindValue(kYearStart + kYearSeconds);
        query.addBindValue(kind);
        if (!query.exec())
            fail("convo", query);
    }

    QSqlQuery message(db);
    message.prepare(QStringLiteral(
        "INSERT INTO Zivra_Message (_id, state, msgID, vGroupID, class, timestamp, usec, type, convo, userSender, "
        "senderUserID, bodyText, bodyData, tMsgID, isRead, msgFileName, clientMSN, mention) VALUES (?, 1, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery translation(db);
    translation.prepare(QStringLiteral("INSERT INTO Zivra_Message_Translation (cid, sourceLanguage, targetLanguage, "
                                       "translatedText, version) VALUES (?, 'de', 'en', ?, 1)"));
    QSqlQuery file(db);
    file.prepare(QStringLiteral("INSERT INTO Zivra_Files (fileName, state) VALUES (?, 1)"));
    std::uniform_int_distribution<int> user(0, kUsers - 1);
    std::uniform_int_distribution<int> bodyBytes(80, 600);
    const qint64 unreadFrom = kYearStart + kYearSeconds - 7 * 24 * 3600;

    for (size_t i = 0; i < history.messages.size(); ++i) {
        const Message &m = history.messages[i];
        const int id = int(i) + 1;
        const unsigned roll = unsigned(random() % 1000);
        const bool sent = roll % 3 == 0;
        const QString type = roll < 20 ? QStringLiteral("4001")
            : roll < 30                ? QStringLiteral("7000")
                                       : QStringLiteral("1000");
        const bool hasFile = roll >= 950;
        QString fileName;
        if (hasFile)
            fileName = hex(random, 32) + QLatin1Char('_') + QLatin1String(kFileStems[random() % std::size(kFileStems)])
                + QString::number(id % 977) + QLatin1String(kFileTypes[random() % std::size(kFileTypes)]);
        // Message bodies are stored encrypted-and-encoded blobs: no structure
        // a page compressor or the cipher could profit from.
        QByteArray data(bodyBytes(random), Qt::Uninitialized);
        for (char &byte : data)
            byte = char(random());
        const int sender = user(random);

        message.addBindValue(id);
        message.addBindValue(hex(random, 8) + QLatin1Char('-') + hex(random, 4) + QLatin1Char('-') + hex(random, 4)
                             + QLatin1Char('-') + hex(random, 4) + QLatin1Char('-') + hex(random, 12));
        message.addBindValue(groups[size_t(m.convo - 1)]);
        message.addBindValue(sent ? 2 : 1);
        message.addBindValue(m.seconds);
        message.addBindValue(m.usec);
        message.addBindValue(type);
        message.addBindValue(m.convo);
        message.addBindValue(sender + 1);
        message.addBindValue(userHashes[size_t(sender)]);
        message.addBindValue(body(random));
        message.addBindValue(data);
        message.addBindValue(hex(random, 64));
        message.addBindValue(sent || m.seconds < unreadFrom ? 1 : 0);
        message.addBindValue(hasFile ? QVariant(fileName) : QVariant(QMetaType(QMetaType::QString)));
        message.addBindValue(id);
        message.addBindValue(roll % 97 == 0 ? 1 : 0);
        if (!message.exec())
            fail("message", message);
        if (roll % 100 == 1) {
            translation.addBindValue(id);
            translation.addBindValue(body(random));
            if (!translation.exec())
                fail("translation", translation);
        }
        if (hasFile) {
            file.addBindValue(fileName);
            if (!file.exec())
                fail("file", file);
        }
    }
    if (!db.commit())
        std::exit(1);
}

History makeHistory()
{
    History history;
    const int n = messageCount();
    history.convos = std::max(1, n / 100);
    history.messages.reserve(size_t(n));
    std::mt19937_64 random(7);
    // Conversations differ in how busy they are, as real ones do.
    std::lognormal_distribution<double> weight(0.0, 1.0);
    std::vector<double> weights(size_t(history.convos));
    for (double &w : weights)
        w = weight(random);
    std::discrete_distribution<int> convo(weights.begin(), weights.end());
    for (int i = 0; i < n; ++i) {
        const qint64 at = kYearStart + qint64(double(kYearSeconds) * i / n);
        history.messages.push_back({ convo(random) + 1, at, int(random() % 1000000) });
    }
    return history;
}

class Databases
{
public:
    static Databases &instance()
    {
        static Databases databases;
        return databases;
    }

    const History &history() const { return m_history; }

    // Signs out of whatever is open and into `variant` on this thread; the
    // start-up itself is what BM_OpenToReady times.
    void signIn(Variant variant)
    {
        selectFiles(variant);
        bool lockFailed = false;
        if (!ZivraDBAdapter::initializeDB(nullptr, kKey, lockFailed, nullptr, nullptr)) {
            std::fprintf(stderr, "cannot open the %s database\n", kVariantNames[variant]);
            std::exit(1);
        }
        if (variant == KeyedCache) {
            QMutexLocker locker(&ZivraDBAdapter::m_lock);
            QSqlQuery(QStringLiteral("PRAGMA cache_size = -32768"), ZivraDBAdapter::getConnection());
        }
    }

    void selectFiles(Variant variant)
    {
        ZivraDBAdapter::closeAllConnections();
        ZivraAppContext::initialize(m_dir.filePath(QLatin1String(kVariantNames[variant])));
        ZivraDBAdapter::m_encryptedDB = variant == Keyed || variant == KeyedCache;
    }

private:
    Databases()
    {
        ZivraDBAdapter::setDBName(QStringLiteral("zivra_db.sqlite"));
        m_history = makeHistory();
        for (int v = 0; v < kBuiltVariants; ++v) {
            QElapsedTimer timer;
            timer.start();
            const Variant variant = Variant(v);
            QDir(m_dir.path()).mkpath(QLatin1String(kVariantNames[v]));
            selectFiles(variant);
            if (variant == Plain1K)
                createWithSmallPages();
            signIn(variant);
            {
                QMutexLocker locker(&ZivraDBAdapter::m_lock);
                fillHistory(ZivraDBAdapter::getConnection(), m_history);
                QSqlQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), ZivraDBAdapter::getConnection());
            }
            ZivraDBAdapter::closeAllConnections();
            std::fprintf(stderr, "built %s: %zu messages in %.1f s\n", kVariantNames[v], m_history.messages.size(),
                         timer.elapsed() / 1000.0);
        }
    }

    // The schema the adapter creates, in a file whose page size was set
    // before its first table; initializeDB then finds it as it finds any
    // existing file.
    void createWithSmallPages()
    {
        const QString name = QStringLiteral("bench-small-pages");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(ZivraDBAdapter::DriverName), name);
            db.setDatabaseName(ZivraAppContext::getFilePath(ZivraDBAdapter::getDBName()));
            if (!db.open())
                std::exit(1);
            QSqlQuery(QStringLiteral("PRAGMA page_size = 1024"), db);
            QSqlQuery(QStringLiteral("PRAGMA journal_mode = WAL"), db);
            ZivraDBAdapter::createDatabase(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir m_dir;
    History m_history;
};

Variant variantOf(const benchmark::State &state)
{
    return Variant(state.range(0));
}

// A message of the history picked at random, for the queries that need one.
const Message &anyMessage(std::mt19937 &random)
{
    const auto &messages = Databases::instance().history().messages;
    return messages[std::uniform_int_distribution<size_t>(0, messages.size() - 1)(random)];
}

int readAll(QSqlQuery &query, benchmark::State &state)
{
    if (!query.exec()) {
        state.SkipWithError(qPrintable(query.lastError().text()));
        return 0;
    }
    int rows = 0;
    while (query.next()) {
        benchmark::DoNotOptimize(query.value(0));
        ++rows;
    }
    query.finish();
    return rows;
}

void BM_OpenToReady(benchmark::State &state)
{
    Databases &databases = Databases::instance();
    for (auto _ : state) {
        state.PauseTiming();
        databases.selectFiles(variantOf(state));
        state.ResumeTiming();
        bool lockFailed = false;
        if (!ZivraDBAdapter::initializeDB(nullptr, kKey, lockFailed, nullptr, nullptr))
            state.SkipWithError("initializeDB failed");
    }
    ZivraDBAdapter::closeAllConnections();
}

// Of the start-up: the orphan check alone, on the open primary connection.
void BM_ForeignKeyCheck(benchmark::State &state)
{
    Databases::instance().signIn(variantOf(state));
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(ZivraDBAdapter::getConnection());
    query.prepare(QStringLiteral("PRAGMA foreign_key_check"));
    for (auto _ : state)
        readAll(query, state);
}

void BM_NewThreadFirstQuery(benchmark::State &state)
{
    Databases::instance().signIn(variantOf(state));
    for (auto _ : state) {
        bool ok = false;
        std::thread([&ok]() {
            QSqlQuery query;
            QMutexLocker locker(&ZivraDBAdapter::m_lock);
            if (ZivraDBAdapter::buildRetrieveAccountQuery(query, 1) && query.exec() && query.next())
                ok = true;
            query.finish();
        }).join();
        if (!ok)
            state.SkipWithError("first query failed");
    }
}

// 1,000 messages arriving after a sign-in, each saved on its own as the
// message layer saves them.
void BM_LoginBacklog(benchmark::State &state)
{
    Databases::instance().signIn(variantOf(state));
    std::mt19937_64 random(99);
    int next = 0;
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery last(QStringLiteral("SELECT MAX(_id) FROM Zivra_Message"), ZivraDBAdapter::getConnection());
        next = last.next() ? last.value(0).toInt() + 1 : 1;
    }
    for (auto _ : state) {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery insert(ZivraDBAdapter::getConnection());
        insert.prepare(QStringLiteral(
            "INSERT INTO Zivra_Message (_id, state, msgID, vGroupID, class, timestamp, usec, type, convo, userSender, "
            "senderUserID, bodyText, bodyData, tMsgID, isRead, clientMSN) VALUES (?, 1, ?, ?, 1, ?, ?, '1000', ?, ?, "
            "?, ?, ?, ?, 0, ?)"));
        for (int i = 0; i < 1000; ++i, ++next) {
            const int convo = int(random() % 50) + 1;
            QByteArray data(300, Qt::Uninitialized);
            for (char &byte : data)
                byte = char(random());
            insert.addBindValue(next);
            insert.addBindValue(hex(random, 36));
            insert.addBindValue(QStringLiteral("backlog-%1").arg(convo));
            insert.addBindValue(kYearStart + kYearSeconds + next);
            insert.addBindValue(0);
            insert.addBindValue(convo);
            insert.addBindValue(1);
            insert.addBindValue(hex(random, 64));
            insert.addBindValue(body(random));
            insert.addBindValue(data);
            insert.addBindValue(hex(random, 64));
            insert.addBindValue(next);
            if (!insert.exec()) {
                state.SkipWithError(qPrintable(insert.lastError().text()));
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_OpenConversation(benchmark::State &state)
{
    Databases::instance().signIn(variantOf(state));
    std::mt19937 random(1);
    for (auto _ : state) {
        const int convo = anyMessage(random).convo;
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query;
        ZivraDBAdapter::buildRetrieveMessagesQuery(query, convo, -1, 0, kPageSize);
        readAll(query, state);
    }
}

void BM_PageBack(benchmark::State &state)
{
    Databases::instance().signIn(variantOf(state));
    std::mt19937 random(2);
    for (auto _ : state) {
        const Message &m = anyMessage(random);
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query;
        ZivraDBAdapter::buildRetrieveMessagesQuery(query, m.convo, m.seconds * 1000000 + m.usec, 0, kPageSize);
        readAll(query, state);
    }
}

void BM_MessageRange(benchmark::State &state)
{
    Databases::instance().signIn(variantOf(state));
    std::mt19937 random(3);
    for (auto _ : state) {
        const Message &m = anyMessage(random);
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query;
        ZivraDBAdapter::buildRetrieveMessageRangeQuery(query, m.convo, quint64(m.seconds), quint64(m.usec), 25, 25);
        readAll(query, state);
    }
}

void BM_UnreadCounts100(benchmark::State &state)
{
    Databases::instance().signIn(variantOf(state));
    std::mt19937 random(4);
    const int convos = Databases::instance().history().convos;
    const qint64 after = (kYearStart + kYearSeconds - 30 * 24 * 3600) * 1000000;
    for (auto _ : state) {
        const int first = int(random() % unsigned(convos));
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(ZivraDBAdapter::queryUnreadCount((first + i) % convos + 1, after));
    }
}

void search(benchmark::State &state, ZivraDBAdapter::SearchType kind, const QString &text)
{
    Databases::instance().signIn(variantOf(state));
    int rows = 0;
    for (auto _ : state) {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        QSqlQuery query;
        ZivraDBAdapter::buildSearchActionQuery(nullptr, query, text, kind, 50, 0, QString(), {});
        rows = readAll(query, state);
    }
    state.counters["rows"] = rows;
}

void BM_SearchMessages(benchmark::State &state)
{
    search(state, ZivraDBAdapter::SearchMessages, QLatin1String(kRareWord));
}

void BM_SearchFiles(benchmark::State &state)
{
    search(state, ZivraDBAdapter::SearchFiles, QStringLiteral("contract"));
}

void variants(benchmark::internal::Benchmark *b)
{
    b->ArgName("variant")
        ->Arg(Plain)
        ->Arg(Keyed)
        ->Arg(Plain1K)
        ->Arg(KeyedCache)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Fixed iteration counts where one iteration takes long or changes the file;
// 0 lets the library decide.
struct Timed
{
    const char *name;
    int iterations;
};
const Timed kTimed[] = {
    { "BM_OpenToReady", 5 },  { "BM_ForeignKeyCheck", 3 },  { "BM_NewThreadFirstQuery", 50 },
    { "BM_LoginBacklog", 5 }, { "BM_OpenConversation", 0 }, { "BM_PageBack", 0 },
    { "BM_MessageRange", 0 }, { "BM_UnreadCounts100", 0 },  { "BM_SearchMessages", 3 },
    { "BM_SearchFiles", 3 },
};

int iterationsOf(const char *name)
{
    for (const Timed &timed : kTimed) {
        if (std::string(timed.name) == name)
            return timed.iterations;
    }
    return 0;
}

#define ZIVRA_TIMED(fn)                                                                                                \
    BENCHMARK(fn)->Apply(variants)->Apply([](benchmark::internal::Benchmark *b) {                                      \
        if (const int n = iterationsOf(#fn))                                                                           \
            b->Iterations(n);                                                                                          \
    })

ZIVRA_TIMED(BM_OpenToReady);
ZIVRA_TIMED(BM_ForeignKeyCheck);
ZIVRA_TIMED(BM_NewThreadFirstQuery);
ZIVRA_TIMED(BM_LoginBacklog);
ZIVRA_TIMED(BM_OpenConversation);
ZIVRA_TIMED(BM_PageBack);
ZIVRA_TIMED(BM_MessageRange);
ZIVRA_TIMED(BM_UnreadCounts100);
ZIVRA_TIMED(BM_SearchMessages);
ZIVRA_TIMED(BM_SearchFiles);

void printRatios(const TimingReporter &times)
{
    std::printf("\n%-24s %11s %11s %11s %11s %11s %11s %11s\n", "operation", "plain ms", "plain1k ms", "keyed ms",
                "keyed32M ms", "keyed/plain", "keyed/1k", "32M/plain");
    for (const Timed &timed : kTimed) {
        std::array<std::optional<double>, VariantCount> t;
        for (int v = 0; v < VariantCount; ++v) {
            std::string run = std::string(timed.name) + "/variant:" + std::to_string(v);
            if (timed.iterations)
                run += "/iterations:" + std::to_string(timed.iterations);
            t[size_t(v)] = times.time(run + "/real_time");
        }
        auto ms = [](const std::optional<double> &value) { return value ? *value : -1.0; };
        const double ratioPlain = t[Keyed] && t[Plain] ? *t[Keyed] / *t[Plain] : -1;
        const double ratio1k = t[Keyed] && t[Plain1K] ? *t[Keyed] / *t[Plain1K] : -1;
        const double ratioCache = t[KeyedCache] && t[Plain] ? *t[KeyedCache] / *t[Plain] : -1;
        std::printf("%-24s %11.3f %11.3f %11.3f %11.3f %10.2fx %10.2fx %10.2fx%s\n", timed.name, ms(t[Plain]),
                    ms(t[Plain1K]), ms(t[Keyed]), ms(t[KeyedCache]), ratioPlain, ratio1k, ratioCache,
                    ratioPlain > 1.15 ? "  over 1.15x" : "");
    }
}

// Only warnings and worse: the adapter's per-query debug lines would be
// timed too.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    // As users run it: the storage statistics of other environments read
    // the whole file at every start.
    ZivraCore::ZivraRuntime::m_environmentType = ZivraCore::ZivraRuntime::ZIVRA_ENV_PRODUCTION;
    return runBenchmarks(argc, argv, printRatios);
}
