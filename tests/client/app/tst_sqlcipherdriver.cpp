// The encrypted SQL driver through Qt's SQL layer.

#include "support/tempdatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <limits>

using ZivraTest::TempDatabase;

namespace {

const QString kKey = QStringLiteral("correct horse 'battery' staple");

QVariant scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return QVariant();
    }
    if (!query.next()) {
        ADD_FAILURE() << sql.toStdString() << ": no row";
        return QVariant();
    }
    return query.value(0);
}

} // namespace

TEST(SqlCipherDriver, KeyedDatabaseTakesCipherSettingsAndModernSql)
{
    TempDatabase temp(kKey);
    QSqlDatabase db = temp.db();
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.driverName(), QStringLiteral("QSQLCIPHER_ZIVRA"));

    EXPECT_TRUE(TempDatabase::exec(db, QStringLiteral("PRAGMA cipher_compatibility = 3;")));
    EXPECT_TRUE(TempDatabase::exec(db, QStringLiteral("PRAGMA cipher_log_level = NONE")));
    EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA journal_mode = WAL")).toString(), QStringLiteral("wal"));
    EXPECT_FALSE(scalar(db, QStringLiteral("PRAGMA cipher_version")).toString().isEmpty());

    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("CREATE TABLE counters (name TEXT PRIMARY KEY, hits INTEGER NOT NULL) WITHOUT ROWID")));
    QSqlQuery upsert(db);
    ASSERT_TRUE(upsert.prepare(QStringLiteral("INSERT INTO counters (name, hits) VALUES (:name, 1) "
                                              "ON CONFLICT(name) DO UPDATE SET hits = hits + 1")));
    for (const char *name : {"a", "b", "a", "a"}) {
        upsert.bindValue(QStringLiteral(":name"), QString::fromLatin1(name));
        ASSERT_TRUE(upsert.exec()) << upsert.lastError().text().toStdString();
    }
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT hits FROM counters WHERE name = 'a'")).toInt(), 3);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT hits FROM counters WHERE name = 'b'")).toInt(), 1);
}

TEST(SqlCipherDriver, FileIsUnreadableWithoutTheKey)
{
    TempDatabase temp(kKey);
    ASSERT_TRUE(TempDatabase::exec(temp.db(), QStringLiteral("CREATE TABLE secrets (value TEXT)")));
    ASSERT_TRUE(TempDatabase::exec(temp.db(), QStringLiteral("INSERT INTO secrets VALUES ('the plain text marker')")));
    temp.close();

    QFile file(temp.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.startsWith(QByteArrayLiteral("SQLite format 3")));
    EXPECT_FALSE(bytes.contains("the plain text marker"));
    EXPECT_FALSE(bytes.contains("CREATE TABLE"));

    struct Attempt
    {
        QString key;
        bool readable;
    };
    const Attempt attempts[] = {{QString(), false}, {QStringLiteral("wrong key"), false}, {kKey, true}};
    for (const Attempt &attempt : attempts) {
        ASSERT_TRUE(temp.reopen(attempt.key));
        QSqlQuery query(temp.db());
        const bool ok = query.exec(QStringLiteral("SELECT value FROM secrets")) && query.next();
        EXPECT_EQ(ok, attempt.readable) << attempt.key.toStdString();
        if (attempt.readable) {
            EXPECT_EQ(query.value(0).toString(), QStringLiteral("the plain text marker"));
        } else {
            // SQLITE_NOTADB: the header cannot be read as SQLite.
            EXPECT_EQ(query.lastError().nativeErrorCode(), QStringLiteral("26"));
            EXPECT_EQ(query.lastError().type(), QSqlError::StatementError);
        }
    }
}

TEST(SqlCipherDriver, EachDatabaseGetsItsOwnDriver)
{
    TempDatabase first(kKey);
    TempDatabase second(kKey);
    ASSERT_TRUE(first.db().isOpen());
    ASSERT_TRUE(second.db().isOpen());
    EXPECT_NE(first.db().driver(), second.db().driver());
    EXPECT_NE(first.db().driver()->handle().data(), nullptr);
}

struct BindCase
{
    const char *name;
    QVariant value;
    QVariant expected; // what reads back
    const char *storageClass;
};

void PrintTo(const BindCase &c, std::ostream *os)
{
    *os << c.name;
}

class SqlCipherBinds : public ::testing::TestWithParam<BindCase>
{
};

