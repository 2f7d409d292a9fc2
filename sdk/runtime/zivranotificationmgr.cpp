#include "runtime/zivranotificationmgr.h"

#include "messaging/convos/zivraconvo.h"
#include "messaging/messages/zivrainbox.h"
#include "messaging/messages/zivramessage.h"
#include "messaging/messages/zivramsgtype.h"
#include "runtime/zivranotifylist.h"

#include <QMetaType>

ZivraNotificationMgr::ZivraNotificationMgr(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<ZivraNotificationMgr *>("ZivraNotificationMgr*");
}

ZivraNotificationMgr::~ZivraNotificationMgr() = default;

void ZivraNotificationMgr::initConnections()
{
    m_convoList = ZivraCore::ZivraConvo::getConvoList();
    if (!m_convoList)
        return;

    connect(m_convoList, &ZivraNotifyList::addedItem, this, &ZivraNotificationMgr::slotConvoAdded,
            Qt::UniqueConnection);
    connect(m_convoList, &ZivraNotifyList::deletedItem, this, &ZivraNotificationMgr::slotConvoDeleted,
            Qt::UniqueConnection);

    const QList<QPointer<ZivraDBObject>> convos = m_convoList->acquireItemList(true);
    for (const QPointer<ZivraDBObject> &convo : convos) {
        if (convo)
            slotConvoAdded(convo.data());
    }
}

void ZivraNotificationMgr::closeConnections()
{
    if (m_convoList) {
        disconnect(m_convoList, &ZivraNotifyList::addedItem, this, &ZivraNotificationMgr::slotConvoAdded);
        disconnect(m_convoList, &ZivraNotifyList::deletedItem, this, &ZivraNotificationMgr::slotConvoDeleted);
        for (const QPointer<ZivraNotifyList> &msgList : std::as_const(m_msgLists)) {
            if (msgList)
                disconnect(msgList.data(), &ZivraNotifyList::addedItem, this,
                           &ZivraNotificationMgr::slotHandleNotification);
        }
    }
    m_convoList = nullptr;
    m_msgLists.clear();
}

void ZivraNotificationMgr::slotConvoAdded(ZivraDBObject *item)
{
    auto *convo = qobject_cast<ZivraCore::ZivraConvo *>(item);
    if (!convo)
        return;
    ZivraNotifyList *msgList = convo->messageList();
    if (!msgList)
        return;

    // A conversation object replaced under the same vGroupID: the list that
    // leaves the hash must not go on raising notifications.
    const QPointer<ZivraNotifyList> previous = m_msgLists.value(convo->vGroupID());
    if (previous && previous.data() != msgList)
        disconnect(previous.data(), &ZivraNotifyList::addedItem, this, &ZivraNotificationMgr::slotHandleNotification);

    connect(msgList, &ZivraNotifyList::addedItem, this, &ZivraNotificationMgr::slotHandleNotification,
            Qt::UniqueConnection);
    m_msgLists.insert(convo->vGroupID(), QPointer<ZivraNotifyList>(msgList));
}

void ZivraNotificationMgr::slotConvoDeleted(ZivraDBObject *item)
{
    auto *convo = qobject_cast<ZivraCore::ZivraConvo *>(item);
    if (!convo)
        return;
    if (ZivraNotifyList *msgList = convo->messageList())
        disconnect(msgList, &ZivraNotifyList::addedItem, this, &ZivraNotificationMgr::slotHandleNotification);
    m_msgLists.remove(convo->vGroupID());
}

void ZivraNotificationMgr::slotHandleNotification(ZivraDBObject *item)
{
    auto *message = qobject_cast<ZivraCore::ZivraMessage *>(item);
    if (!message || !message->pendingNotification())
        return;

    int msgClass = message->msgClass();
    if (msgClass == MsgClass_Unclassified)
        msgClass = zivraMsgGetClassFromType(message->msgType());

    if (msgClass != MsgClass_Control && message->isInbox() && msgClass != MsgClass_Call && !message->isRead()) {
        if (auto *inbox = qobject_cast<ZivraCore::ZivraInbox *>(message))
            emit pushNotification(inbox);
    }

    // Each received message is considered once.
    message->setPendingNotification(false);
}

#include "moc_zivranotificationmgr.cpp"
