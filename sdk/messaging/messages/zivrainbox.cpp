#include "messaging/messages/zivrainbox.h"

namespace ZivraCore {

ZivraInbox::ZivraInbox(ZivraSession *session, ZivraConvo *convo, QObject *parent)
    : ZivraMessage(session, convo, parent)
{ }

ZivraInbox::~ZivraInbox() = default;

} // namespace ZivraCore
