#pragma once

#include "tunnel/zivraproxymgr.h"

#include <QJsonDocument>

// The open-access proxy manager of the tunnel vendor.
class ZivraHoxaVendor : public ZivraProxyMgr
{
    Q_OBJECT

public:
    ZivraHoxaVendor();
    ~ZivraHoxaVendor() override;

    int vendorId() const override { return VendorHoxa; }
    bool isConnected() const override;

    // Starts the tunnel with a fetched registration; true when it started.
    bool startProxyPrivate(const QJsonDocument &registration);

private:
    bool m_connected = false;
};
