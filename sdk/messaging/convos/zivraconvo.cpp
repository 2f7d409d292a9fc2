#include "messaging/convos/zivraconvo.h"

#include "environment/zivradatabasebackupstats.h"
#include "messaging/messages/zivraoutbox.h"
#include "messaging/users/zivrauser.h"
#include "runtime/zivranotifylist.h"

#include <atomic>

namespace ZivraCore {

namespace {

std::atomic<bool> s_convoListNeedsBackup { false };

// Messages that count as read or unread: everything but control messages.
bool isReadable(const ZivraMessage *message)
{
    int msgClass = message->msgClass();
    if (msgClass == MsgClass_Unclassified)
        msgClass = zivraMsgGetClassFromType(message->msgType());
    return msgClass != MsgClass_Control;
}

QList<ZivraConvo *> liveConvos()
{
    QList<ZivraConvo *> result;
    const QList<QPointer<ZivraDBObject>> items = ZivraConvo::getConvoList()->acquireItemList(true);
    for (const QPointer<ZivraDBObject> &item : items) {
        if (auto *convo = qobject_cast<ZivraConvo *>(item.data()))
            result.append(convo);
    }
    return result;
}

QList<ZivraMessage *> liveMessages(ZivraNotifyList *list)
{
    QList<ZivraMessage *> result;
    if (!list)
        return result;
    const QList<QPointer<ZivraDBObject>> items = list->acquireItemList(true);
    for (const QPointer<ZivraDBObject> &item : items) {
        if (auto *message = qobject_cast<ZivraMessage *>(item.data()))
            result.append(message);
    }
    return result;
}

} // namespace

ZivraConvo::ZivraConvo(ZivraSession *session, const QString &vGroupID, QObject *parent)
    : ZivraDBObject(parent)
    , m_vGroupID(vGroupID)
    , m_session(session)
    , m_messageList(std::make_unique<ZivraNotifyList>())
{ }

ZivraConvo::~ZivraConvo() = default;

ZivraNotifyList *ZivraConvo::getConvoList()
{
    static ZivraNotifyList list;
    return &list;
}

void ZivraConvo::clearConvoList()
{
    getConvoList()->reset();
}

QPointer<ZivraConvo> ZivraConvo::getConvoWithvGroupID(const QString &vGroupID)
{
    return QPointer<ZivraConvo>(qobject_cast<ZivraConvo *>(getConvoList()->get(vGroupID)));
}

QString ZivraConvo::getConvoTitle(ZivraConvo *convo, ZivraUser *&user)
{
    user = nullptr;
    return convo ? convo->m_title : QString();
}

bool ZivraConvo::isNonMLSSynced() const
{
    const bool classicRoomOrGroup = !m_isMLS
        && (m_vGroupID.startsWith(QLatin1Char('S')) || m_vGroupID.startsWith(QLatin1Char('G')));
    return !classicRoomOrGroup || m_roomStateSynced;
}

int ZivraConvo::getTotalUnreadMessageCount()
{
    int total = 0;
    for (ZivraConvo *convo : liveConvos())
        total += convo->unreadCount();
    return total;
}

int ZivraConvo::cacheMessagesCount()
{
    int total = 0;
    for (ZivraConvo *convo : liveConvos())
        total += liveMessages(convo->messageList()).size();
    return total;
}

bool ZivraConvo::convoListNeedsBackup()
{
    return s_convoListNeedsBackup.load();
}

void ZivraConvo::setConvoListNeedsBackup(bool needsBackup)
{
    s_convoListNeedsBackup.store(needsBackup);
}

QList<ZivraUser *> ZivraConvo::activeSessionGetConvoUsersWithoutKeys()
{
    // Conversations do not hold their members yet.
    return {};
}

int ZivraConvo::loadDatabaseConvoList(ZivraSession *session, bool onDemandCaching, bool dump, long long &elapsed)
{
    // The conversation table is not read yet: nothing is loaded.
    Q_UNUSED(session)
    Q_UNUSED(onDemandCaching)
    Q_UNUSED(dump)
    elapsed = 0;
    return 0;
}

bool ZivraConvo::backupDeviceConvoList(ConvoBackup *backup, bool metadataOnly, unsigned long long version,
                                       bool includeMessages, ZivraDatabaseBackupStats &stats)
{
    Q_UNUSED(backup)
    Q_UNUSED(metadataOnly)
    Q_UNUSED(version)
    Q_UNUSED(includeMessages)
    stats.succeeded = false;
    stats.errorText = QStringLiteral("Conversation backup is not available.");
    return false;
}

bool ZivraConvo::restoreDeviceConvoList(ZivraSession *session, const ConvoBackup &backup,
                                        ZivraDatabaseBackupStats &stats, bool flag)
{
    Q_UNUSED(session)
    Q_UNUSED(backup)
    Q_UNUSED(flag)
    stats.succeeded = false;
    stats.errorText = QStringLiteral("Conversation restore is not available.");
    return false;
}

void ZivraConvo::cacheMaintenance(ZivraSession *session, long long now, long long interval)
{
    // No message carries a destruct time yet, so nothing expires.
    Q_UNUSED(session)
    Q_UNUSED(now)
    Q_UNUSED(interval)
}

void ZivraConvo::addToConvoList(bool notify)
{
    getConvoList()->insert(m_vGroupID, this, notify);
    setConvoListNeedsBackup(true);
}

void ZivraConvo::addMessage(ZivraMessage *message, bool notify)
{
    if (!message)
        return;
    m_messageList->insert(message->msgID(), message, notify);
}

ZivraMessage *ZivraConvo::getOutboxWithClientMSN(long long clientMSN)
{
    for (ZivraMessage *message : liveMessages(m_messageList.get())) {
        if (!message->isInbox() && message->clientMSN() == clientMSN)
            return message;
    }
    return nullptr;
}

int ZivraConvo::unreadCount()
{
    int count = 0;
    for (ZivraMessage *message : liveMessages(m_messageList.get())) {
        if (message->isInbox() && !message->isRead() && !message->isDeleted() && isReadable(message))
            ++count;
    }
    return count;
}

bool ZivraConvo::containsUnread()
{
    return unreadCount() > 0;
}

void ZivraConvo::deviceSyncMarkMessages(bool isLocal)
{
    Q_UNUSED(isLocal)
    ZivraMessage *last = nullptr;
    for (ZivraMessage *message : liveMessages(m_messageList.get())) {
        if (!isReadable(message) || message->msgTime() > m_lastReadMsgTime)
            continue;
        if (!message->isRead()) {
            message->setIsRead();
            message->setModified(true);
            m_messageList->dataUpdate(message, false);
        }
        if (!last || message->msgTime() > last->msgTime())
            last = message;
    }
    if (last) {
        m_lastReadSenderUserIDHash = last->senderIdHash();
        m_lastReadTtl = last->ttl();
    }
    setModified(true);
    save();
    getConvoList()->dataUpdate(this, false);
}

void ZivraConvo::dodelete(DeleteContext context, bool isLocal)
{
    m_deleteContext = context;
    m_deleteIsLocal = isLocal;
    for (ZivraMessage *message : liveMessages(m_messageList.get()))
        message->dodelete(true);
    getConvoList()->remove(m_vGroupID);
    setConvoListNeedsBackup(true);
    ZivraDBObject::dodelete();
}

} // namespace ZivraCore
