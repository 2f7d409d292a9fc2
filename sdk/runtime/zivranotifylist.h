#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>

#include "db/zivradbobject.h"
#include "messaging/contacts/zivrasearchresult.h"

// A keyed list of persisted objects that announces its changes; the UI's
// models and the managers follow it through its signals. The list does not
// own its objects: an entry goes null when its object is destroyed elsewhere.
class ZivraNotifyList : public QObject
{
    Q_OBJECT

public:
    ZivraNotifyList();
    ~ZivraNotifyList() override;

    void insert(const QString &key, ZivraDBObject *item, bool notify);
    ZivraDBObject *remove(const QString &key);
    void reKey(const QString &oldKey, const QString &newKey);

    QPointer<ZivraDBObject> value(const QString &key);
    ZivraDBObject *get(const QString &key);
    bool contains(const QString &key);
    int size();
    QList<QString> acquireKeyList();

    // Purges entries whose object is gone. With release false the caller
    // keeps the write lock and must call releaseAcquire().
    QList<QPointer<ZivraDBObject>> acquireItemList(bool release);
    void releaseAcquire();

    void clear();
    void clearAndDestroy();
    void reset();

    void dataAdd(ZivraDBObject *item);
    void dataUpdate(ZivraDBObject *item, bool force);
    void dataSearch(QMap<QString, ZivraSearchResult *> sortedResults);

signals:
    void addedItem(ZivraDBObject *item);
    void deletedItem(ZivraDBObject *item);
    void changedItem(ZivraDBObject *item);
    void searchItems(QMap<QString, ZivraSearchResult *> sortedResults);
    void resetList();

private:
    QString m_listName;
    QHash<QString, QPointer<ZivraDBObject>> m_items;
    QReadWriteLock m_lock { QReadWriteLock::Recursive };
};
