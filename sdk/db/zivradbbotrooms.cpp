// The bot host's network rooms: conversations tied to a network and,
// optionally, to one of its security groups.

#include "db/zivradbadapter.h"
#include "db/zivradbbotrecords.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

bool ZivraDBAdapter::insertNetworkRoom(const QString &network, const QString &securityGroup, const QString &vGroupID)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("INSERT INTO ") + Table_ZivraIO_NetworkRooms
                      + QStringLiteral(" (id, network, security_group, vGroupID) VALUES (?, ?, ?, ?)"));
    query.addBindValue(QString::number(getNextID(Table_ZivraIO_NetworkRooms)));
    query.addBindValue(network);
    query.addBindValue(securityGroup);
    query.addBindValue(vGroupID);
    if (!prepared || !query.exec()) {
        qDebug() << "insertNetworkRoom: SQL error" << query.lastError();
        query.finish();
        return false;
    }
    const bool inserted = query.numRowsAffected() > 0;
    query.finish();
    return inserted;
}

QMap<QString, QStringList> ZivraDBAdapter::getNetworkRooms(const QString &networkId)
{
    QMap<QString, QStringList> rooms;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT security_group, vGroupID FROM ")
                                        + Table_ZivraIO_NetworkRooms + QStringLiteral(" WHERE network = :networkid"));
    query.bindValue(QStringLiteral(":networkid"), networkId);
    if (!prepared || !query.exec()) {
        qDebug() << "getNetworkRooms: Could not retrieve for network id" << networkId << query.lastError();
        query.finish();
        return rooms;
    }
    while (query.next()) {
        const QString securityGroup = query.value(0).toString();
        QStringList &groups = rooms[query.value(1).toString()];
        if (!securityGroup.isEmpty())
            groups.append(securityGroup);
    }
    query.finish();
    return rooms;
}

QList<ZivraIONetworkRoom *> ZivraDBAdapter::getAllNetworkRooms()
{
    QList<ZivraIONetworkRoom *> rooms;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("SELECT network, security_group, vGroupID FROM ") + Table_ZivraIO_NetworkRooms);
    if (!prepared || !query.exec()) {
        qDebug() << "getAllNetworkRooms: Could not retrieve network rooms" << query.lastError();
        query.finish();
        return rooms;
    }
    while (query.next()) {
        auto *room = new ZivraIONetworkRoom;
        room->network = query.value(0).toString();
        room->securityGroup = query.value(1).toString();
        room->vGroupID = query.value(2).toString();
        rooms.append(room);
    }
    query.finish();
    return rooms;
}

QString ZivraDBAdapter::getNetworkRoom(const QString &networkId)
{
    QString room;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT vGroupID FROM ") + Table_ZivraIO_NetworkRooms
                                        + QStringLiteral(" WHERE network = :networkid and security_group = ''"));
    query.bindValue(QStringLiteral(":networkid"), networkId);
    if (!prepared || !query.exec()) {
        qDebug() << "getNetworkRoom: Could not retrieve for network id" << networkId << query.lastError();
        query.finish();
        return room;
    }
    while (query.next())
        room = query.value(0).toString();
    query.finish();
    return room;
}

QStringList ZivraDBAdapter::getSecurityGroupRooms(const QString &networkId, const QString &securityGroupId)
{
    QStringList rooms;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT vGroupID FROM ") + Table_ZivraIO_NetworkRooms
                                        + QStringLiteral(" WHERE network = :networkid AND security_group = :secgroup"));
    query.bindValue(QStringLiteral(":networkid"), networkId);
    query.bindValue(QStringLiteral(":secgroup"), securityGroupId);
    if (!prepared || !query.exec()) {
        qDebug() << "getSecurityGroupRooms: Could not retrieve for security group id" << securityGroupId
                 << query.lastError();
        query.finish();
        return rooms;
    }
    while (query.next())
        rooms.append(query.value(0).toString());
    query.finish();
    return rooms;
}

QStringList ZivraDBAdapter::getNetworkRoomsUsingVGroupID(const QString &vGroupID, QString &network)
{
    QStringList groups;
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("SELECT network, security_group FROM ")
                                        + Table_ZivraIO_NetworkRooms + QStringLiteral(" WHERE vGroupID = :vgroupid"));
    query.bindValue(QStringLiteral(":vgroupid"), vGroupID);
    if (!prepared || !query.exec()) {
        qDebug() << "getNetworkRoomsUsingVGroupID: Could not retrieve for message id" << vGroupID << query.lastError();
        query.finish();
        return groups;
    }
    while (query.next()) {
        const QString rowNetwork = query.value(0).toString();
        const QString securityGroup = query.value(1).toString();
        if (!network.isEmpty() && network != rowNetwork)
            qDebug() << "Warning: Network Room has multiple entries from different networks!";
        network = rowNetwork;
        if (!securityGroup.isEmpty())
            groups.append(securityGroup);
    }
    query.finish();
    return groups;
}

bool ZivraDBAdapter::deleteNetworkRoomUsingVGroupID(const QString &vGroupID)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared = query.prepare(QStringLiteral("DELETE FROM ") + Table_ZivraIO_NetworkRooms
                                        + QStringLiteral(" WHERE vGroupID = ?"));
    query.addBindValue(vGroupID);
    if (!prepared || !query.exec()) {
        qDebug() << "deleteNetworkRoomUsingVGroupID: Could not delete" << vGroupID
                 << "last error=" << query.lastError();
        query.finish();
        return false;
    }
    const bool deleted = query.numRowsAffected() > 0;
    query.finish();
    return deleted;
}

bool ZivraDBAdapter::deleteZivraIONetworkRoom(const QString &vGroupID)
{
    QMutexLocker locker(&m_lock);
    QSqlQuery query(getConnection());
    const bool prepared =
        query.prepare(QStringLiteral("DELETE FROM ") + Table_ZivraIO_NetworkRooms + QStringLiteral(" WHERE ")
                      + ZivraIO_NetworkRooms_vGroupId + QStringLiteral(" = ?"));
    query.addBindValue(vGroupID);
    const bool ran = prepared && query.exec();
    if (!ran) {
        // Runs inside a conversation's deletion: reported like the other
        // statements of that road.
        qCritical() << "ZivraIO Network Room delete, Error = " << query.lastError();
        corruptionCheck(query.lastError());
    }
    query.finish();
    return ran;
}

void ZivraDBAdapter::dumpNetworkRooms()
{
    const QList<ZivraIONetworkRoom *> rooms = getAllNetworkRooms();
    for (ZivraIONetworkRoom *room : rooms) {
        QDebug line = qDebug().noquote().nospace();
        line << "NETWORK ROOM INFO: "
             << "VGroupID: " << room->vGroupID << ", NetworkID: " << room->network;
        if (!room->securityGroup.isEmpty())
            line << ", SecGroupID: " << room->securityGroup;
        delete room;
    }
}
