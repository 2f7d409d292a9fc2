#include "messaging/extras/zivraeditmgr.h"

#include <QDebug>

namespace ZivraCore {

ZivraEditMgr::ZivraEditMgr()
    : ZivraMsgSubscriber(nullptr)
{
    qInfo("EDIT MANAGER: Started.");
}

ZivraEditMgr::~ZivraEditMgr() = default;

} // namespace ZivraCore
