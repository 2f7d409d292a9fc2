#include "db/zivradbadapter.h"
#include "messaging/messages/zivrainbox.h"
#include "messaging/messages/zivraoutbox.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

// A bound statement on this thread's connection; on failure the critical
// line is `text` followed by the error, and the corruption check runs.
bool runBound(const QString &sql, const QVariantList &values, const char *text, int *rows = nullptr)
{
    QSqlQuery query(ZivraDBAdapter::getConnection());
    bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok) {
        qCritical() << text << query.lastError();
        ZivraDBAdapter::corruptionCheck(query.lastError());
    } else if (rows) {
        *rows = std::max(query.numRowsAffected(), 0);
    }
    query.finish();
    return ok;
}

// Rows removed by a statement stored whole; 0 on failure.
int deleteCount(const QString &sql, const char *text)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    int rows = 0;
    return runBound(sql, {}, text, &rows) ? rows : 0;
}

} // namespace

int ZivraDBAdapter::queryDeleteDeleteInvalidMessageTypes()
{
    return deleteCount(
        QStringLiteral("DELETE FROM Zivra_Message WHERE type = 0 OR type = 4011 OR type = 4012 OR type "
                       "= 4013 OR type = 4014 OR (type = 7000 AND bodyText IS NULL) OR (type LIKE '9%')"),
        "queryDeleteDeleteInvalidMessageTypes: Could not delete invalid messages, Error=");
}

int ZivraDBAdapter::queryDeleteDuplicateMessages()
{
    return deleteCount(QStringLiteral("DELETE FROM Zivra_Message WHERE msgID NOT NULL AND ROWID NOT IN (SELECT "
                                      "MIN(ROWID) FROM Zivra_Message GROUP BY msgID)"),
                       "queryDeleteDuplicateMessages: Could not delete duplicate messages, Error=");
}

int ZivraDBAdapter::deleteInboxMessageStubs()
{
    return deleteCount(QStringLiteral("DELETE FROM Zivra_Message WHERE state = 0"),
                       "deleteInboxMessageStubs: Could not delete inbox message stubs, Error=");
}

bool ZivraDBAdapter::deleteAllMessages()
{
    QMutexLocker locker(&m_lock);
    int rows = 0;
    if (!runBound(QStringLiteral("DELETE FROM Zivra_Message "), {},
                  "deleteAllMessages: Could not delete messages, Error=", &rows))
        return false;
    if (rows > 0)
        qDebug().noquote().nospace() << "deleteAllMessages: deleted " << rows << " messages.";
    return true;
}

int ZivraDBAdapter::queryDeleteExpiredMessages(ZivraCore::ZivraSession *session, long long now)
{
    QMutexLocker locker(&m_lock);
    deleteFileMessagesThatExpired(session, static_cast<unsigned long long>(std::max(now, 0LL)));
    int rows = 0;
    if (!runBound(QStringLiteral("DELETE FROM Zivra_Message WHERE destructTime > 0 AND destructTime <= ? AND (state = "
                                 "1 OR state = 4 OR state = 5) AND skipCleanup = 0"),
                  { QVariant::fromValue<qint64>(now) },
                  "queryDeleteExpiredMessages: Could not delete old messages, Error=", &rows))
        return 0;
    return rows;
}

void ZivraDBAdapter::deleteFileMessagesThatExpired(ZivraCore::ZivraSession *session, unsigned long long now)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    if (!query.prepare(QStringLiteral("SELECT * from Zivra_Message WHERE destructTime > 0 AND destructTime <= ? AND "
                                      "type = '6000'")))
        return;
    query.addBindValue(QVariant::fromValue<quint64>(now));
    if (!query.exec())
        return;

    // Built first and deleted after the selection is finished, so that no
    // row is deleted under the statement that is still reading the table.
    std::vector<ZivraCore::ZivraMessage *> expired;
    const MessageTranslationCombineIndexes indexes(query.record());
    while (query.next()) {
        switch (query.value(indexes.msgClass).toInt()) {
        case 1:
            expired.push_back(new ZivraCore::ZivraInbox(query, indexes, nullptr, session));
            break;
        case 2:
            expired.push_back(new ZivraCore::ZivraOutbox(query, indexes, nullptr, session));
            break;
        default:
            break;
        }
    }
    query.finish();

    for (ZivraCore::ZivraMessage *message : expired) {
        message->setDeletionReason(QStringLiteral("expired"));
        message->dodelete(true);
        message->release();
    }
}

bool ZivraDBAdapter::deleteMessage(int id)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    bool ok = query.prepare(QStringLiteral("DELETE FROM Zivra_Message WHERE _id = ?"));
    if (ok) {
        query.addBindValue(id);
        ok = query.exec();
    }
    if (!ok) {
        qCritical() << "deleteMessage: Could not delete specified message, Id = " << id
                    << ", Error = " << query.lastError();
        corruptionCheck(query.lastError());
    }
    query.finish();
    return ok;
}

