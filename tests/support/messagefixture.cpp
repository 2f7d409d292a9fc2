#include "support/messagefixture.h"

#include "db/zivradbadapter.h"
#include "keys/zivraappcontext.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ZivraTest {

namespace {

constexpr qint64 B = MessageFixture::Base;
constexpr int In = MessageFixture::Inbox;
constexpr int Out = MessageFixture::Outbox;
constexpr int Room = MessageFixture::RoomConvo;
constexpr int Peer = MessageFixture::PeerConvo;

// id, convo, class, type, timestamp, usec, read, hidden, self, mention, unread error, network error, clientMSN,
// msgID
constexpr MessageFixture::Row kRows[] = {
    { 1, Room, In, "1000", B + 0, 0, true, false, false, false, false, false, 0, true },
    { 2, Room, Out, "1000", B + 10, 0, true, false, true, false, false, false, 10, true },
    { 3, Room, In, "1000", B + 20, 900000, false, false, false, false, false, false, 0, true },
    { 4, Room, In, "1000", B + 20, 5, false, false, false, true, false, false, 0, true },
    { 5, Room, In, "4002", B + 30, 0, false, false, false, false, false, false, 0, true },
    { 6, Room, In, "7000", B + 40, 0, false, false, false, false, false, false, 0, true },
    { 7, Room, In, "1000", B + 50, 0, false, true, false, false, false, false, 0, true },
    { 8, Room, Out, "1000", B + 60, 0, true, false, true, false, true, false, 11, true },
    { 9, Room, Out, "6000", B + 70, 0, true, false, true, false, false, true, 12, false },
    { 10, Room, In, "1000", B + 80, 0, false, false, false, false, false, false, 0, true },
    { 11, Peer, In, "4003", B + 5, 0, false, false, false, false, false, false, 0, true },
    { 12, Peer, Out, "1000", B + 25, 0, true, false, true, false, false, false, 13, true },
};

} // namespace

std::span<const MessageFixture::Row> MessageFixture::rows()
{
    return kRows;
}

const MessageFixture::Row &MessageFixture::row(int id)
{
    return kRows[id - 1];
}

QString MessageFixture::msgID(int id)
{
    if (!row(id).hasMsgID)
        return QString();
    return QStringLiteral("%1").arg(id, 32, 10, QLatin1Char('a'));
}

QString MessageFixture::tMsgID(int id)
{
    return QStringLiteral("%1").arg(id, 64, 10, QLatin1Char('b'));
}

qint64 MessageFixture::time(int id)
{
    return row(id).timestamp * 1000000 + row(id).usec;
}

QString MessageFixture::roomVGroupID()
{
    return QStringLiteral("S") + QString(63, QLatin1Char('c'));
}

QString MessageFixture::peerVGroupID()
{
    return QStringLiteral("0f1e2d3c-4b5a-4968-8776-655443322110");
}

QString MessageFixture::selfUserID()
{
    return QString(64, QLatin1Char('e'));
}

QString MessageFixture::peerUserID()
{
    return QString(64, QLatin1Char('d'));
}

QString MessageFixture::key()
{
    return QStringLiteral("00") + QString(64, QLatin1Char('7'));
}

MessageFixture::MessageFixture()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    ZivraDBAdapter::closeAllConnections();
    ZivraAppContext::initialize(m_dir.path());
    ZivraDBAdapter::m_encryptedDB = true;
    if (!ZivraDBAdapter::setDBName(QStringLiteral("zivra_db.sqlite"))) {
        m_error = QStringLiteral("database name refused");
        return;
    }
    {
        QMutexLocker locker(&ZivraDBAdapter::m_lock);
        bool lockFailed = false;
        if (!ZivraDBAdapter::getConnection(key(), lockFailed).isOpen()) {
            m_error = QStringLiteral("primary connection not opened");
            return;
        }
    }

    const bool ok = exec(QStringLiteral("INSERT INTO Zivra_Account (_id, serverId) VALUES (1, 'server-1')"))
        && exec(QStringLiteral("INSERT INTO Zivra_User (_id, userIDHash, account) VALUES (1, '%1', 1), (2, '%2', 1)")
                    .arg(selfUserID(), peerUserID()))
        && exec(QStringLiteral("INSERT INTO Zivra_Convo (_id, vGroupID, account) VALUES (%1, '%2', 1), (%3, '%4', 1)")
                    .arg(RoomConvo)
                    .arg(roomVGroupID())
                    .arg(PeerConvo)
                    .arg(peerVGroupID()));
    if (!ok)
        return;

    QSqlQuery insert(db());
    insert.prepare(QStringLiteral(
        "INSERT INTO Zivra_Message (_id, msgID, tMsgID, vGroupID, convo, class, type, timestamp, usec, isRead, "
        "isHidden, senderUserID, mention, isUnreadError, isNetworkError, clientMSN, bodyText, state) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"));
    for (const Row &r : kRows) {
        const QVariantList values {
            r.id,
            r.hasMsgID ? QVariant(msgID(r.id)) : QVariant(),
            tMsgID(r.id),
            r.convo == RoomConvo ? roomVGroupID() : peerVGroupID(),
            r.convo,
            r.msgClass,
            QString::fromLatin1(r.type),
            r.timestamp,
            r.usec,
            int(r.isRead),
            int(r.isHidden),
            r.fromSelf ? selfUserID() : peerUserID(),
            int(r.mention),
            int(r.isUnreadError),
            int(r.isNetworkError),
            r.clientMSN,
            QStringLiteral("body of message %1").arg(r.id),
        };
        for (int i = 0; i < values.size(); ++i)
            insert.bindValue(i, values.at(i));
        if (!insert.exec()) {
            m_error = QStringLiteral("message %1: ").arg(r.id) + insert.lastError().text();
            return;
        }
    }
    insert.finish();

    exec(QStringLiteral("INSERT INTO Zivra_Message_Translation (cid, sourceLanguage, targetLanguage, translatedText, "
                        "version) VALUES (4, 'de', 'en', 'translation of message 4', 1), "
                        "(10, 'fr', 'en', 'translation of message 10', 1)"));
}

MessageFixture::~MessageFixture()
{
    ZivraDBAdapter::closeAllConnections();
}

QSqlDatabase MessageFixture::db() const
{
    return ZivraDBAdapter::getConnection();
}

bool MessageFixture::exec(const QString &sql)
{
    QMutexLocker locker(&ZivraDBAdapter::m_lock);
    QSqlQuery query(db());
    if (query.exec(sql))
        return true;
    m_error = sql + QStringLiteral(": ") + query.lastError().text();
    return false;
}

} // namespace ZivraTest
