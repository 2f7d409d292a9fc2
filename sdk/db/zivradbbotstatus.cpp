// The bot host's delivery status per message and recipient, and its table of
// message identifiers.

#include "db/zivradbadapter.h"
#include "db/zivradbbotrecords.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <initializer_list>
#include <iterator>

namespace {

enum BotStatus { Sent = 1, Failed = 2, Acknowledged = 3, Read = 6 };

QString statusText(int status)
{
    static const char *const names[] = { "PENDING", "SENT",    "FAILED", "ACKNOWLEDGED",
                                         "IGNORED", "ABORTED", "READ",   "DELIVERED" };
    if (status < 0 || status >= int(std::size(names)))
        return QStringLiteral("UNKONWN");
    return QLatin1String(names[status]);
}

QString number(qint64 value)
{
    return QString::number(value);
}

// Prepares `sql` on this thread's connection, binds `values` in order and
// runs it; `rows` gets the affected count when it ran. Logs `failure` with
// the error otherwise.
bool runUpdate(const QString &sql, std::initializer_list<QVariant> values, int &rows, const char *failure)
{
    QSqlQuery query(ZivraDBAdapter::getConnection());
    const bool prepared = query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    const bool ran = prepared && query.exec();
    if (ran)
        rows = query.numRowsAffected();
    else
        qDebug() << failure << query.lastError();
    query.finish();
    return ran;
}

// Like runUpdate, for inserts and deletions: true when a row was affected.
bool runChange(const QString &sql, std::initializer_list<QVariant> values, const char *failure)
{
    int rows = 0;
    return runUpdate(sql, values, rows, failure) && rows > 0;
}

QString statusTable()
{
    return ZivraDBAdapter::Table_ZivraIO_MessageStatus;
}

QString idTable()
{
    return ZivraDBAdapter::Table_ZivraIO_MessageIDTable;
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// ---- message status ----

bool ZivraDBAdapter::insertMessageStatus(const QString &messageCustomID, const QString &user, int status,
                                         const QString &statusMessage)
{
    QMutexLocker locker(&m_lock);
    return runChange(
        QStringLiteral("INSERT INTO ") + statusTable()
            + QStringLiteral(" (id, message_custom_id, user, status, status_message) VALUES (?, ?, ?, ?, ?)"),
        { number(getNextID(statusTable())), messageCustomID, user, number(status), statusMessage },
        "insertMessageStatus: SQL error");
}

bool ZivraDBAdapter::insertMessageStatus(const QString &messageCustomID, const QString &user, int status,
                                         const QString &statusMessage, qint64 sentDateTime, const QString &msgID)
{
    QMutexLocker locker(&m_lock);
    return runChange(
        QStringLiteral("INSERT INTO ") + statusTable()
            + QStringLiteral(" (id, message_custom_id, user, status, status_message, sent_datetime, "
                             "msgID) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        { number(getNextID(statusTable())), messageCustomID, user, number(status), statusMessage, sentDateTime, msgID },
        "insertMessageStatus (with msgID): SQL error");
}

bool ZivraDBAdapter::getMessageStatus(const QString &messageCustomID, const QString &user, ZivraIOMessageStatus &out)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(
        QStringLiteral("SELECT status, status_message, sent_datetime, read_datetime, ack_datetime, msgID, "
                       "meta FROM ")
        + statusTable() + QStringLiteral(" WHERE message_custom_id = :msgcustomid and user = :user"));
    query.bindValue(QStringLiteral(":msgcustomid"), messageCustomID);
    query.bindValue(QStringLiteral(":user"), user);
    if (!prepared || !query.exec()) {
        qDebug() << "getMessageStatus: Could not retrieve for message custom ID" << messageCustomID << ", user " << user
                 << query.lastError();
        query.finish();
        return false;
    }
    if (!query.next()) {
        query.finish();
        return false;
    }
    out.messageCustomID = messageCustomID;
    out.user = user;
    out.status = query.value(0).toInt();
    out.statusMessage = query.value(1).toString();
    out.sentDateTime = query.value(2).toLongLong();
    out.readDateTime = query.value(3).toLongLong();
    out.ackDateTime = query.value(4).toLongLong();
    out.msgID = query.value(5).toString();
    out.meta = query.value(6).toString();
    query.finish();
    return true;
}

QList<ZivraIOMessageStatus *> ZivraDBAdapter::getMessageStatusList(const QString &messageCustomID)
{
    QList<ZivraIOMessageStatus *> list;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("SELECT user, status, status_message, sent_datetime, read_datetime, "
                                     "ack_datetime, msgID, meta FROM ")
                      + statusTable() + QStringLiteral(" WHERE message_custom_id = ?"));
    if (!prepared)
        qDebug() << "getMessageStatusList: query.prepare failed!" << query.lastError();
    query.addBindValue(messageCustomID);
    if (!prepared || !query.exec()) {
        qDebug() << "getMessageStatusList: Could not retrieve for message custom ID" << messageCustomID
                 << query.lastError();
        query.finish();
        return list;
    }
    while (query.next()) {
        auto *record = new ZivraIOMessageStatus;
        record->messageCustomID = messageCustomID;
        record->user = query.value(0).toString();
        record->status = query.value(1).toInt();
        record->statusMessage = query.value(2).toString();
        record->sentDateTime = query.value(3).toLongLong();
        record->readDateTime = query.value(4).toLongLong();
        record->ackDateTime = query.value(5).toLongLong();
        record->msgID = query.value(6).toString();
        record->meta = query.value(7).toString();
        list.append(record);
    }
    query.finish();
    return list;
}

QList<ZivraIOMessageStatus *> ZivraDBAdapter::getMessageStatusUnreadList(qint64 since)
{
    QList<ZivraIOMessageStatus *> list;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("SELECT message_custom_id, user, status_message, sent_datetime, read_datetime, "
                                     "ack_datetime, msgID, meta FROM ")
                      + statusTable() + QStringLiteral(" WHERE status = ? and msgID != '' and sent_datetime > ?"));
    if (!prepared)
        qDebug() << "getMessageStatusUnreadList: query.prepare failed!" << query.lastError();
    query.addBindValue(number(Sent));
    query.addBindValue(since);
    if (!prepared || !query.exec()) {
        qDebug() << "getMessageStatusUnreadList: Could not retrieve list" << query.lastError();
        query.finish();
        return list;
    }
    while (query.next()) {
        auto *record = new ZivraIOMessageStatus;
        record->messageCustomID = query.value(0).toString();
        record->user = query.value(1).toString();
        record->status = Sent;
        record->statusMessage = query.value(2).toString();
        record->sentDateTime = query.value(3).toLongLong();
        record->readDateTime = query.value(4).toLongLong();
        record->ackDateTime = query.value(5).toLongLong();
        record->msgID = query.value(6).toString();
        record->meta = query.value(7).toString();
        list.append(record);
    }
    query.finish();
    return list;
}

