#include "messaging/messages/zivrainbox.h"

namespace ZivraCore {

ZivraInbox::ZivraInbox(ZivraSession *session, ZivraConvo *convo, QObject *parent)
    : ZivraMessage(session, convo, parent)
{ }

ZivraInbox::ZivraInbox(const QSqlQuery &query, const ZivraDBAdapter::MessageTranslationCombineIndexes &indexes,
                       ZivraConvo *convo, ZivraSession *session)
    : ZivraMessage(StateUndownloaded, true, query, indexes, convo, session)
{ }

ZivraInbox::~ZivraInbox() = default;

} // namespace ZivraCore