bool ZivraDBAdapter::deleteMessageForConvo(int convoId)
{
    QMutexLocker locker(&m_lock);
    int rows = 0;
    const bool ok =
        runBound(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(TABLE_Zivra_Message, Zivra_Message_KEY_convo),
                 { convoId }, "Convo message delete, Error = ", &rows);
    if (ok && rows > 0)
        qDebug().noquote().nospace() << "deleteMessagesForConvo: deleted " << rows << " messages.";
    return ok;
}

bool ZivraDBAdapter::deleteConvo(int convoId)
{
    QMutexLocker locker(&m_lock);
    if (!deleteMessageForConvo(convoId))
        return false;
    return runBound(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(TABLE_Zivra_Convo, Zivra_Convo_KEY_id),
                    { convoId }, "Convo delete, Error = ");
}

bool ZivraDBAdapter::deleteConvoUser(int userId, int convoId)
{
    QMutexLocker locker(&m_lock);
    return runBound(QStringLiteral("DELETE from %1 where %2 = ? and %3 = ?")
                        .arg(TABLE_Zivra_ConvoUser, Zivra_ConvoUser_KEY_user, Zivra_ConvoUser_KEY_convo),
                    { userId, convoId }, "deleteConvoUser, Error=");
}

bool ZivraDBAdapter::deleteUserFromAllConvos(int userId)
{
    QMutexLocker locker(&m_lock);
    return runBound(QStringLiteral("DELETE from %1 where %2 = ?").arg(TABLE_Zivra_ConvoUser, Zivra_ConvoUser_KEY_user),
                    { userId }, "deleteUserFromConvos, Error=");
}

bool ZivraDBAdapter::deleteAllUsersFromConvo(int convoId)
{
    QMutexLocker locker(&m_lock);
    runBound(QStringLiteral("DELETE from %1 where %2 = ?").arg(TABLE_Zivra_ConvoUser, Zivra_ConvoUser_KEY_convo),
             { convoId }, "deleteAllUsersFromConvo, Error=");
    return true;
}

bool ZivraDBAdapter::deleteAppsForUser(int userId)
{
    // Device rows name their owner by user-ID hash, not by row id.
    QMutexLocker locker(&m_lock);
    int rows = 0;
    const bool ok = runBound(
        QStringLiteral("DELETE FROM %1 WHERE %2 = (SELECT %3 FROM %4 WHERE %5 = ?)")
            .arg(TABLE_Zivra_App, Zivra_App_KEY_user, Zivra_User_KEY_userIDHash, TABLE_Zivra_User, Zivra_User_KEY_id),
        { userId }, "User app delete, Error = ", &rows);
    if (ok && rows > 0)
        qDebug().noquote().nospace() << "deleteAppsForUser: deleted " << rows << " apps.";
    return ok;
}

bool ZivraDBAdapter::deleteUser(int userId)
{
    QMutexLocker locker(&m_lock);
    if (!deleteAppsForUser(userId))
        return false;
    return runBound(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(TABLE_Zivra_User, Zivra_User_KEY_id), { userId },
                    "User delete, Error = ");
}

bool ZivraDBAdapter::deleteApp(int appId)
{
    QMutexLocker locker(&m_lock);
    return runBound(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(TABLE_Zivra_App, Zivra_App_KEY_id), { appId },
                    "App delete, Error = ");
}

bool ZivraDBAdapter::deleteError(int id)
{
    QMutexLocker locker(&m_lock);
    return runBound(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(TABLE_Zivra_Error, Zivra_Error_KEY_id), { id },
                    "Error deleteError(), Error = ");
}

bool ZivraDBAdapter::deleteErrorsViaIdAndUserRef(int msgId, const QString &userIDHash)
{
    QMutexLocker locker(&m_lock);
    if (userIDHash.isEmpty())
        return runBound(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 IS NULL")
                            .arg(TABLE_Zivra_Error, Zivra_Error_KEY_msgRef, Zivra_Error_KEY_usrRef),
                        { msgId }, "Errors deleteErrorsViaIdAndUserRef(), Error = ");
    return runBound(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?")
                        .arg(TABLE_Zivra_Error, Zivra_Error_KEY_msgRef, Zivra_Error_KEY_usrRef),
                    { msgId, userIDHash }, "Errors deleteErrorsViaIdAndUserRef(), Error = ");
}