QList<ZivraIOMessageStatus *> ZivraDBAdapter::getAllMessageStatus()
{
    QList<ZivraIOMessageStatus *> list;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("SELECT message_custom_id, user, status, status_message, sent_datetime, "
                                     "read_datetime, ack_datetime, msgID, meta FROM ")
                      + statusTable());
    if (!prepared || !query.exec()) {
        qDebug() << "getAllMessageStatus: Could not retrieve nemessage status records" << query.lastError();
        query.finish();
        return list;
    }
    while (query.next()) {
        auto *record = new ZivraIOMessageStatus;
        record->messageCustomID = query.value(0).toString();
        record->user = query.value(1).toString();
        record->status = query.value(2).toInt();
        record->statusMessage = query.value(3).toString();
        record->sentDateTime = query.value(4).toLongLong();
        record->readDateTime = query.value(5).toLongLong();
        record->ackDateTime = query.value(6).toLongLong();
        record->msgID = query.value(7).toString();
        record->meta = query.value(8).toString();
        list.append(record);
    }
    query.finish();
    return list;
}

bool ZivraDBAdapter::deleteMessageStatus(const QString &messageCustomID)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("DELETE FROM ") + statusTable() + QStringLiteral(" WHERE message_custom_id = ?"));
    query.addBindValue(messageCustomID);
    if (!prepared || !query.exec()) {
        qDebug() << "deleteMessageStatus: Could not delete" << messageCustomID << "last error=" << query.lastError();
        query.finish();
        return false;
    }
    const bool deleted = query.numRowsAffected() > 0;
    query.finish();
    return deleted;
}

