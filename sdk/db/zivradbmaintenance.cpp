#include "db/zivradbadapter.h"
#include "keys/zivraaccount.h"
#include "keys/zivrasession.h"
#include "runtime/zivraruntime.h"
#include "util/zivrautil.h"

#include <QDebug>
#include <QList>
#include <QMutexLocker>
#include <QPair>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool isBotClient()
{
    return ZivraCore::ZivraRuntime::m_runtimeSettingMask & ZivraCore::ZivraRuntime::RUNTIME_BOT_API_CLIENT;
}

} // namespace

void ZivraDBAdapter::clearUserAndMsgData()
{
    QMutexLocker locker(&m_lock);
    QSqlDatabase db = getConnection();
    // Messages first: they refer to their conversation, sender and device
    // without a delete action, so while one is left the conversation and
    // user deletes would be refused. Devices go before their users for the
    // same reason.
    static const char *const statements[] = {
        "DELETE FROM Zivra_Message",    "DELETE FROM Zivra_Convo",         "DELETE FROM Zivra_ConvoUser",
        "DELETE FROM Zivra_RoomMaster", "DELETE FROM Zivra_SyncMsgEvents", "DELETE FROM Zivra_App",
        "DELETE FROM Zivra_User",
    };
    for (const char *sql : statements)
        execSQL(QLatin1String(sql), db);
}

void ZivraDBAdapter::exportFileNamesFromStoredMsgData()
{
    QMutexLocker locker(&m_lock);
    QSqlDatabase db = getConnection();
    QSqlQuery select =
        runQuery(QStringLiteral("SELECT %2, %3 from %1 WHERE %4 = %5")
                     .arg(TABLE_Zivra_Message, Zivra_Message_KEY_id, Zivra_Message_KEY_bodyData, Zivra_Message_KEY_type)
                     .arg(6000),
                 db);
    QList<QPair<int, QString>> names;
    if (select.isActive()) {
        while (select.next()) {
            const int id = select.value(0).toInt();
            const QByteArray bodyData = select.value(1).toByteArray();
            bool parsed = false;
            const std::optional<QString> name = storedFileName(bodyData, &parsed);
            if (!parsed) {
                qWarning() << "ZivraDBAdapter::exportFileNamesFromStoredMsgData: stored body of message" << id
                           << "does not parse, skipped.";
                continue;
            }
            if (name)
                names.append({ id, *name });
        }
    }
    select.finish();
    if (names.isEmpty())
        return;

    QSqlQuery update(db);
    if (!update.prepare(QStringLiteral("UPDATE %1 SET %2 = :%2 WHERE %3 = :%3")
                            .arg(TABLE_Zivra_Message, Zivra_Message_KEY_msgFileName, Zivra_Message_KEY_id))) {
        qCritical() << "ZivraDBAdapter::exportFileNamesFromStoredMsgData: Failed, can't prepare update query.";
        return;
    }
    db.transaction();
    for (const auto &[id, name] : std::as_const(names)) {
        update.bindValue(QLatin1Char(':') + Zivra_Message_KEY_id, id);
        update.bindValue(QLatin1Char(':') + Zivra_Message_KEY_msgFileName, name);
        update.exec();
    }
    update.finish();
    db.commit();
    const QSqlError error = db.lastError();
    if (!error.nativeErrorCode().isEmpty())
        qDebug() << "ZivraDBAdapter::exportFileNamesFromStoredMsgData: Error get count for exporting message file "
                    "name in"
                 << TABLE_Zivra_Message << "," << error.nativeErrorCode() << ", " << error.text();
}

QString ZivraDBAdapter::dumpTableCounts()
{
    QMutexLocker locker(&m_lock);
    if (!isDBOpen())
        return QString();

    QStringList tables = {
        QStringLiteral("Zivra_Account"),    QStringLiteral("Zivra_Convo"),         QStringLiteral("Zivra_Message"),
        QStringLiteral("Zivra_App"),        QStringLiteral("Zivra_User"),          QStringLiteral("Zivra_ConvoUser"),
        QStringLiteral("Zivra_RoomMaster"), QStringLiteral("Zivra_SyncMsgEvents"), QStringLiteral("Zivra_KeyPair"),
    };
    if (isBotClient())
        tables << TABLE_ZivraIO_KeyValues << TABLE_ZivraIO_MessageQueue << TABLE_ZivraIO_Attachments
               << Table_ZivraIO_NetworkRooms << Table_ZivraIO_MessageStatus << Table_ZivraIO_MessageIDTable;
    tables << QStringLiteral("Zivra_Error");

    qDebug() << "DATABASE: Dump DB Table Counts:";
    QStringList lines;
    for (const QString &table : std::as_const(tables)) {
        QSqlDatabase db = getConnection();
        QSqlQuery query = runQuery(QStringLiteral("SELECT COUNT(*) from ") + table, db);
        if (!query.isActive()) {
            // The statement's own error: the connection's holds only those of
            // opening and transactions.
            const QSqlError error = query.lastError();
            qCritical() << "DATABASE: Error get count for " << table << "," << error.nativeErrorCode() << ", "
                        << error.text();
            continue;
        }
        if (query.next()) {
            const int count = query.value(0).toInt();
            lines << QStringLiteral("Count for %1 is %2").arg(table).arg(count);
            qDebug() << "DATABASE: Count for " << table << " is " << count;
        }
        query.finish();
    }
    return lines.join(QLatin1Char('\n'));
}

void ZivraDBAdapter::dumpMessageCountQuery(const QString &statement, const QString &label)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query = runQuery(statement, getConnection());
    if (query.isActive() && query.next())
        qDebug() << "DATABASE: Message Table, " << label << " message count = " << query.value(0).toInt();
    query.finish();
}

void ZivraDBAdapter::doResetOnMessages(long long seqNum, ZivraCore::ZivraSession *session)
{
    qDebug() << "doResetOnMessages: Start setup of Reset All Messages, SeqNum=" << seqNum;
    if (!session) {
        qDebug() << "doResetOnMessages: active session is not set!";
    } else {
        ZivraCore::ZivraAccount *account = session->getAccount();
        if (!account || !account->setLastServerMSN(seqNum, true)) {
            qDebug() << "doResetOnMessages: failed to set the LastServerMSN to 1!";
        } else {
            if (!deleteAllMessages())
                qDebug() << "doResetOnMessages: failed to delete all messages!";
            if (isBotClient() && !deleteMessageQueueTable())
                qDebug() << "doResetOnMessages: failed to delete all messageQueue entries!";
        }
    }
    qDebug() << "doResetOnMessages: Finish setup of Reset All Messages!";
}
