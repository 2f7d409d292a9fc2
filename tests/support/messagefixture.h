#pragma once

// A small conversation history in a real account database: a new keyed file
// in a temporary files folder, given the whole schema by the adapter's
// primary connection on the calling thread, then filled with the rows below.
// Query tests of several areas read these rows; keep them stable and add
// rows a test needs in that test.

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <span>

namespace ZivraTest {

class MessageFixture
{
public:
    // Conversation row ids.
    static constexpr int RoomConvo = 1;
    static constexpr int PeerConvo = 2;
    // Message classes.
    static constexpr int Inbox = 1;
    static constexpr int Outbox = 2;
    // Seconds of the oldest row; the others are a few seconds later.
    static constexpr qint64 Base = 1700000000;

    struct Row
    {
        int id;
        int convo;
        int msgClass;
        const char *type;
        qint64 timestamp;
        int usec;
        bool isRead;
        bool isHidden;
        bool fromSelf;
        bool mention;
        bool isUnreadError;
        bool isNetworkError;
        qint64 clientMSN;
        bool hasMsgID; // an outbox row that never reached the server has none
    };

    // Every message row, in _id order:
    //  1 room  in   text     Base+0            read
    //  2 room  out  text     Base+10           read     clientMSN 10
    //  3 room  in   text     Base+20 .900000   unread
    //  4 room  in   text     Base+20 .000005   unread   mention, translated
    //  5 room  in   control  Base+30 (4002)    unread
    //  6 room  in   call     Base+40 (7000)    unread
    //  7 room  in   text     Base+50           unread   hidden
    //  8 room  out  text     Base+60           read     unread error, clientMSN 11
    //  9 room  out  file     Base+70 (6000)    read     network error, clientMSN 12, no msgID
    // 10 room  in   text     Base+80           unread   translated
    // 11 peer  in   control  Base+5  (4003)    unread
    // 12 peer  out  text     Base+25           read     clientMSN 13
    static std::span<const Row> rows();
    static const Row &row(int id);

    // The identifiers of message `id`: msgID 32 hex digits (null when the
    // row has none), tMsgID 64.
    static QString msgID(int id);
    static QString tMsgID(int id);
    // timestamp * 1000000 + usec of message `id`.
    static qint64 time(int id);

    static QString roomVGroupID();
    static QString peerVGroupID();
    static QString selfUserID();
    static QString peerUserID();
    // The key the database is opened with.
    static QString key();

    MessageFixture();
    ~MessageFixture();
    MessageFixture(const MessageFixture &) = delete;
    MessageFixture &operator=(const MessageFixture &) = delete;

    // False, with the reason in error(), when the database could not be
    // created or filled.
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // The adapter's connection on the calling thread.
    QSqlDatabase db() const;
    // Runs one statement on db(); false with the reason in error().
    bool exec(const QString &sql);

private:
    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace ZivraTest
