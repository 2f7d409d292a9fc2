#include "messaging/messages/zivraonetoonemgr.h"

#include <QDebug>

namespace ZivraCore {

ZivraOneToOneMgr::ZivraOneToOneMgr()
    : ZivraMsgSubscriber(nullptr)
{
    qInfo("ONE-TO-ONE MANAGER: Started.");
}

ZivraOneToOneMgr::~ZivraOneToOneMgr() = default;

} // namespace ZivraCore