TEST_P(SqlCipherBinds, PositionalValueRoundTrips)
{
    const BindCase &c = GetParam();
    TempDatabase temp(kKey);
    ASSERT_TRUE(TempDatabase::exec(temp.db(), QStringLiteral("CREATE TABLE t (v)")));
    QSqlQuery insert(temp.db());
    ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO t (v) VALUES (?)")));
    insert.addBindValue(c.value);
    ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();

    QSqlQuery select(temp.db());
    ASSERT_TRUE(select.exec(QStringLiteral("SELECT v, typeof(v) FROM t")));
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.value(1).toString().toStdString(), c.storageClass);
    if (c.expected.isNull()) {
        EXPECT_TRUE(select.isNull(0));
    } else {
        EXPECT_FALSE(select.isNull(0));
        EXPECT_EQ(select.value(0), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, SqlCipherBinds,
    ::testing::Values(
        BindCase{"text", QStringLiteral("grüße 👋"), QStringLiteral("grüße 👋"), "text"},
        BindCase{"emptyText", QString(""), QString(""), "text"},
        BindCase{"blobWithZeros", QByteArray("\0a\0b\xff", 5), QByteArray("\0a\0b\xff", 5), "blob"},
        BindCase{"int", 42, qint64(42), "integer"},
        BindCase{"bool", true, qint64(1), "integer"},
        BindCase{"int64", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min(), "integer"},
        BindCase{"uint64InRange", qulonglong(1) << 62, qint64(1) << 62, "integer"},
        BindCase{"uint64BeyondInt64", std::numeric_limits<qulonglong>::max(),
                 QStringLiteral("18446744073709551615"), "text"},
        BindCase{"double", 2.5, 2.5, "real"},
        BindCase{"null", QVariant(QMetaType::fromType<int>()), QVariant(), "null"},
        BindCase{"nullText", QString(), QVariant(), "null"},
        BindCase{"dateTime", QDateTime(QDate(2026, 12, 17), QTime(18, 5, 7, 123), Qt::UTC),
                 QStringLiteral("2026-12-17T18:05:07.123Z"), "text"}),
    [](const ::testing::TestParamInfo<BindCase> &info) { return std::string(info.param.name); });

TEST(SqlCipherDriver, NamedPlaceholdersMayRepeat)
{
    TempDatabase temp(kKey);
    QSqlQuery query(temp.db());
    ASSERT_TRUE(query.prepare(QStringLiteral("SELECT :a || :b || :a, :b")));
    query.bindValue(QStringLiteral(":a"), QStringLiteral("x"));
    query.bindValue(QStringLiteral(":b"), QStringLiteral("y"));
    ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("xyx"));
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("y"));

    // Rebinding reuses the prepared statement.
    query.bindValue(QStringLiteral(":a"), QStringLiteral("p"));
    ASSERT_TRUE(query.exec());
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("pyp"));
}

TEST(SqlCipherDriver, ReportsErrorsAsSqlErrors)
{
    TempDatabase temp(kKey);
    QSqlDatabase db = temp.db();
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT UNIQUE)")));
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("INSERT INTO u (name) VALUES ('a')")));

    struct ErrorCase
    {
        QString sql;
        QString nativeCode;
        QString databaseText;
    };
    const ErrorCase cases[] = {
        {QStringLiteral("SELEC 1"), QStringLiteral("1"), QStringLiteral("syntax error")},
        {QStringLiteral("SELECT * FROM missing"), QStringLiteral("1"), QStringLiteral("no such table")},
        // SQLITE_CONSTRAINT_UNIQUE: extended result codes are on.
        {QStringLiteral("INSERT INTO u (name) VALUES ('a')"), QStringLiteral("2067"), QStringLiteral("UNIQUE")},
        {QStringLiteral("SELECT 1; SELECT 2"), QStringLiteral("21"), QString()},
    };
    for (const ErrorCase &c : cases) {
        QSqlQuery query(db);
        EXPECT_FALSE(query.exec(c.sql)) << c.sql.toStdString();
        const QSqlError error = query.lastError();
        EXPECT_EQ(error.type(), c.sql.startsWith(u"INSERT") ? QSqlError::ConnectionError : QSqlError::StatementError)
            << c.sql.toStdString();
        EXPECT_EQ(error.nativeErrorCode(), c.nativeCode) << c.sql.toStdString();
        EXPECT_TRUE(error.databaseText().contains(c.databaseText)) << error.databaseText().toStdString();
    }

    QSqlQuery mismatch(db);
    ASSERT_TRUE(mismatch.prepare(QStringLiteral("INSERT INTO u (id, name) VALUES (?, ?)")));
    mismatch.addBindValue(7);
    EXPECT_FALSE(mismatch.exec());
    EXPECT_EQ(mismatch.lastError().driverText(), QStringLiteral("Parameter count mismatch"));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM u")).toInt(), 1);
}

