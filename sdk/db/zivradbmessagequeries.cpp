#include "db/zivradbadapter.h"

#include "messaging/users/zivrauser.h"
#include "runtime/zivraappclock.h"
#include "util/zivrautil.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A combined message time split as the statements compare it; truncating
// division, so the remainder takes the sign of the time.
qint64 secondsOf(qint64 time)
{
    return time / 1000000;
}

qint64 microsecondsOf(qint64 time)
{
    return time % 1000000;
}

QString selfUserIDHash(ZivraCore::ZivraSession *session)
{
    ZivraCore::ZivraUser *self = ZivraCore::ZivraUser::getSelfUser(session);
    return self ? self->userIDHash() : QString();
}

// Every builder: a new query on the calling thread's connection, prepared
// and bound, not executed. An unusable statement shows when the caller runs
// it.
void prepareBound(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    query = QSqlQuery(ZivraDBAdapter::getConnection());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
}

const QString kWithTranslation = QStringLiteral("SELECT * from Zivra_Message WM ")
    + QStringLiteral(" LEFT JOIN Zivra_Message_Translation WMT ON WM._id = WMT.cid ");

} // namespace

bool ZivraDBAdapter::buildRetrieveMessagesQuery(QSqlQuery &query, int convo, qint64 before, qint64 after, int limit)
{
    QMutexLocker locker(&m_lock);
    query = QSqlQuery(getConnection());

    if (after != 0 && after > before) {
        qInfo() << "CACHE QUERY IGNORED: query for messages already in cache.";
        return false;
    }

    QString sql = limit > 0 ? QStringLiteral("SELECT * from Zivra_Message WM INDEXED BY zivra_message_time_index ")
                            : QStringLiteral("SELECT * from Zivra_Message WM ");
    sql += QStringLiteral("LEFT JOIN Zivra_Message_Translation WMT ON WM._id = WMT.cid ");
    sql += QStringLiteral("WHERE WM.convo = ? ");
    QVariantList values { convo };

    if (before == -1) {
        if (limit == -1)
            sql += QStringLiteral("AND WM.isRead = 0 AND WM.class = 1 AND (WM.type NOT LIKE '4%') AND (WM.type NOT "
                                  "LIKE '7%') ");
        sql += QStringLiteral("ORDER BY WM.timestamp DESC, WM.usec DESC ");
        if (limit > 0) {
            sql += QStringLiteral("LIMIT ?");
            values << limit;
        }
    } else {
        if (after != 0) {
            sql += QStringLiteral("AND (WM.timestamp > ? OR (WM.timestamp = ? AND WM.usec >= ?)) ");
            values << secondsOf(after) << secondsOf(after) << microsecondsOf(after);
        }
        sql += QStringLiteral(" AND (WM.timestamp < ? OR (WM.timestamp = ? AND WM.usec < ?)) ORDER BY WM.timestamp "
                              "DESC, WM.usec DESC ");
        values << secondsOf(before) << secondsOf(before) << microsecondsOf(before);
        if (after == 0 && limit > 0) {
            sql += QStringLiteral(" LIMIT ?");
            values << limit;
        }
    }

    query.prepare(sql);
    for (const QVariant &value : std::as_const(values))
        query.addBindValue(value);
    return true;
}

bool ZivraDBAdapter::buildRetrieveMessagesQuery(QSqlQuery &query, int convo, qint64 before, const QString &anchorMsgID)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery anchor(getConnection());
    anchor.prepare(
        QStringLiteral("SELECT convo,((timestamp * 1000000) + usec) FROM Zivra_Message WHERE convo = ? AND msgID = ?"));
    anchor.addBindValue(convo);
    anchor.addBindValue(anchorMsgID);
    if (!anchor.exec()) {
        qCritical() << "CACHE QUERY FAILURE: Could not retrieve, Error=" << anchor.lastError();
        corruptionCheck(anchor.lastError());
        anchor.finish();
        return false;
    }
    bool built = false;
    if (anchor.next()) {
        const qint64 anchorTime = anchor.value(1).toLongLong();
        if (anchorTime != 0)
            built = buildRetrieveMessagesQuery(query, convo, before, anchorTime, 0);
    }
    anchor.finish();
    return built;
}

