#include "db/zivradbadapter.h"
#include "db/zivradbevent.h"

#include "environment/environmentmgr.h"
#include "environment/zivradatabasestoragestats.h"
#include "environment/zivralogger.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "runtime/zivraruntime.h"

#include <QAtomicInt>
#include <QDebug>
#include <QMap>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using ZivraCore::ZivraRuntime;

namespace {

bool botApiEnabled()
{
    return ZivraRuntime::m_runtimeSettingMask & ZivraRuntime::RUNTIME_BOT_API_CLIENT;
}

// A column is there when selecting it gives an active query. A missing one
// is an ordinary failed statement, logged unless the caller silenced it.
bool columnPresent(const QString &column, const QString &table, QSqlDatabase db)
{
    QSqlQuery query = ZivraDBAdapter::runQuery(QStringLiteral("SELECT %1 from %2").arg(column, table), db);
    const bool present = query.isActive();
    query.finish();
    return present;
}

bool tablePresent(const QString &table, QSqlDatabase db)
{
    QSqlQuery query =
        ZivraDBAdapter::runQuery(QStringLiteral("SELECT 1 from ") + table + QStringLiteral(" LIMIT 1"), db);
    const bool present = query.isActive();
    query.finish();
    return present;
}

void addColumn(const QString &table, const QString &column, const char *typeClause, QSqlDatabase db)
{
    ZivraDBAdapter::runQuery(
        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 ").arg(table, column) + QLatin1String(typeClause), db)
        .finish();
}

using Schema = QMap<QString, QSet<QString>>;

// Every table with its column names, as the file holds them.
Schema readSchema(QSqlDatabase &db)
{
    Schema schema;
    QStringList tables;
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
            return schema;
        while (query.next())
            tables.append(query.value(0).toString());
    }
    for (const QString &table : std::as_const(tables)) {
        QSet<QString> &columns = schema[table];
        QSqlQuery query(db);
        // Names come from sqlite_master; quoting keeps the pragma one argument.
        if (!query.exec(
                QStringLiteral("PRAGMA table_info(\"%1\")").arg(QString(table).replace(u'"', QStringLiteral("\"\"")))))
            continue;
        while (query.next())
            columns.insert(query.value(1).toString());
    }
    return schema;
}

// What a database created new at the current version has, read from one
// built in memory by the same code that creates it.
Schema currentSchema()
{
    static QAtomicInt counter;
    const QString name = QStringLiteral("zivra_schema_reference_%1").arg(counter.fetchAndAddRelaxed(1));
    Schema schema;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(ZivraDBAdapter::DriverName), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open()) {
            ZivraDBAdapter::createDatabase(db);
            schema = readSchema(db);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return schema;
}

// Tables and "table.column" names that the current schema has and `db` lacks.
QStringList missingFromCurrentSchema(QSqlDatabase &db)
{
    const Schema expected = currentSchema();
    if (expected.isEmpty())
        return { QStringLiteral("<reference schema unavailable>") };
    const Schema actual = readSchema(db);
    QStringList missing;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto found = actual.constFind(it.key());
        if (found == actual.cend()) {
            missing.append(it.key());
            continue;
        }
        for (const QString &column : it.value()) {
            if (!found->contains(column))
                missing.append(it.key() + QLatin1Char('.') + column);
        }
    }
    missing.sort();
    return missing;
}

} // namespace

// ---- start-up ----

