#include "messaging/rooms/zivrasecureroommgr.h"

#include <QDebug>

namespace ZivraCore {

ZivraSecureRoomMgr::ZivraSecureRoomMgr()
    : ZivraMsgSubscriber(nullptr)
{
    qInfo("SECURE ROOM MANAGER: Started.");
}

ZivraSecureRoomMgr::~ZivraSecureRoomMgr() = default;

void ZivraSecureRoomMgr::makeConnections()
{
    // The room protocol's connections come with the room protocol.
}

} // namespace ZivraCore
