#include "messaging/users/zivrauserstatusrefreshmgr.h"

ZivraUserStatusRefreshMgr::ZivraUserStatusRefreshMgr()
    : QObject(nullptr)
{ }

ZivraUserStatusRefreshMgr::~ZivraUserStatusRefreshMgr() = default;
