#include "messaging/extras/zivralocationmgr.h"

#include <QDebug>

namespace ZivraCore {

ZivraLocationMgr::ZivraLocationMgr()
    : ZivraMsgSubscriber(nullptr)
{
    qInfo("LOCATION MANAGER: Started.");
}

ZivraLocationMgr::~ZivraLocationMgr() = default;

} // namespace ZivraCore