bool ZivraDBAdapter::buildRetrieveControlMessagesQuery(QSqlQuery &query, int convo, qint64 before)
{
    QMutexLocker locker(&m_lock);
    if (before == -1) {
        prepareBound(query,
                     QStringLiteral("SELECT * from Zivra_Message WHERE convo = ? AND type LIKE '4%' ")
                         + QStringLiteral(" ORDER BY timestamp DESC, usec DESC"),
                     { convo });
    } else {
        prepareBound(query,
                     QStringLiteral("SELECT * FROM Zivra_Message WHERE convo = ? AND type LIKE '4%' ")
                         + QStringLiteral(" AND (timestamp < ? OR (timestamp = ? AND usec < ?)) ORDER BY timestamp "
                                          "DESC, usec DESC"),
                     { convo, secondsOf(before), secondsOf(before), microsecondsOf(before) });
    }
    return true;
}

bool ZivraDBAdapter::buildRetrieveMessageRangeQuery(QSqlQuery &query, int convo, quint64 seconds, quint64 microseconds,
                                                    quint32 countBefore, quint32 countAfter)
{
    if (seconds == 0) {
        qDebug() << "buildRetrieveMessageRangeQuery: Invalid timestamp" << seconds;
        return false;
    }
    // Stored times are signed; the same numbers bound as such compare as
    // integers rather than as whatever an unsigned value would be bound as.
    const qint64 s = qint64(seconds);
    const qint64 us = qint64(microseconds);
    QMutexLocker locker(&m_lock);
    prepareBound(query,
                 QStringLiteral(
                     "SELECT * FROM ( SELECT * FROM Zivra_Message INDEXED BY zivra_message_time_index LEFT JOIN "
                     "Zivra_Message_Translation B on _id = B.cid WHERE convo = ? AND (timestamp < ? OR (timestamp = ? "
                     "AND usec <= ?)) ORDER BY timestamp DESC, usec DESC LIMIT ? ) UNION ALL SELECT * FROM ( SELECT * "
                     "FROM Zivra_Message INDEXED BY zivra_message_time_index LEFT JOIN Zivra_Message_Translation B on "
                     "_id = B.cid WHERE convo = ? AND (timestamp > ? OR (timestamp = ? AND usec > ?)) ORDER BY "
                     "timestamp ASC, usec ASC LIMIT ? ) ORDER BY timestamp ASC, usec ASC"),
                 { convo, s, s, us, qint64(countBefore) + 1, convo, s, s, us, qint64(countAfter) });
    return true;
}

bool ZivraDBAdapter::buildLastStartCallMessageQuery(QSqlQuery &query, int convo, qint64 since)
{
    QMutexLocker locker(&m_lock);
    prepareBound(query,
                 QStringLiteral("SELECT * FROM Zivra_Message INDEXED BY zivra_message_time_index WHERE convo = ? AND "
                                "timestamp >= ? AND isHidden = 0 AND type = '7000' ORDER BY timestamp DESC, usec "
                                "DESC"),
                 { convo, since });
    return true;
}

bool ZivraDBAdapter::buildRetrieveMessageQuery(QSqlQuery &query, int convo, const QString &id)
{
    QMutexLocker locker(&m_lock);
    prepareBound(query,
                 kWithTranslation
                     + (id.size() == 64 ? QStringLiteral(" WHERE WM.convo = ? AND WM.tMsgID = ?")
                                        : QStringLiteral(" WHERE WM.convo = ? AND WM.msgID = ?")),
                 { convo, id });
    return true;
}

bool ZivraDBAdapter::buildRetrieveMessageTimestampQuery(QSqlQuery &query, int convo, const QString &id)
{
    if (!ZivraUtil::validMsgId(id)) {
        qDebug() << "buildRetrieveMessageTimestampQuery: Invalid msgId" << id;
        return false;
    }
    QMutexLocker locker(&m_lock);
    prepareBound(query,
                 id.size() == 64
                     ? QStringLiteral("SELECT timestamp, usec FROM Zivra_Message WHERE convo = ? AND tMsgID = ?")
                     : QStringLiteral("SELECT timestamp, usec FROM Zivra_Message WHERE convo = ? AND msgID = ?"),
                 { convo, id });
    return true;
}

