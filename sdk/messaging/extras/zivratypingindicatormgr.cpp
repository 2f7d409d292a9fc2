#include "messaging/extras/zivratypingindicatormgr.h"

namespace ZivraCore {

ZivraTypingIndicatorMgr::ZivraTypingIndicatorMgr()
    : ZivraMsgSubscriber(nullptr)
{
    m_timer.setSingleShot(false);
}

ZivraTypingIndicatorMgr::~ZivraTypingIndicatorMgr() = default;

void ZivraTypingIndicatorMgr::makeConnections()
{
    connect(this, &ZivraTypingIndicatorMgr::sigPauseTypingIndicatorEvents, this,
            &ZivraTypingIndicatorMgr::slotPauseTypingIndicatorEvents, Qt::UniqueConnection);
}

void ZivraTypingIndicatorMgr::applyConfiguration(bool supported, bool inRooms)
{
    m_supported = supported;
    m_inRoomsSupported = inRooms;
    emit sigConfigurationChanged(supported, inRooms);
}

void ZivraTypingIndicatorMgr::slotPauseTypingIndicatorEvents()
{
    m_paused = true;
    m_timer.stop();
}

} // namespace ZivraCore
