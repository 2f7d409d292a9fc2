#pragma once

#include <QObject>

// Refreshes the online status of the users in view.
class ZivraUserStatusRefreshMgr : public QObject
{
    Q_OBJECT

public:
    ZivraUserStatusRefreshMgr();
    ~ZivraUserStatusRefreshMgr() override;
};
