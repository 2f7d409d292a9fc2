#include "messaging/contacts/zivradirsearch.h"

namespace ZivraCore {

// No query mixer is connected yet, so no query ever runs.
ZivraDirSearch::ZivraDirSearch() = default;

ZivraDirSearch::~ZivraDirSearch()
{
    cancelQuery();
}

bool ZivraDirSearch::startQuery(ZivraSession *session, const QString &text)
{
    Q_UNUSED(session)
    Q_UNUSED(text)
    return false;
}

bool ZivraDirSearch::cancelQuery()
{
    return false;
}

} // namespace ZivraCore
