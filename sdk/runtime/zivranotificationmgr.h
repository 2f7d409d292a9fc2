#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class ZivraDBObject;
class ZivraNotifyList;

namespace ZivraCore {
class ZivraInbox;
}

// Watches the conversation list and each conversation's message list and
// announces every newly received, unread message worth a desktop
// notification. The client UI makes the final choice.
class ZivraNotificationMgr : public QObject
{
    Q_OBJECT

public:
    explicit ZivraNotificationMgr(QObject *parent = nullptr);
    ~ZivraNotificationMgr() override;

    void initConnections();
    void closeConnections();

signals:
    void pushNotification(ZivraCore::ZivraInbox *inbox);

public slots:
    void slotConvoAdded(ZivraDBObject *item);
    void slotConvoDeleted(ZivraDBObject *item);
    void slotHandleNotification(ZivraDBObject *item);

private:
    ZivraNotifyList *m_convoList = nullptr;
    QHash<QString, QPointer<ZivraNotifyList>> m_msgLists;
};

Q_DECLARE_METATYPE(ZivraNotificationMgr *)
