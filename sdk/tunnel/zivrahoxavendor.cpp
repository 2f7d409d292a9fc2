#include "tunnel/zivrahoxavendor.h"

#include "runtime/zivraruntime.h"

ZivraHoxaVendor::ZivraHoxaVendor()
    : ZivraProxyMgr(nullptr)
{ }

ZivraHoxaVendor::~ZivraHoxaVendor() = default;

bool ZivraHoxaVendor::isConnected() const
{
    return m_connected;
}

bool ZivraHoxaVendor::startProxyPrivate(const QJsonDocument &registration)
{
    ZivraCore::ZivraRuntime::setTunnelInProgress(true);
    // No tunnel library is linked yet: the tunnel does not come up.
    Q_UNUSED(registration)
    m_connected = false;
    ZivraCore::ZivraRuntime::setTunnelInProgress(false);
    return false;
}