bool ZivraDBAdapter::initializeDB(ZivraAppContext *context, const QString &key, bool &lockFailed, zivraDBEvent *event,
                                  ZivraCore::ZivraSession *session)
{
    Q_UNUSED(context)
    QMutexLocker locker(&m_lock);
    qInfo() << "DATABASE CONNECT: initializeDB, encrypted is" << bool(m_encryptedDB);

    if (isDBOpen()) {
        qWarning() << "DATABASE CONNECT: Database is already open, this is an error";
        return false;
    }

    QSqlDatabase db = getConnection(key, lockFailed);
    if (!db.isValid() || !db.isOpen()) {
        qCritical() << "DATABASE CONNECT: Can't get access to the database";
        return false;
    }

    foreignKeyCheck(db, false);
    createIndices(db);

    bool versionKnown = false;
    int version = 0;
    {
        QSqlQuery query = runQuery(QStringLiteral("PRAGMA user_version"), db);
        if (query.isActive() && query.next()) {
            version = query.value(0).toInt(&versionKnown);
            if (versionKnown)
                qDebug() << "Database version:" << version;
        }
        query.finish();
    }

    if (versionKnown && version >= 0 && version < DATABASE_VERSION) {
        if (performMigration(db, version, event) && event)
            event->raiseDownloadStarted(false);
    }

    if (session) {
        const QSharedPointer<EnvironmentMgr> environment = ZivraRuntime::getEnvironmentMgr();
        if (environment && session->getAccount())
            environment->loadJson(QString::fromUtf8(session->getAccount()->envJson), false);
    }

    if (ZivraRuntime::m_environmentType != ZivraRuntime::ZIVRA_ENV_PRODUCTION) {
        ZivraDatabaseStorageStats stats;
        stats.collect();
        stats.logReport();
    }
    return true;
}

// ---- upgrades ----

bool ZivraDBAdapter::performMigration(QSqlDatabase &db, int version, zivraDBEvent *event)
{
    if (version >= DATABASE_VERSION)
        return false;
    qInfo() << "Migrating DB from" << version << "to" << DATABASE_VERSION;

    struct Step
    {
        int number;
        void (*run)(QSqlDatabase &);
    };
    // 20 and 21 are not part of the chain: stored versions 19 to 21 all
    // continue at 22.
    static const Step steps[] = {
        { 1, migration01 },  { 2, migration02 },  { 3, migration03 },  { 4, migration04 },  { 5, migration05 },
        { 6, migration06 },  { 7, migration07 },  { 8, migration08 },  { 9, migration09 },  { 10, migration10 },
        { 11, migration11 }, { 12, migration12 }, { 13, migration13 }, { 14, migration14 }, { 15, migration15 },
        { 16, migration16 }, { 17, migration17 }, { 18, migration18 }, { 19, migration19 }, { 22, migration22 },
        { 23, migration23 }, { 24, migration24 }, { 25, migration25 }, { 26, migration26 }, { 27, migration27 },
        { 28, migration28 }, { 29, migration29 }, { 30, migration30 }, { 31, migration31 }, { 32, migration32 },
        { 33, migration33 }, { 34, migration34 },
    };

    if (version <= 0)
        legacyMigrations(db, event);
    for (const Step &step : steps) {
        if (step.number > version)
            step.run(db);
    }
    if (botApiEnabled())
        oldBotMigrations(db);

    // The steps report nothing, so what they left is checked instead: a
    // version written over a partial schema would never be upgraded again.
    // Every step can run twice, so keeping the old version reruns them next
    // time.
    const QStringList missing = missingFromCurrentSchema(db);
    if (missing.isEmpty()) {
        setDatabaseVersion(db, DATABASE_VERSION);
    } else {
        qCritical().noquote() << "MIGRATION: upgrade incomplete, version" << version
                              << "kept; missing:" << missing.join(QStringLiteral(", "));
    }
    return true;
}

