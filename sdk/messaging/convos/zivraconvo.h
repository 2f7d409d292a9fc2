#pragma once

#include "db/zivradbobject.h"

#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <memory>

class ConvoBackup;
class ZivraDatabaseBackupStats;
class ZivraNotifyList;

namespace ZivraCore {

class ZivraMessage;
class ZivraSession;
class ZivraUser;

// A conversation: one-to-one, room, group or MLS chat.
class ZivraConvo : public ZivraDBObject
{
    Q_OBJECT

public:
    // Why a conversation was deleted.
    enum DeleteContext : qint32 {
        DeleteNone = 0,
        DeleteLocalCleanup = 1,
        DeleteRoomDeleted = 2,
        DeleteRemovedFromRoom = 3,
        DeleteLeftRoom = 4,
        DeleteOneToOneDeleted = 5,
    };
    Q_ENUM(DeleteContext)

    // Shortest message expiry a conversation accepts, in seconds.
    static constexpr int MINIMUM_EXPIRATION_TIME = 60;

    ZivraConvo(ZivraSession *session, const QString &vGroupID, QObject *parent = nullptr);
    ~ZivraConvo() override;

    void ZivraDBObjectBase() override { }

    // The class-wide conversation list, keyed by vGroupID; never null.
    static ZivraNotifyList *getConvoList();
    // Empties the conversation list, releasing every conversation it held.
    static void clearConvoList();
    static QPointer<ZivraConvo> getConvoWithvGroupID(const QString &vGroupID);
    // The title shown for the conversation; `user` is the other member of a
    // one-to-one conversation when known, else null.
    static QString getConvoTitle(ZivraConvo *convo, ZivraUser *&user);
    static int getTotalUnreadMessageCount();
    static int cacheMessagesCount();
    static bool convoListNeedsBackup();
    static void setConvoListNeedsBackup(bool needsBackup);
    static QList<ZivraUser *> activeSessionGetConvoUsersWithoutKeys();
    static int loadDatabaseConvoList(ZivraSession *session, bool onDemandCaching, bool dump, long long &elapsed);
    static bool backupDeviceConvoList(ConvoBackup *backup, bool metadataOnly, unsigned long long version,
                                      bool includeMessages, ZivraDatabaseBackupStats &stats);
    static bool restoreDeviceConvoList(ZivraSession *session, const ConvoBackup &backup,
                                       ZivraDatabaseBackupStats &stats, bool flag);
    static void cacheMaintenance(ZivraSession *session, long long now, long long interval);

    // Adds the conversation to the class-wide list under its vGroupID.
    void addToConvoList(bool notify);

    // The conversation's messages, keyed by message id; lives as long as
    // the conversation.
    ZivraNotifyList *messageList() const { return m_messageList.get(); }
    // Adds the message to the conversation's list under its message id.
    void addMessage(ZivraMessage *message, bool notify);
    ZivraMessage *getOutboxWithClientMSN(long long clientMSN);

    void deviceSyncMarkMessages(bool isLocal);

    using ZivraDBObject::dodelete;
    void dodelete(DeleteContext context, bool isLocal);
    DeleteContext deleteContext() const { return m_deleteContext; }
    bool deleteIsLocal() const { return m_deleteIsLocal; }

    bool isMarkedAsUnread() const { return m_markedAsUnread; }
    void setIsMarkedAsUnread(bool marked) { m_markedAsUnread = marked; }
    bool containsUnread();
    int unreadCount();

    QString vGroupID() const { return m_vGroupID; }
    ZivraSession *getSession() const { return m_session; }
    QJsonArray tdfTags() const { return m_tdfTags; }
    void setTdfTags(const QJsonArray &tags) { m_tdfTags = tags; }
    bool isMLS() const { return m_isMLS; }
    // False for a classic room or group whose room state is not synced yet.
    bool isNonMLSSynced() const;
    void setRoomStateSynced(bool synced) { m_roomStateSynced = synced; }
    void setConvoTitle(const QString &title) { m_title = title; }
    void setIsMLS(bool isMLS) { m_isMLS = isMLS; }
    qint64 readTime() const { return m_readTime; }
    void setReadTime(qint64 readTime) { m_readTime = readTime; }
    qint64 lastReadMsgTime() const { return m_lastReadMsgTime; }
    void setLastReadMsgTime(qint64 time) { m_lastReadMsgTime = time; }
    QString lastReadSenderUserIDHash() const { return m_lastReadSenderUserIDHash; }
    qint64 lastReadTtl() const { return m_lastReadTtl; }

private:
    QString m_vGroupID;
    ZivraSession *m_session = nullptr;
    std::unique_ptr<ZivraNotifyList> m_messageList;
    QJsonArray m_tdfTags;
    bool m_isMLS = false;
    bool m_roomStateSynced = false;
    QString m_title;
    qint64 m_readTime = 0;
    qint64 m_lastReadMsgTime = 0;
    QString m_lastReadSenderUserIDHash;
    qint64 m_lastReadTtl = 0;
    bool m_markedAsUnread = false;
    DeleteContext m_deleteContext = DeleteNone;
    bool m_deleteIsLocal = false;
};

} // namespace ZivraCore

Q_DECLARE_METATYPE(ZivraCore::ZivraConvo *)