bool ZivraDBAdapter::buildRetrieveMessageQueryById(QSqlQuery &query, int convo, int messageId)
{
    QMutexLocker locker(&m_lock);
    prepareBound(query, kWithTranslation + QStringLiteral(" WHERE WM.convo = ? AND WM._id = ?"), { convo, messageId });
    return true;
}

bool ZivraDBAdapter::buildRetrieveMessageQueryByClientMSN(QSqlQuery &query, int convo, qint64 clientMSN)
{
    QMutexLocker locker(&m_lock);
    prepareBound(query, kWithTranslation + QStringLiteral(" WHERE WM.convo = ? AND WM.clientMSN = ?"),
                 { convo, clientMSN });
    return true;
}

bool ZivraDBAdapter::buildOldestUnreadMessageQuery(ZivraCore::ZivraSession *session, QSqlQuery &query,
                                                   const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return false;
    const QString self = selfUserIDHash(session);
    if (self.isNull())
        return false;
    QMutexLocker locker(&m_lock);
    prepareBound(query,
                 QStringLiteral("SELECT msgID, tMsgID FROM Zivra_Message WHERE isRead = 0 AND isHidden = 0 AND "
                                "vgroupId = ? AND senderUserID != ? AND msgID IS NOT NULL ORDER BY timestamp, usec "
                                "LIMIT 1"),
                 { vGroupID, self });
    return true;
}

bool ZivraDBAdapter::buildNewestMessageQuery(QSqlQuery &query, const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return false;
    QMutexLocker locker(&m_lock);
    prepareBound(query,
                 QStringLiteral("SELECT msgID, tMsgID FROM Zivra_Message WHERE vgroupId = ? ORDER BY timestamp DESC, "
                                "usec DESC LIMIT 1"),
                 { vGroupID });
    return true;
}

bool ZivraDBAdapter::buildOldestMessageQuery(QSqlQuery &query, const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return false;
    QMutexLocker locker(&m_lock);
    prepareBound(
        query,
        QStringLiteral("SELECT msgID, tMsgID FROM Zivra_Message WHERE vgroupId = ? ORDER BY timestamp, usec LIMIT 1"),
        { vGroupID });
    return true;
}

bool ZivraDBAdapter::buildOldestUnreadMentionQuery(ZivraCore::ZivraSession *session, QSqlQuery &query,
                                                   const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return false;
    const QString self = selfUserIDHash(session);
    if (self.isNull())
        return false;
    QMutexLocker locker(&m_lock);
    prepareBound(query,
                 QStringLiteral("SELECT msgID FROM Zivra_Message WHERE vgroupId = ? AND mention = 1 AND isRead = 0 "
                                "AND senderUserID != ? ORDER BY timestamp, usec LIMIT 1"),
                 { vGroupID, self });
    return true;
}

bool ZivraDBAdapter::buildNewestUnackErrorQuery(QSqlQuery &query, const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return false;
    QMutexLocker locker(&m_lock);
    prepareBound(query,
                 QStringLiteral("SELECT msgID, tMsgID FROM Zivra_Message WHERE vgroupId = ? AND isUnreadError = 1 "
                                "ORDER BY timestamp DESC, usec DESC LIMIT 1"),
                 { vGroupID });
    return true;
}

bool ZivraDBAdapter::buildResendMessagesQuery(QSqlQuery &query, qint64 window)
{
    QMutexLocker locker(&m_lock);
    query = QSqlQuery(getConnection());
    const qint64 cutOff = qint64(ZivraAppClock::getNowTime()) - window - 1;
    query.prepare(QStringLiteral("SELECT tMsgID, vgroupId FROM Zivra_Message WHERE timestamp >= ? AND isNetworkError "
                                 "= 1 AND class = 2 ORDER BY timestamp DESC, usec DESC"));
    query.addBindValue(cutOff);
    return true;
}

bool ZivraDBAdapter::buildAgedOutResendMessagesQuery(QSqlQuery &query, qint64 window)
{
    QMutexLocker locker(&m_lock);
    query = QSqlQuery(getConnection());
    const qint64 cutOff = qint64(ZivraAppClock::getNowTime()) - window - 1;
    query.prepare(QStringLiteral("SELECT tMsgID, vgroupId FROM Zivra_Message WHERE timestamp < ? AND isNetworkError "
                                 "= 1 AND class = 2 ORDER BY timestamp DESC, usec DESC"));
    query.addBindValue(cutOff);
    return true;
}