void ZivraDBAdapter::legacyMigrations(QSqlDatabase &db, zivraDBEvent *event)
{
    if (!columnPresent(Zivra_Convo_KEY_pendingRecovery, TABLE_Zivra_Convo, db))
        addColumn(TABLE_Zivra_Convo, Zivra_Convo_KEY_pendingRecovery, "INTEGER DEFAULT 0", db);
    if (!columnPresent(Zivra_User_KEY_securityLevelId, TABLE_Zivra_User, db))
        addColumn(TABLE_Zivra_User, Zivra_User_KEY_securityLevelId, "INTEGER DEFAULT 0", db);

    if (!columnPresent(Zivra_Account_KEY_migrationDoneOnDeleteCascade, TABLE_Zivra_Account, db)) {
        // The marker goes in first, so that a rebuild that fails is not
        // tried again at the next start.
        addColumn(TABLE_Zivra_Account, Zivra_Account_KEY_migrationDoneOnDeleteCascade, "INTEGER DEFAULT 1", db);

        struct Rebuild
        {
            const QString &table;
            const char *create;
            const char *copy;
            const char *migrated;
            const char *failed;
        };
        const Rebuild rebuilds[] = {
            { TABLE_Zivra_ConvoUser,
              "CREATE TABLE Zivra_ConvoUser (user INTEGER, convo INTEGER, userSigningKey BLOB, FOREIGN KEY(user) "
              "REFERENCES Zivra_User(_id) ON DELETE CASCADE, FOREIGN KEY(convo) REFERENCES Zivra_Convo(_id) ON DELETE "
              "CASCADE, UNIQUE(user, convo) );",
              "(user, convo, userSigningKey) SELECT user, convo, userSigningKey",
              "MIGRATION: ConvoUser Table migrated.", "MIGRATION: Failed, ConvoUser Table not migrated." },
            { TABLE_Zivra_RoomMaster,
              "CREATE TABLE Zivra_RoomMaster (master INTEGER, room INTEGER, FOREIGN KEY(master) REFERENCES "
              "Zivra_User(_id), FOREIGN KEY(room) REFERENCES Zivra_Convo(_id) ON DELETE CASCADE, UNIQUE(master, room) "
              ");",
              "(master, room) SELECT master, room", "MIGRATION: RoomMaster Table migrated.",
              "MIGRATION: Failed, RoomMaster Table not migrated." },
            { TABLE_Zivra_SyncMsgEvents,
              "CREATE TABLE Zivra_SyncMsgEvents (convoID INTEGER, msgID TEXT, msgKey BLOB, senderUserIDHash TEXT, "
              "senderAppIDHash TEXT, msgType TEXT, ctlMsgType TEXT, timestamp INTEGER, idStateKey BLOB, FOREIGN "
              "KEY(convoID) REFERENCES Zivra_Convo(_id) ON DELETE CASCADE, UNIQUE(convoID, msgID) );",
              "(convoID, msgID, msgKey, senderUserIDHash, senderAppIDHash, msgType, ctlMsgType, timestamp, idStateKey) "
              "SELECT convoID, msgID, msgKey, senderUserIDHash, senderAppIDHash, msgType, ctlMsgType, timestamp, "
              "idStateKey",
              "MIGRATION: SyncMsgEvents Table migrated.", "MIGRATION: Failed, SyncMsgEvents Table not migrated." },
            { TABLE_Zivra_FileVault,
              "CREATE TABLE Zivra_FileVault (convo INTEGER, guid TEXT, domain TEXT, key BLOB, version INTEGER, "
              "fileHash TEXT, timestamp INTEGER, fileData BLOB, FOREIGN KEY(convo) REFERENCES Zivra_Convo(_id) ON "
              "DELETE CASCADE );",
              "(convo, guid, domain, key, version, fileHash, timestamp, fileData) SELECT convo, guid, domain, key, "
              "version, fileHash, timestamp, fileData",
              "MIGRATION: FileVault Table migrated.", "MIGRATION: Failed, FileVault Table not migrated." },
        };
        for (const Rebuild &rebuild : rebuilds) {
            QString copy = QString::fromLatin1(rebuild.copy);
            if (recreateTable(db, rebuild.table, QString::fromLatin1(rebuild.create), copy, false))
                qInfo().noquote() << rebuild.migrated;
            else
                qCritical().noquote() << rebuild.failed;
        }
    }

    if (!columnPresent(Zivra_App_KEY_serverStatus, TABLE_Zivra_App, db))
        addColumn(TABLE_Zivra_App, Zivra_App_KEY_serverStatus, "INTEGER DEFAULT 0", db);
    if (!columnPresent(Zivra_Message_KEY_retryCount, TABLE_Zivra_Message, db))
        addColumn(TABLE_Zivra_Message, Zivra_Message_KEY_retryCount, "INTEGER DEFAULT 0", db);

    if (!botApiEnabled())
        return;

    // Raised once for the key-value table and once for the first of the
    // message tables that is missing.
    bool raised = false;
    auto raiseOnce = [&]() {
        if (event && !raised)
            event->raiseDownloadStarted(true);
        raised = true;
    };

    if (!tablePresent(TABLE_ZivraIO_KeyValues, db)) {
        if (event)
            event->raiseDownloadStarted(true);
        runQuery(QStringLiteral("CREATE TABLE ") + TABLE_ZivraIO_KeyValues
                     + QStringLiteral(" (kvkey TEXT UNIQUE, kvvalue TEXT);"),
                 db)
            .finish();
    }
    if (!tablePresent(TABLE_ZivraIO_MessageQueue, db)) {
        if (event)
            event->raiseDownloadStarted(true);
        raised = true;
        runQuery(QStringLiteral("CREATE TABLE ") + TABLE_ZivraIO_MessageQueue + QStringLiteral("(id int primary key, ")
                     + QStringLiteral("timestamp int NOT NULL, ") + QStringLiteral("type int, ")
                     + QStringLiteral("json text NOT NULL, ") + QStringLiteral("has_attachment int );"),
                 db)
            .finish();
        runQuery(QStringLiteral("CREATE INDEX messages_time_index ON ") + TABLE_ZivraIO_MessageQueue
                     + QStringLiteral(" (timestamp)"),
                 db)
            .finish();
    }
    if (!tablePresent(TABLE_ZivraIO_Attachments, db)) {
        raiseOnce();
        runQuery(QStringLiteral("CREATE TABLE ") + TABLE_ZivraIO_Attachments + QStringLiteral(" (id int primary key, ")
                     + QStringLiteral("message_id int NOT NULL, filename text NOT NULL, realfilename text NOT NULL, "
                                      "FOREIGN KEY (message_id) REFERENCES ")
                     + TABLE_ZivraIO_MessageQueue + QStringLiteral("(id) ON DELETE CASCADE)"),
                 db)
            .finish();
    }
    if (!tablePresent(Table_ZivraIO_NetworkRooms, db)) {
        raiseOnce();
        // No foreign key: conversation ids are unique only per account.
        runQuery(QStringLiteral("CREATE TABLE ") + Table_ZivraIO_NetworkRooms + QStringLiteral(" (id int primary key, ")
                     + QStringLiteral("network text NOT NULL, security_group text, vGroupID text NOT NULL)"),
                 db)
            .finish();
    }
    if (!tablePresent(Table_ZivraIO_MessageStatus, db)) {
        raiseOnce();
        runQuery(QStringLiteral("CREATE TABLE ") + Table_ZivraIO_MessageStatus
                     + QStringLiteral(" (id int primary key, ")
                     + QStringLiteral("message_custom_id text NOT NULL, user text NOT NULL, status integer, "
                                      "status_message text, sent_datetime BIGINT, read_datetime BIGINT, ack_datetime "
                                      "BIGINT, meta text, msgID text)"),
                 db)
            .finish();
        runQuery(QStringLiteral("CREATE INDEX message_status_index ON ") + Table_ZivraIO_MessageStatus
                     + QStringLiteral(" (message_custom_id, user)"),
                 db)
            .finish();
    }
    if (!columnPresent(ZivraIO_MessageStatus_meta, Table_ZivraIO_MessageStatus, db))
        addColumn(Table_ZivraIO_MessageStatus, ZivraIO_MessageStatus_meta, "TEXT", db);
    if (!columnPresent(ZivraIO_MessageStatus_sentDateTime, Table_ZivraIO_MessageStatus, db)) {
        addColumn(Table_ZivraIO_MessageStatus, ZivraIO_MessageStatus_sentDateTime, "BIGINT DEFAULT 0", db);
        addColumn(Table_ZivraIO_MessageStatus, ZivraIO_MessageStatus_readDateTime, "BIGINT DEFAULT 0", db);
        addColumn(Table_ZivraIO_MessageStatus, ZivraIO_MessageStatus_msgID, "TEXT", db);
        addColumn(Table_ZivraIO_MessageStatus, ZivraIO_MessageStatus_ackDateTime, "BIGINT DEFAULT 0", db);
    }
    if (tablePresent(Table_ZivraIO_MessageIDTable, db)) {
        if (!columnPresent(ZivraIO_MessageIDTable_status, Table_ZivraIO_MessageIDTable, db))
            addColumn(Table_ZivraIO_MessageIDTable, ZivraIO_MessageIDTable_status, "INTEGER DEFAULT 0", db);
    } else {
        raiseOnce();
        runQuery(QStringLiteral("CREATE TABLE ") + Table_ZivraIO_MessageIDTable
                     + QStringLiteral(" (id int primary key, ")
                     + QStringLiteral("message_id TEXT NOT NULL UNIQUE, sender TEXT NOT NULL, target TEXT, when_sent "
                                      "TEXT, message TEXT, status INTEGER DEFAULT 0)"),
                 db)
            .finish();
        runQuery(QStringLiteral("CREATE INDEX message_id_table_index ON ") + Table_ZivraIO_MessageIDTable
                     + QStringLiteral(" (message_id)"),
                 db)
            .finish();
    }
}