TEST(SqlCipherDriver, TransactionsAndLastInsertId)
{
    TempDatabase temp(kKey);
    QSqlDatabase db = temp.db();
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("CREATE TABLE m (id INTEGER PRIMARY KEY, body TEXT)")));

    ASSERT_TRUE(db.transaction());
    QSqlQuery insert(db);
    ASSERT_TRUE(insert.exec(QStringLiteral("INSERT INTO m (body) VALUES ('kept')")));
    EXPECT_EQ(insert.lastInsertId().toLongLong(), 1);
    EXPECT_EQ(insert.numRowsAffected(), 1);
    ASSERT_TRUE(db.commit());

    ASSERT_TRUE(db.transaction());
    ASSERT_TRUE(insert.exec(QStringLiteral("INSERT INTO m (body) VALUES ('dropped')")));
    EXPECT_EQ(insert.lastInsertId().toLongLong(), 2);
    ASSERT_TRUE(db.rollback());

    EXPECT_EQ(scalar(db, QStringLiteral("SELECT group_concat(body) FROM m")).toString(), QStringLiteral("kept"));
    EXPECT_FALSE(db.commit()); // no transaction is open
    EXPECT_EQ(db.lastError().type(), QSqlError::TransactionError);
}

TEST(SqlCipherDriver, ScrollsBothWaysUnlessForwardOnly)
{
    TempDatabase temp(kKey);
    QSqlDatabase db = temp.db();
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("CREATE TABLE n (v INTEGER)")));
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("INSERT INTO n VALUES (0), (1), (2), (3), (4)")));

    QSqlQuery scroll(db);
    ASSERT_TRUE(scroll.exec(QStringLiteral("SELECT v FROM n ORDER BY v")));
    EXPECT_EQ(scroll.size(), -1);
    ASSERT_TRUE(scroll.last());
    EXPECT_EQ(scroll.value(0).toInt(), 4);
    ASSERT_TRUE(scroll.previous());
    EXPECT_EQ(scroll.value(0).toInt(), 3);
    ASSERT_TRUE(scroll.seek(1));
    EXPECT_EQ(scroll.value(0).toInt(), 1);
    ASSERT_TRUE(scroll.first());
    EXPECT_EQ(scroll.value(0).toInt(), 0);
    EXPECT_FALSE(scroll.seek(5));

    QSqlQuery forward(db);
    forward.setForwardOnly(true);
    ASSERT_TRUE(forward.exec(QStringLiteral("SELECT v FROM n ORDER BY v")));
    int expected = 0;
    while (forward.next())
        EXPECT_EQ(forward.value(0).toInt(), expected++);
    EXPECT_EQ(expected, 5);
    EXPECT_FALSE(forward.previous());

    QSqlQuery empty(db);
    ASSERT_TRUE(empty.exec(QStringLiteral("SELECT v FROM n WHERE v > 100")));
    EXPECT_TRUE(empty.isSelect());
    EXPECT_FALSE(empty.next());
    EXPECT_EQ(empty.record().count(), 1);
}

