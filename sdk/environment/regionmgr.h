#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// Table of regions and their server addresses.
class RegionMgr : public QObject
{
    Q_OBJECT

public:
    explicit RegionMgr(QObject *parent = nullptr);
    ~RegionMgr() override;

    QStringList regions() const { return m_regions.keys(); }
    QString serverAddress(const QString &region) const { return m_regions.value(region); }

private:
    QMap<QString, QString> m_regions;
};
