// The bot host's message queue and the files attached to its entries.

#include "db/zivradbadapter.h"
#include "db/zivradbbotrecords.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

int ZivraDBAdapter::getNextID(const QString &table)
{
    QSqlQuery query(getConnection());
    if (!query.exec(QStringLiteral("SELECT MAX(id) FROM ") + table)) {
        qDebug() << "getNextID failed SQL query on table" << table;
        qDebug() << "getNextID: last error" << query.lastError();
        return -1;
    }
    // An empty table's maximum is NULL, read as 0.
    const int next = query.next() ? query.value(0).toInt() + 1 : 1;
    query.finish();
    return next;
}

int ZivraDBAdapter::insertMessage(qint64 timestamp, const QString &json, int type, int hasAttachment)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("INSERT INTO ") + TABLE_ZivraIO_MessageQueue
                      + QStringLiteral(" (id, timestamp, type, json, has_attachment) VALUES (:id, :timestamp, :type, "
                                       ":json, :hasAttachment)"));
    const int id = getNextID(TABLE_ZivraIO_MessageQueue);
    query.bindValue(QStringLiteral(":id"), id);
    // All 64 bits: a cut to 32 would turn later times negative and reorder
    // the queue.
    query.bindValue(QStringLiteral(":timestamp"), timestamp);
    query.bindValue(QStringLiteral(":type"), type);
    query.bindValue(QStringLiteral(":json"), json);
    query.bindValue(QStringLiteral(":hasAttachment"), hasAttachment);
    if (!prepared || !query.exec()) {
        qDebug() << "insertMessage: SQL error" << query.lastError();
        query.finish();
        return -1;
    }
    const int affected = query.numRowsAffected();
    query.finish();
    return affected > 0 ? id : -1;
}

bool ZivraDBAdapter::updateMessage(ZivraIOMessageQueue *entry)
{
    if (!entry)
        return false;
    QMutexLocker locker(&m_lock);
    ZivraIOMessageQueue existing;
    if (!getMessage(entry->id, &existing))
        return insertMessage(entry->timestamp, entry->json, entry->type, entry->hasAttachment ? 1 : 0) != -1;

    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("UPDATE ") + TABLE_ZivraIO_MessageQueue
                      + QStringLiteral("  SET timestamp = ?, type = ?, json = ?, has_attachment = ? WHERE id = ?"));
    query.addBindValue(QString::number(entry->timestamp));
    query.addBindValue(QString::number(entry->type));
    query.addBindValue(entry->json);
    query.addBindValue(entry->hasAttachment ? QStringLiteral("1") : QStringLiteral("0"));
    query.addBindValue(QString::number(entry->id));
    if (!prepared || !query.exec()) {
        qDebug() << "updateMessage: SQL error" << query.lastError();
        query.finish();
        return false;
    }
    const bool changed = query.numRowsAffected() > 0;
    query.finish();
    return changed;
}

bool ZivraDBAdapter::getMessage(int id, ZivraIOMessageQueue *out)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT timestamp,type,json,has_attachment FROM ")
                                        + TABLE_ZivraIO_MessageQueue + QStringLiteral(" WHERE id = %1").arg(id));
    if (!prepared || !query.exec() || !query.next()) {
        if (query.lastError().type() != QSqlError::NoError)
            qDebug() << "getMessage: Could not retrieve" << id;
        query.finish();
        return false;
    }
    if (out) {
        out->id = id;
        out->timestamp = query.value(0).toLongLong();
        out->type = query.value(1).toInt();
        out->json = query.value(2).toString();
        out->hasAttachment = query.value(3).toInt() != 0;
    }
    query.finish();
    return true;
}

