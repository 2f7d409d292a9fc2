#include "messaging/messages/zivraoutbox.h"

namespace ZivraCore {

ZivraOutbox::ZivraOutbox(ZivraSession *session, ZivraConvo *convo, QObject *parent)
    : ZivraMessage(session, convo, parent)
{
    m_transferState = StateUnsent;
}

ZivraOutbox::~ZivraOutbox() = default;

} // namespace ZivraCore