void ZivraDBAdapter::oldBotMigrations(QSqlDatabase &db)
{
    Q_UNUSED(db)
    // Runs on this thread's connection, the one being upgraded.
    const QSqlDatabase self;
    if (!columnPresent(Zivra_Message_KEY_isHidden, TABLE_Zivra_Message, self))
        addColumn(TABLE_Zivra_Message, Zivra_Message_KEY_isHidden, "INTEGER DEFAULT 0", self);
    if (!columnPresent(Zivra_Account_KEY_complianceBotName, TABLE_Zivra_Account, self))
        addColumn(TABLE_Zivra_Account, Zivra_Account_KEY_complianceBotName, "BLOB", self);
    if (!columnPresent(Zivra_Account_KEY_complianceBotKey, TABLE_Zivra_Account, self))
        addColumn(TABLE_Zivra_Account, Zivra_Account_KEY_complianceBotKey, "BLOB", self);
}

void ZivraDBAdapter::setDatabaseVersion(QSqlDatabase &db, int version)
{
    execSQL(QStringLiteral("PRAGMA user_version = %1;").arg(version), db);
}

bool ZivraDBAdapter::recreateTable(QSqlDatabase &db, const QString &table, const QString &createStatement,
                                   QString &copyClause, bool legacyAlter)
{
    QMutexLocker locker(&m_lock);
    auto direct = [&db](const QString &sql, QSqlError *error = nullptr) {
        QSqlQuery query(db);
        const bool ok = query.exec(sql);
        if (!ok && error)
            *error = query.lastError();
        query.finish();
        return ok;
    };

    // Off outside the transaction: SQLite ignores the switch inside one.
    direct(QStringLiteral("PRAGMA foreign_keys = OFF;"));
    if (legacyAlter) {
        qDebug() << "RECREATE TABLE: legacy alter table enabled";
        direct(QStringLiteral("PRAGMA legacy_alter_table = ON;"));
    }

    bool committed = false;
    if (!db.transaction()) {
        qCritical().noquote() << "TABLE MIGRATION: could not begin the table migration of" << table << ":"
                              << db.lastError().text();
    } else {
        const QString old = QLatin1Char('_') + table + QStringLiteral("_old");
        QStringList statements {
            QStringLiteral("ALTER TABLE %1 RENAME TO _%1_old;").arg(table),
            createStatement,
            QStringLiteral("INSERT INTO %1 ").arg(table) + copyClause + QStringLiteral(" FROM %1;").arg(old),
            QStringLiteral("DROP TABLE %1").arg(old),
        };
        bool ok = true;
        QSqlError error;
        for (const QString &sql : std::as_const(statements)) {
            if (!direct(sql, &error)) {
                ok = false;
                break;
            }
        }
        if (ok && table == TABLE_Zivra_ConvoUser) {
            // Normally gone with the old table.
            direct(QStringLiteral("DROP INDEX Zivra_ConvoUser_convo_user_Index"));
            ok =
                direct(QStringLiteral("CREATE INDEX Zivra_ConvoUser_convo_user_Index ON Zivra_ConvoUser (convo, user)"),
                       &error);
        }
        if (!ok) {
            // Nothing of the rebuild may stay: the old table keeps its name
            // and rows.
            qCritical().noquote() << "TABLE MIGRATION: statement failed, rolled back the table migration of" << table
                                  << ":" << error.text();
            db.rollback();
        } else {
            committed = db.commit();
            if (!committed) {
                qCritical().noquote() << "TABLE MIGRATION: commit failed for table migration of " + table;
                db.rollback();
            }
        }
    }

    direct(QStringLiteral("PRAGMA foreign_keys = ON;"));
    if (legacyAlter) {
        qDebug() << "RECREATE TABLE: legacy alter table disabled";
        direct(QStringLiteral("PRAGMA legacy_alter_table = OFF;"));
    }
    return committed;
}