QList<int> ZivraDBAdapter::getMessageIDs()
{
    QList<int> ids;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT id FROM ") + TABLE_ZivraIO_MessageQueue
                                        + QStringLiteral(" ORDER BY timestamp ASC"));
    if (!prepared || !query.exec()) {
        qDebug() << "getMessageIDs: Could not retrieve message" << query.lastError();
        query.finish();
        return ids;
    }
    while (query.next())
        ids.append(query.value(0).toInt());
    query.finish();
    return ids;
}

bool ZivraDBAdapter::messageHasAttachments(int id)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT has_attachment FROM ") + TABLE_ZivraIO_MessageQueue
                                        + QStringLiteral(" WHERE id = %1").arg(id));
    if (!prepared || !query.exec()) {
        qDebug() << "messageHasAttachments: Could not retrieve for id" << id << query.lastError();
        query.finish();
        return false;
    }
    const bool has = query.next() && query.value(0).toInt() != 0;
    query.finish();
    return has;
}

bool ZivraDBAdapter::deleteMessage(int id, bool keepFiles)
{
    QMutexLocker locker(&m_lock);
    if (!keepFiles) {
        const QList<ZivraIOAttachment *> attachments = getMsgAttachments(id);
        for (ZivraIOAttachment *attachment : attachments) {
            QFile::remove(attachment->filename);
            delete attachment;
        }
    }
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("DELETE FROM ") + TABLE_ZivraIO_MessageQueue + QStringLiteral(" WHERE id = ?"));
    query.addBindValue(id);
    if (!prepared || !query.exec()) {
        qDebug() << "deleteMessage: Could not delete" << id << "last error=" << query.lastError();
        query.finish();
        return false;
    }
    const bool deleted = query.numRowsAffected() > 0;
    query.finish();
    return deleted;
}

QList<ZivraIOAttachment *> ZivraDBAdapter::getMsgAttachments(int messageId)
{
    QList<ZivraIOAttachment *> attachments;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("SELECT filename, realfilename FROM ") + TABLE_ZivraIO_Attachments
                      + QStringLiteral(" WHERE message_id = %1").arg(messageId));
    if (!prepared || !query.exec()) {
        qDebug() << "getMsgAttachments: Could not retrieve for message id" << messageId << query.lastError();
        query.finish();
        return attachments;
    }
    while (query.next()) {
        auto *attachment = new ZivraIOAttachment;
        attachment->filename = query.value(0).toString();
        attachment->realFilename = query.value(1).toString();
        attachments.append(attachment);
    }
    query.finish();
    return attachments;
}

bool ZivraDBAdapter::deleteMessageQueueTable()
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("DELETE FROM ") + TABLE_ZivraIO_MessageQueue);
    const bool ran = prepared && query.exec();
    if (!ran) {
        qDebug() << "deleteMessageQueueTable: Could not delete all messages=" << query.lastError();
    } else if (query.numRowsAffected() > 0) {
        qDebug() << "deleteMessageQueueTable: Deleted " << query.numRowsAffected() << " messages";
    }
    query.finish();
    return ran;
}

int ZivraDBAdapter::getClientsOutMessagesCount()
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT count(id) FROM ") + TABLE_ZivraIO_MessageQueue);
    int count = 0;
    if (prepared && query.exec() && query.next())
        count = query.value(0).toInt();
    query.finish();
    return count;
}

bool ZivraDBAdapter::insertMsgAttachment(int messageId, const QString &filename, const QString &realFilename)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("INSERT INTO ") + TABLE_ZivraIO_Attachments
                      + QStringLiteral(" (id, message_id, filename, realfilename) VALUES (?, ?, ?, ?)"));
    query.addBindValue(QString::number(getNextID(TABLE_ZivraIO_Attachments)));
    query.addBindValue(QString::number(messageId));
    query.addBindValue(filename);
    query.addBindValue(realFilename);
    if (!prepared || !query.exec()) {
        qDebug() << "insertMsgAttachment: SQL error" << query.lastError();
        query.finish();
        return false;
    }
    const bool inserted = query.numRowsAffected() > 0;
    query.finish();
    return inserted;
}
