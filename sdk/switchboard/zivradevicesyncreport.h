#pragma once

#include <QMetaType>
#include <QQueue>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

// One read-state report of another device of the account, as the
// switchboard received it.
class ZivraDeviceSyncReport
{
public:
    ZivraDeviceSyncReport() = default;
    ZivraDeviceSyncReport(const QString &vGroupId, quint64 readTime, qint64 secs, qint64 microSecs)
        : m_vGroupId(vGroupId)
        , m_readTime(readTime)
        , m_secs(secs)
        , m_microSecs(microSecs)
    { }

    QString vGroupId() const { return m_vGroupId; }
    quint64 readTime() const { return m_readTime; }
    qint64 secs() const { return m_secs; }
    qint64 microSecs() const { return m_microSecs; }

private:
    QString m_vGroupId;
    quint64 m_readTime = 0;
    qint64 m_secs = 0;
    qint64 m_microSecs = 0;
};

// The reports of one switchboard device-sync message and that message's
// serialised size. Copies share the queue; whoever takes the reports off
// the queue owns them.
struct ZivraDeviceSyncList
{
    QSharedPointer<QQueue<ZivraDeviceSyncReport *>> reports { new QQueue<ZivraDeviceSyncReport *>() };
    qint64 size = 0;
};

Q_DECLARE_METATYPE(ZivraDeviceSyncList)
