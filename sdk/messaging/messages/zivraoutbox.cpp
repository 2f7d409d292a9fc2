#include "messaging/messages/zivraoutbox.h"

namespace ZivraCore {

ZivraOutbox::ZivraOutbox(ZivraSession *session, ZivraConvo *convo, QObject *parent)
    : ZivraMessage(session, convo, parent)
{
    m_transferState = StateUnsent;
}

ZivraOutbox::ZivraOutbox(const QSqlQuery &query, const ZivraDBAdapter::MessageTranslationCombineIndexes &indexes,
                       ZivraConvo *convo, ZivraSession *session)
    : ZivraMessage(StateUnsent, false, query, indexes, convo, session)
{ }

ZivraOutbox::~ZivraOutbox() = default;

} // namespace ZivraCore