bool ZivraDBAdapter::buildConvoUnreadErrorCountQuery(QSqlQuery &query, int convo, const QList<int> &excludedTypes)
{
    QString sql =
        QStringLiteral("SELECT tMsgID FROM Zivra_Message WHERE convo = ? AND (isUnreadError = 1) AND class = 2");
    QVariantList values { convo };
    for (const int type : excludedTypes) {
        sql += QStringLiteral(" AND type != ?");
        values << type;
    }
    QMutexLocker locker(&m_lock);
    prepareBound(query, sql, values);
    return true;
}

bool ZivraDBAdapter::buildQueryOutboxForClientMSNRange(QSqlQuery &query, long long first, long long last)
{
    QMutexLocker locker(&m_lock);
    if (last < first)
        return false;
    prepareBound(query,
                 QStringLiteral("SELECT msgID, vGroupID, clientMSN FROM ") + TABLE_Zivra_Message
                     + QStringLiteral(" WHERE class = 2 AND clientMSN >= ? AND clientMSN <= ? ORDER BY clientMSN ASC"),
                 { qint64(first), qint64(last) });
    return true;
}

bool ZivraDBAdapter::buildRetrieveAppQuery(QSqlQuery &query, int id)
{
    QMutexLocker locker(&m_lock);
    prepareBound(query, QStringLiteral("SELECT * FROM Zivra_App WHERE _id = ?"), { id });
    return true;
}

bool ZivraDBAdapter::buildRetrieveUserQuery(QSqlQuery &query, int id)
{
    QMutexLocker locker(&m_lock);
    prepareBound(query, QStringLiteral("SELECT * FROM Zivra_User WHERE _id = ?"), { id });
    return true;
}

bool ZivraDBAdapter::buildRetrieveAccountQuery(QSqlQuery &query, int id)
{
    QMutexLocker locker(&m_lock);
    if (id == -1)
        prepareBound(query, QStringLiteral("SELECT * FROM Zivra_Account"), {});
    else
        prepareBound(query, QStringLiteral("SELECT * FROM Zivra_Account WHERE _id = ?"), { id });
    return true;
}

bool ZivraDBAdapter::buildRetrieveErrorQuery(QSqlQuery &query, int id)
{
    QMutexLocker locker(&m_lock);
    prepareBound(query, QStringLiteral("SELECT * FROM Zivra_Error WHERE _id = ?"), { id });
    return true;
}

int ZivraDBAdapter::queryUnreadCount(int convo, qint64 after)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    query.prepare(QStringLiteral("SELECT COUNT( * ) FROM Zivra_Message WHERE convo = ? AND class = 1 AND isRead = 0 "
                                 "AND isHidden = 0 AND (timestamp > ? OR (timestamp = ? AND usec > ?))"));
    query.addBindValue(convo);
    query.addBindValue(secondsOf(after));
    query.addBindValue(secondsOf(after));
    query.addBindValue(microsecondsOf(after));
    int count = 0;
    if (!query.exec()) {
        qCritical() << "queryUnreadCount: Could not retrieve, Error=" << query.lastError();
        corruptionCheck(query.lastError());
    } else if (query.next()) {
        count = query.value(0).toInt();
        qDebug() << "UNREAD COUNT ADJUST: Inbox Unread = " << count;
    }
    query.finish();
    return count;
}

qint64 ZivraDBAdapter::queryOldestPersistedTimestamp(int convo, bool allTypes)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    query.prepare(allTypes
                      ? QStringLiteral("SELECT min((timestamp * 1000000) + usec) FROM Zivra_Message WHERE convo = ?")
                      : QStringLiteral("SELECT min((timestamp * 1000000) + usec) FROM Zivra_Message WHERE convo = "
                                       "? AND type != 4001 AND type != 4002 AND type != 4003 AND type != 4004"));
    query.addBindValue(convo);
    qint64 oldest = -1;
    if (!query.exec()) {
        qCritical() << "queryOldestPersistedTimestamp: Could not retrieve, Error=" << query.lastError();
        corruptionCheck(query.lastError());
    } else if (query.next()) {
        const qint64 value = query.value(0).toLongLong();
        if (value != 0)
            oldest = value;
    }
    query.finish();
    return oldest;
}