bool ZivraDBAdapter::setMsgStatusZivraMsgID(const QString &messageCustomID, const QString &user, const QString &msgID,
                                            int &rows)
{
    QMutexLocker locker(&m_lock);
    return runUpdate(QStringLiteral("UPDATE ") + statusTable()
                         + QStringLiteral(" SET msgID=? WHERE message_custom_id=? and user=?"),
                     { msgID, messageCustomID, user }, rows, "setMsgStatusZivraMsgID: SQL error");
}

bool ZivraDBAdapter::setMsgStatusSentDateTime(const QString &messageCustomID, const QString &user, qint64 sentDateTime,
                                              int &rows)
{
    QMutexLocker locker(&m_lock);
    return runUpdate(QStringLiteral("UPDATE ") + statusTable()
                         + QStringLiteral(" SET sent_datetime=? WHERE message_custom_id=? and user=?"),
                     { sentDateTime, messageCustomID, user }, rows, "setMsgStatusSentDateTime: SQL error");
}

bool ZivraDBAdapter::setMsgStatusReadDateTime(const QString &messageCustomID, const QString &user, qint64 readDateTime,
                                              int &rows)
{
    QMutexLocker locker(&m_lock);
    return runUpdate(QStringLiteral("UPDATE ") + statusTable()
                         + QStringLiteral(" SET read_datetime=? WHERE message_custom_id=? and user=?"),
                     { readDateTime, messageCustomID, user }, rows, "setMsgStatusReadDateTime: SQL error");
}

bool ZivraDBAdapter::setMsgStatusMeta(const QString &messageCustomID, const QString &user, const QString &meta,
                                      int &rows)
{
    QMutexLocker locker(&m_lock);
    return runUpdate(QStringLiteral("UPDATE ") + statusTable()
                         + QStringLiteral(" SET meta=? WHERE message_custom_id=? and user=?"),
                     { meta, messageCustomID, user }, rows, "setMsgStatusMeta: SQL error");
}

bool ZivraDBAdapter::setMsgStatusMsgIDReadDateTime(const QString &msgID, const QString &user, qint64 readDateTime,
                                                   int &rows)
{
    QMutexLocker locker(&m_lock);
    return runUpdate(QStringLiteral("UPDATE ") + statusTable()
                         + QStringLiteral(" SET status=?, read_datetime=? WHERE msgID =? and user=?"),
                     { number(Read), readDateTime, msgID, user }, rows, "setMsgStatusMsgIDReadDateTime: SQL error");
}

bool ZivraDBAdapter::setMsgIDExpired(const QString &msgID, int &rows)
{
    QMutexLocker locker(&m_lock);
    return runUpdate(QStringLiteral("UPDATE ") + statusTable()
                         + QStringLiteral(" SET status=?, status_message=? WHERE msgID =? and status=?"),
                     { number(Failed), QStringLiteral("message expired"), msgID, number(Sent) }, rows,
                     "setMsgIDExpired: SQL error");
}

bool ZivraDBAdapter::messageStatusclearZivraMsgID(const QString &msgID, const QString &user, int &rows)
{
    QMutexLocker locker(&m_lock);
    runUpdate(QStringLiteral("UPDATE ") + statusTable() + QStringLiteral(" SET msgID=? WHERE msgID=? and user=?"),
              { QStringLiteral(""), msgID, user }, rows, "messageStatusclearZivraMsgID: SQL error");
    return true;
}

bool ZivraDBAdapter::updateMessageStatus(const QString &messageCustomID, const QString &user, int status,
                                         const QString &statusMessage, int &rows)
{
    QMutexLocker locker(&m_lock);
    ZivraIOMessageStatus existing;
    if (!getMessageStatus(messageCustomID, user, existing))
        return insertMessageStatus(messageCustomID, user, status, statusMessage);
    if (status == Acknowledged) {
        // Only a sent or read message can be acknowledged.
        return runUpdate(
            QStringLiteral("UPDATE ") + statusTable()
                + QStringLiteral(" SET status=?, status_message=?, ack_datetime=? WHERE "
                                 "message_custom_id=? and user=? and (status=? OR status=?)"),
            { number(Acknowledged), statusMessage, nowSeconds(), messageCustomID, user, number(Sent), number(Read) },
            rows, "updateMessageStatus: SQL error");
    }
    return runUpdate(QStringLiteral("UPDATE ") + statusTable()
                         + QStringLiteral(" SET status=?, status_message=? WHERE message_custom_id=? and user=?"),
                     { number(status), statusMessage, messageCustomID, user }, rows, "updateMessageStatus: SQL error");
}

