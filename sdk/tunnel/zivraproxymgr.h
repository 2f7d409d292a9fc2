#pragma once

#include <QObject>

// Base of the open-access proxy managers.
class ZivraProxyMgr : public QObject
{
    Q_OBJECT

public:
    enum Vendor : qint32 {
        VendorNone = 0,
        VendorHoxa = 1,
    };

    explicit ZivraProxyMgr(QObject *parent = nullptr);
    ~ZivraProxyMgr() override;

    virtual int vendorId() const = 0;
    virtual bool isConnected() const = 0;
    // True once the manager holds a usable open-access configuration.
    virtual bool isValid() const { return isConnected(); }
    // Stops the tunnel; restart asks for it to come up again.
    virtual void stopProxy(bool restart) { Q_UNUSED(restart) }
};
