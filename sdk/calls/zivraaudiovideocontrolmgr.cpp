#include "calls/zivraaudiovideocontrolmgr.h"

namespace ZivraCore {

ZivraAudioVideoControlMgr::ZivraAudioVideoControlMgr()
    : ZivraMsgSubscriber(nullptr)
{
    m_ringTimer.setSingleShot(true);
    m_callTimer.setSingleShot(true);
}

ZivraAudioVideoControlMgr::~ZivraAudioVideoControlMgr() = default;

} // namespace ZivraCore
