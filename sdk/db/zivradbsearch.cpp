#include "db/zivradbadapter.h"

#include "messaging/convos/zivraconvo.h"
#include "messaging/users/zivrauser.h"
#include "runtime/zivranotifylist.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSqlRecord>
#include <QVariant>

using ZivraCore::ZivraConvo;
using ZivraCore::ZivraUser;

namespace {

// Typed text must match itself only: LIKE's wildcards and the escape
// character are escaped, and every LIKE names '\' as its escape.
QString likePattern(const QString &searchText)
{
    QString escaped;
    escaped.reserve(searchText.size() + 8);
    for (const QChar c : searchText) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

const QString kEscape = QStringLiteral(" ESCAPE '\\' ");

} // namespace

bool ZivraDBAdapter::buildSearchActionQuery(ZivraCore::ZivraSession *session, QSqlQuery &query,
                                            const QString &searchText, SearchType kind, int limit, int offset,
                                            const QString &vGroupID, const QStringList &senders)
{
    if (kind < SearchMessages || kind > RecentFiles) {
        query.clear();
        return true;
    }

    QString selfHash;
    if (kind == RecentConvos || kind == RecentFiles) {
        ZivraUser *self = ZivraUser::getSelfUser(session);
        if (!self) {
            qDebug() << "ZivraDBAdapter::buildSearchActionQuery - no self user for search kind" << int(kind);
            query.clear();
            return true;
        }
        selfHash = self->userIDHash();
    }

    const QString &message = TABLE_Zivra_Message;
    const QString &convo = TABLE_Zivra_Convo;
    const QString join = QStringLiteral(" FROM ") + message + QStringLiteral(" JOIN ") + convo + QStringLiteral(" ON ")
        + message + QStringLiteral(".convo=") + convo + QStringLiteral("._id WHERE ");
    const QString order = QStringLiteral(" ORDER BY timestamp DESC");
    const QString limitClause = QStringLiteral(" LIMIT ? ");
    const QString offsetClause = offset > 0 ? QStringLiteral(" OFFSET ? ") : QString();

    QString senderCondition;
    if (!senders.isEmpty()) {
        QStringList marks;
        marks.reserve(senders.size());
        for (qsizetype i = 0; i < senders.size(); ++i)
            marks << QStringLiteral("?");
        senderCondition = QStringLiteral(" AND ") + message + QLatin1Char('.') + Zivra_Message_KEY_senderUserID
            + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QStringLiteral(") ");
    }

    const QString pattern = likePattern(searchText);
    const bool byConvo = !vGroupID.isEmpty() && kind != RecentConvos;
    QStringList values;
    if (byConvo)
        values << vGroupID;

    QString sql;
    if (kind == RecentConvos) {
        sql = QStringLiteral("SELECT DISTINCT ") + convo + QStringLiteral(".*") + join + Zivra_Message_KEY_isRead
            + QStringLiteral(" = 1 AND senderUserId=?") + order + limitClause;
        values << selfHash << QString::number(limit);
    } else {
        sql = QStringLiteral("SELECT ") + message + QStringLiteral(".*,") + convo + QStringLiteral(".*") + join
            + QLatin1Char(' ') + Zivra_Message_KEY_isRead + QStringLiteral(" = 1 AND ");
        if (byConvo)
            sql += message + QLatin1Char('.') + Zivra_Message_KEY_vGroupID + QStringLiteral(" = ? AND ");
        switch (kind) {
        case SearchMessages:
            sql += Zivra_Message_KEY_type + QStringLiteral(" = ? AND ") + Zivra_Message_KEY_bodyText
                + QStringLiteral(" LIKE ?") + kEscape + senderCondition + order + limitClause + offsetClause;
            values << QStringLiteral("1000") << pattern << senders;
            break;
        case SearchFiles:
            sql += Zivra_Message_KEY_msgFileName + QStringLiteral(" LIKE ?") + kEscape + senderCondition + order
                + limitClause + offsetClause;
            values << pattern << senders;
            break;
        case RecentStarred:
            sql += Zivra_Message_KEY_isMsgStarred + QStringLiteral(" = 1 ") + order + limitClause;
            break;
        case StarredMessages:
            sql += Zivra_Message_KEY_isMsgStarred + QStringLiteral(" = 1 AND (") + Zivra_Message_KEY_type
                + QStringLiteral(" = ? OR ") + Zivra_Message_KEY_type + QStringLiteral(" = ? ) AND ")
                + Zivra_Message_KEY_bodyText + QStringLiteral(" LIKE ?") + kEscape + senderCondition + order
                + limitClause + offsetClause;
            values << QStringLiteral("1000") << QStringLiteral("8000") << pattern << senders;
            break;
        case StarredFiles:
            sql += Zivra_Message_KEY_isMsgStarred + QStringLiteral(" = 1 AND ") + Zivra_Message_KEY_msgFileName
                + QStringLiteral(" LIKE ?") + kEscape + senderCondition + order + limitClause + offsetClause;
            values << pattern << senders;
            break;
        case RecentFiles:
            sql += Zivra_Message_KEY_msgFileName + QStringLiteral(" LIKE ?") + kEscape
                + QStringLiteral("AND senderUserId=?") + order + limitClause;
            values << pattern << selfHash;
            break;
        default:
            break;
        }
        values << QString::number(limit);
        if (!offsetClause.isEmpty())
            values << QString::number(offset);
    }

    query = QSqlQuery(getConnection());
    if (!query.prepare(sql)) {
        qCritical() << "ZivraDBAdapter::buildSearchActionQuery - prepare failed:" << query.lastError().text();
        corruptionCheck(query.lastError());
        return true;
    }
    for (const QString &value : std::as_const(values))
        query.addBindValue(value);
    return true;
}

void ZivraDBAdapter::parseSearchActionQuery(QJsonArray &results, QSqlQuery &query, SearchType kind,
                                            const QString &searchText, const QString &typeLabel)
{
    Q_UNUSED(searchText)
    if (!query.isActive() || !query.first()) {
        query.clear();
        return;
    }

    // indexOf gives the first column of a name: the message's vGroupID
    // before the conversation's.
    const QSqlRecord record = query.record();
    const int vGroupIDPos = record.indexOf(Zivra_Message_KEY_vGroupID);
    const int msgIDPos = record.indexOf(Zivra_Message_KEY_msgID);
    const int starredPos = record.indexOf(Zivra_Message_KEY_isMsgStarred);
    const int timestampPos = record.indexOf(Zivra_Message_KEY_timestamp);
    const int bodyTextPos = record.indexOf(Zivra_Message_KEY_bodyText);
    const int senderPos = record.indexOf(Zivra_Message_KEY_senderUserID);
    const int bodyDataPos = record.indexOf(Zivra_Message_KEY_bodyData);
    const int fileNamePos = record.indexOf(Zivra_Message_KEY_msgFileName);

    do {
        QJsonObject object;
        const QString vGroupID = query.value(vGroupIDPos).toString();
        const QPointer<ZivraConvo> convo = ZivraConvo::getConvoWithvGroupID(vGroupID);
        if (!typeLabel.isEmpty())
            object[QStringLiteral("type")] = typeLabel;

        if (convo && convo->isNonMLSSynced()) {
            ZivraUser *other = nullptr;
            object[QStringLiteral("convoName")] = ZivraConvo::getConvoTitle(convo.data(), other);
            object[QStringLiteral("vgroupId")] = vGroupID;
            if (kind == RecentConvos) {
                object[QStringLiteral("isRoom")] = vGroupID.startsWith(QLatin1Char('S'));
                results.append(object);
                continue;
            }
        } else {
            qDebug() << "ZivraDBAdapter::parseSearchActionQuery - unable to find convo for vgroupId:" << vGroupID;
            if (kind == RecentConvos)
                continue;
        }

        object[QStringLiteral("msgId")] = query.value(msgIDPos).toString();
        bool isInt = false;
        const int starred = query.value(starredPos).toInt(&isInt);
        object[QStringLiteral("starred")] = isInt && starred == 1;
        // Seconds as 64 bits: a 32-bit count ends in 2038.
        object[QStringLiteral("timestamp")] = query.value(timestampPos).toLongLong();
        const QVariant bodyText = query.value(bodyTextPos);
        if (!bodyText.isNull())
            object[QStringLiteral("messageBody")] = bodyText.toString();

        const QString sender = query.value(senderPos).toString();
        object[QStringLiteral("senderUserId")] = sender;
        const QPointer<ZivraDBObject> item = ZivraUser::getUserList()->value(sender);
        if (auto *user = qobject_cast<ZivraUser *>(item.data()))
            object[QStringLiteral("senderDisplayName")] = user->getDisplayName(true);
        else
            qDebug() << "ZivraDBAdapter::parseSearchActionQuery - unable to find user";

        addSearchBodyFields(object, query.value(bodyDataPos).toByteArray(),
                            !query.value(fileNamePos).toString().isEmpty());
        results.append(object);
    } while (query.next());

    query.clear();
}