bool ZivraDBAdapter::saveConvoUser(int userId, int convoId, const QByteArray &signingKey, bool &updated)
{
    updated = false;
    const QVariant key = signingKey.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(signingKey);
    QMutexLocker locker(&m_lock);
    int rows = 0;
    if (!runBound(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND %4 = ?")
                      .arg(TABLE_Zivra_ConvoUser, Zivra_ConvoUser_KEY_userSigningKey, Zivra_ConvoUser_KEY_convo,
                           Zivra_ConvoUser_KEY_user),
                  { key, convoId, userId }, "ConvoUser update, Error = ", &rows))
        return false;
    if (rows > 0) {
        updated = true;
        return true;
    }
    return runBound(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                        .arg(TABLE_Zivra_ConvoUser, Zivra_ConvoUser_KEY_convo, Zivra_ConvoUser_KEY_user,
                             Zivra_ConvoUser_KEY_userSigningKey),
                    { convoId, userId, key }, "ConvoUser create, Error = ");
}

QStringList ZivraDBAdapter::getFileMessageGUIDs(bool *ok)
{
    QStringList guids;
    QMutexLocker locker(&m_lock);
    QSqlQuery query =
        runQuery(QStringLiteral("SELECT %2, %3 from %1 WHERE %4 = %5")
                     .arg(TABLE_Zivra_Message, Zivra_Message_KEY_id, Zivra_Message_KEY_bodyData, Zivra_Message_KEY_type)
                     .arg(6000));
    // An empty list alone would read as "no file is referenced".
    if (ok)
        *ok = query.isActive();
    if (!query.isActive())
        return guids;
    while (query.next()) {
        bool parsed = false;
        const QString guid = storedFileGuid(query.value(1).toByteArray(), &parsed);
        if (!parsed)
            qWarning() << "getFileMessageGUIDs: skipped a file message whose body does not parse, Id = "
                       << query.value(0).toInt();
        if (!guid.isEmpty())
            guids.append(guid);
    }
    query.finish();
    return guids;
}

int ZivraDBAdapter::messageExists(const QString &msgID, bool downloadedOnly)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                      .arg(Zivra_Message_KEY_id, TABLE_Zivra_Message, Zivra_Message_KEY_msgID);
    if (downloadedOnly)
        sql += QStringLiteral(" AND %1 = 1").arg(Zivra_Message_KEY_state);
    int id = 0;
    if (query.prepare(sql)) {
        query.addBindValue(msgID);
        if (query.exec() && query.next())
            id = query.value(0).toInt();
    }
    query.finish();
    return id;
}

QString ZivraDBAdapter::dbGetUserIdHashFromAlias(const QString &aliasHash)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    bool ok = query.prepare(QStringLiteral("SELECT %1 FROM %2").arg(Zivra_User_KEY_userIDHash, TABLE_Zivra_User)
                            + QStringLiteral(" WHERE userAliasHash = ?"));
    if (ok) {
        query.addBindValue(aliasHash);
        ok = query.exec();
    }
    if (!ok) {
        qCritical() << "ZivraDBAdapter::dbGetUserIdHashFromAlias: " << query.lastError().text();
        corruptionCheck(query.lastError());
        return QString();
    }
    QString hash;
    if (query.next())
        hash = query.value(Zivra_User_KEY_userIDHash).toString();
    query.finish();
    return hash;
}

QString ZivraDBAdapter::lookupVGroupIdForOutboxClientMSN(long long clientMSN)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    QString vGroupID;
    if (query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3=?")
                          .arg(Zivra_Message_KEY_vGroupID, TABLE_Zivra_Message, Zivra_Message_KEY_clientMSN))) {
        query.addBindValue(QVariant::fromValue<qint64>(clientMSN));
        if (query.exec() && query.next())
            vGroupID = query.value(Zivra_Message_KEY_vGroupID).toString();
    }
    if (!query.isActive() && query.lastError().type() != QSqlError::NoError && !m_noErrorLog) {
        qCritical() << "ZivraDBAdapter::lookupVGroupIdForOutboxClientMSN: " << query.lastError().text();
        corruptionCheck(query.lastError());
    }
    query.finish();
    return vGroupID;
}

void ZivraDBAdapter::moveMessages(long long fromConvoId, long long toConvoId, const QString &toVGroupID)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    bool ok = query.prepare(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE %2 = ?")
                                .arg(TABLE_Zivra_Message, Zivra_Message_KEY_convo, Zivra_Message_KEY_vGroupID));
    if (ok) {
        query.addBindValue(QVariant::fromValue<qint64>(toConvoId));
        query.addBindValue(toVGroupID);
        query.addBindValue(QVariant::fromValue<qint64>(fromConvoId));
        ok = query.exec();
    }
    if (!ok) {
        qCritical() << "ZivraDBAdapter::moveMessages: " << query.lastError().text();
        corruptionCheck(query.lastError());
    }
    query.finish();
}