bool ZivraDBAdapter::updateMessageStatus2Sent(const QString &messageCustomID, const QString &user, const QString &msgID,
                                              int &rows)
{
    QMutexLocker locker(&m_lock);
    const qint64 now = nowSeconds();
    ZivraIOMessageStatus existing;
    if (!getMessageStatus(messageCustomID, user, existing))
        return insertMessageStatus(messageCustomID, user, Sent, QStringLiteral(""), now, msgID);
    return runUpdate(QStringLiteral("UPDATE ") + statusTable()
                         + QStringLiteral(" SET status=?, status_message=?, sent_datetime=?, msgID=? WHERE "
                                          "message_custom_id=? and user=?"),
                     { number(Sent), QStringLiteral(""), now, msgID, messageCustomID, user }, rows,
                     "updateMessageStatus2Sent: SQL error");
}

bool ZivraDBAdapter::updateMessageStatus(const QString &user, int status, const QString &statusMessage, int &rows)
{
    QMutexLocker locker(&m_lock);
    if (status == Acknowledged) {
        runUpdate(QStringLiteral("UPDATE ") + statusTable()
                      + QStringLiteral(" SET status=?, status_message=?, ack_datetime=? WHERE user=? and (status=? "
                                       "OR status=?)"),
                  { number(Acknowledged), statusMessage, nowSeconds(), user, number(Sent), number(Read) }, rows,
                  "updateMessageStatus: SQL error");
    } else {
        runUpdate(QStringLiteral("UPDATE ") + statusTable()
                      + QStringLiteral(" SET status=?, status_message=? WHERE user=?"),
                  { number(status), statusMessage, user }, rows, "updateMessageStatus: SQL error");
    }
    return true;
}

bool ZivraDBAdapter::updateMessageStatus(const QString &messageCustomID, int fromStatus, int toStatus, int &rows)
{
    QMutexLocker locker(&m_lock);
    runUpdate(QStringLiteral("UPDATE ") + statusTable()
                  + QStringLiteral(" SET status=? WHERE message_custom_id=? and status=?"),
              { number(toStatus), messageCustomID, number(fromStatus) }, rows, "updateMessageStatus: SQL error");
    return true;
}

bool ZivraDBAdapter::updateMessageStatus(const QString &messageCustomID, int status, int &rows)
{
    QMutexLocker locker(&m_lock);
    runUpdate(QStringLiteral("UPDATE ") + statusTable() + QStringLiteral(" SET status=? WHERE message_custom_id=?"),
              { number(status), messageCustomID }, rows, "updateMessageStatus: SQL error");
    return true;
}

void ZivraDBAdapter::dumpMessageStatus()
{
    const QList<ZivraIOMessageStatus *> list = getAllMessageStatus();
    for (ZivraIOMessageStatus *record : list) {
        qDebug().noquote().nospace() << "MESSAGE STATUS INFO: "
                                     << "MsgID: " << record->messageCustomID << ", User: " << record->user
                                     << ", Status: " << statusText(record->status)
                                     << ", StatusMsg: " << record->statusMessage << ", ZivraMsgID: " << record->msgID;
        delete record;
    }
}

// ---- message-ID table ----

bool ZivraDBAdapter::insertMessageIdEntry(const QString &messageID, const QString &sender, const QString &target,
                                          const QString &whenSent, const QString &message, int status)
{
    QMutexLocker locker(&m_lock);
    return runChange(QStringLiteral("INSERT INTO ") + idTable()
                         + QStringLiteral(" (id, message_id, sender, target, when_sent, message, status) VALUES (?, "
                                          "?, ?, ?, ?, ?, ?)"),
                     { number(getNextID(idTable())), messageID, sender, target, whenSent, message, status },
                     "insertMessageIdEntry: SQL error");
}

bool ZivraDBAdapter::updateMessageIDEntry(const QString &messageID, const QString &sender, const QString &target,
                                          const QString &whenSent, const QString &message, int status)
{
    QMutexLocker locker(&m_lock);
    ZivraIOMessageIDEntry existing;
    if (!getMessageIDEntry(messageID, existing))
        return insertMessageIdEntry(messageID, sender, target, whenSent, message, status);
    return runChange(QStringLiteral("UPDATE ") + idTable()
                         + QStringLiteral(" SET sender=?, target=?, when_sent=?, message=?, status=? WHERE "
                                          "message_id=?"),
                     { sender, target, whenSent, message, status, messageID }, "updateMessageIDEntry: SQL error");
}

