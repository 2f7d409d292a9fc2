#include "onboarding/zivradashboarddata.h"

#include <QDebug>

ZivraDashboardData::ZivraDashboardData(QObject *parent)
    : QObject(parent)
{ }

ZivraDashboardData::~ZivraDashboardData() = default;

void ZivraDashboardData::setIsServerConnected(bool connected, NetworkBannerSource source)
{
    if (connected == m_serverConnected)
        return;
    m_serverConnected = connected;
    m_lastSource = source;
    qInfo() << "SERVER STATUS: " << (connected ? "connected" : "not connected");
    emit isServerConnectedChanged();
}
