#pragma once

#include <QString>

namespace ZivraCore {

// Files the application could not remove, kept for a later clean-up.
class ZivraDBFilesTable
{
public:
    // Inserts or replaces the row of that file name with the state.
    static void addEntry(const QString &path, int state);
};

} // namespace ZivraCore