bool ZivraDBAdapter::getMessageIDEntry(const QString &messageID, ZivraIOMessageIDEntry &out)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT sender, when_sent, target, message, status FROM ")
                                        + idTable() + QStringLiteral(" WHERE message_id = :msgid"));
    query.bindValue(QStringLiteral(":msgid"), messageID);
    if (!prepared || !query.exec()) {
        qDebug() << "getMessageIDEntry: Could not retrieve for message custom ID" << messageID << query.lastError();
        query.finish();
        return false;
    }
    if (!query.next()) {
        query.finish();
        return false;
    }
    out.messageID = messageID;
    out.sender = query.value(0).toString();
    out.whenSent = query.value(1).toString();
    out.target = query.value(2).toString();
    out.message = query.value(3).toString();
    out.status = query.value(4).toInt();
    query.finish();
    return true;
}

bool ZivraDBAdapter::setMessageIDStatus(const QString &messageID, int status)
{
    qDebug() << "setMessageIDStatus: messageID:" << messageID << ", status=:" << status;
    QMutexLocker locker(&m_lock);
    return runChange(QStringLiteral("UPDATE ") + idTable() + QStringLiteral(" SET status=? WHERE message_id=?"),
                     { status, messageID }, "setMessageIDStatus: SQL error");
}

bool ZivraDBAdapter::deleteMessageIDEntry(const QString &messageID)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("DELETE FROM ") + idTable() + QStringLiteral(" WHERE message_id = ?"));
    query.addBindValue(messageID);
    if (!prepared || !query.exec()) {
        qDebug() << "deleteMessageIDEntry: Could not delete" << messageID << "last error=" << query.lastError();
        query.finish();
        return false;
    }
    const bool deleted = query.numRowsAffected() > 0;
    query.finish();
    return deleted;
}

QList<ZivraIOMessageIDEntry *> ZivraDBAdapter::getAllMessageIDEntries()
{
    QList<ZivraIOMessageIDEntry *> list;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("SELECT message_id, sender, when_sent, target, message, status FROM ") + idTable()
                      + QStringLiteral(" ORDER BY id DESC"));
    if (!prepared || !query.exec()) {
        qDebug() << "getAllMessageIDEntries: Could not retrieve nemessage status records" << query.lastError();
        query.finish();
        return list;
    }
    while (query.next()) {
        auto *entry = new ZivraIOMessageIDEntry;
        entry->messageID = query.value(0).toString();
        entry->sender = query.value(1).toString();
        entry->whenSent = query.value(2).toString();
        entry->target = query.value(3).toString();
        entry->message = query.value(4).toString();
        entry->status = query.value(5).toInt();
        list.append(entry);
    }
    query.finish();
    return list;
}

QList<ZivraIOMessageIDEntry *> ZivraDBAdapter::getUsersMessageIDEntries(const QString &sender)
{
    QList<ZivraIOMessageIDEntry *> list;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT message_id, when_sent, target, message, status FROM ")
                                        + idTable() + QStringLiteral(" WHERE sender = :sender ORDER BY id DESC"));
    query.bindValue(QStringLiteral(":sender"), sender);
    if (!prepared || !query.exec()) {
        qDebug() << "getUsersMessageIDEntries: Could not retrieve message ID records" << query.lastError();
        query.finish();
        return list;
    }
    while (query.next()) {
        auto *entry = new ZivraIOMessageIDEntry;
        entry->messageID = query.value(0).toString();
        entry->sender = sender;
        entry->whenSent = query.value(1).toString();
        entry->target = query.value(2).toString();
        entry->message = query.value(3).toString();
        entry->status = query.value(4).toInt();
        list.append(entry);
    }
    query.finish();
    return list;
}

void ZivraDBAdapter::dumpMessageIDTable()
{
    const QList<ZivraIOMessageIDEntry *> list = getAllMessageIDEntries();
    for (ZivraIOMessageIDEntry *entry : list) {
        qDebug().noquote().nospace() << "MESSAGE ID INFO:"
                                     << " MessageID: " << entry->messageID << ", Sender: " << entry->sender
                                     << ", Target: " << entry->target << ", Message: " << entry->message
                                     << ", Status: " << entry->status;
        delete entry;
    }
}