TEST(SqlCipherDriver, DescribesTablesAndRecords)
{
    TempDatabase temp(kKey);
    QSqlDatabase db = temp.db();
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral(
        "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'nobody', photo BLOB, score REAL)")));
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("CREATE VIEW names AS SELECT name FROM people")));

    EXPECT_EQ(db.tables(QSql::Tables), QStringList{QStringLiteral("people")});
    EXPECT_EQ(db.tables(QSql::Views), QStringList{QStringLiteral("names")});
    EXPECT_TRUE(db.tables(QSql::SystemTables).contains(QStringLiteral("sqlite_master")));

    const QSqlRecord record = db.record(QStringLiteral("people"));
    ASSERT_EQ(record.count(), 4);
    EXPECT_EQ(record.field(0).metaType().id(), QMetaType::Int);
    EXPECT_TRUE(record.field(0).isAutoValue());
    EXPECT_EQ(record.field(1).defaultValue().toString(), QStringLiteral("nobody"));
    EXPECT_EQ(record.field(1).requiredStatus(), QSqlField::Required);
    EXPECT_EQ(record.field(2).metaType().id(), QMetaType::QByteArray);
    EXPECT_EQ(record.field(3).metaType().id(), QMetaType::Double);

    const QSqlIndex primary = db.primaryIndex(QStringLiteral("people"));
    ASSERT_EQ(primary.count(), 1);
    EXPECT_EQ(primary.fieldName(0), QStringLiteral("id"));

    // A table name is only ever a value: it cannot change the statement.
    EXPECT_TRUE(db.record(QStringLiteral("people'); DROP TABLE people; --")).isEmpty());
    EXPECT_TRUE(db.record(QStringLiteral("main.people")).count() == 4);
    EXPECT_TRUE(db.tables().contains(QStringLiteral("people")));

    EXPECT_EQ(db.driver()->escapeIdentifier(QStringLiteral("we\"ird"), QSqlDriver::FieldName),
              QStringLiteral("\"we\"\"ird\""));
    EXPECT_EQ(db.driver()->escapeIdentifier(QStringLiteral("main.people"), QSqlDriver::TableName),
              QStringLiteral("\"main\".\"people\""));
}

TEST(SqlCipherDriver, NotifiesSubscribedTableChanges)
{
    TempDatabase temp(kKey);
    QSqlDatabase db = temp.db();
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("CREATE TABLE watched (v TEXT)")));
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("CREATE TABLE other (v TEXT)")));

    QSqlDriver *driver = db.driver();
    QList<QPair<QString, qint64>> seen;
    QObject::connect(driver, &QSqlDriver::notification,
                     [&seen](const QString &name, QSqlDriver::NotificationSource, const QVariant &payload) {
                         seen.append({name, payload.toLongLong()});
                     });
    ASSERT_TRUE(driver->subscribeToNotification(QStringLiteral("watched")));
    EXPECT_FALSE(driver->subscribeToNotification(QStringLiteral("watched")));
    EXPECT_EQ(driver->subscribedToNotifications(), QStringList{QStringLiteral("watched")});

    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("INSERT INTO other VALUES ('x')")));
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("INSERT INTO watched VALUES ('a'), ('b')")));
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], qMakePair(QStringLiteral("watched"), qint64(1)));
    EXPECT_EQ(seen[1], qMakePair(QStringLiteral("watched"), qint64(2)));

    ASSERT_TRUE(driver->unsubscribeFromNotification(QStringLiteral("watched")));
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("INSERT INTO watched VALUES ('c')")));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 2);
}

TEST(SqlCipherDriver, RegexpFunctionOnRequest)
{
    TempDatabase temp(kKey);
    temp.close();
    QSqlDatabase db = temp.db();
    db.setConnectOptions(QStringLiteral("QSQLITE_ENABLE_REGEXP"));
    ASSERT_TRUE(temp.reopen(kKey));

    EXPECT_EQ(scalar(db, QStringLiteral("SELECT 'zivra-42' REGEXP '^zivra-[0-9]+$'")).toInt(), 1);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT 'zivra' REGEXP '^[0-9]+$'")).toInt(), 0);
    QSqlQuery invalid(db);
    EXPECT_FALSE(invalid.exec(QStringLiteral("SELECT 'a' REGEXP '(' ")) && invalid.next());
}

TEST(SqlCipherDriver, CloseFinalisesOpenStatements)
{
    TempDatabase temp(kKey);
    QSqlDatabase db = temp.db();
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("CREATE TABLE r (v)")));
    ASSERT_TRUE(TempDatabase::exec(db, QStringLiteral("INSERT INTO r VALUES (1), (2)")));
    QSqlQuery open(db);
    ASSERT_TRUE(open.exec(QStringLiteral("SELECT v FROM r")));
    ASSERT_TRUE(open.next());
    db.close();
    EXPECT_FALSE(db.lastError().isValid()) << db.lastError().text().toStdString();
    EXPECT_FALSE(open.next());
    ASSERT_TRUE(temp.reopen(kKey));
    EXPECT_EQ(scalar(temp.db(), QStringLiteral("SELECT count(*) FROM r")).toInt(), 2);
}
