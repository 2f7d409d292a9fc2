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
};
