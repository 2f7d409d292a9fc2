#pragma once

#include <QString>

namespace ZivraCore {

class ZivraSession;

// A directory search: one query at a time, run through its query mixer.
class ZivraDirSearch
{
public:
    ZivraDirSearch();
    // Stops a running query.
    ~ZivraDirSearch();

    ZivraDirSearch(const ZivraDirSearch &) = delete;
    ZivraDirSearch &operator=(const ZivraDirSearch &) = delete;

    // Starts a query for the text; false when none could be started.
    bool startQuery(ZivraSession *session, const QString &text);
    // Stops the running query; false when none runs.
    bool cancelQuery();
};

} // namespace ZivraCore
