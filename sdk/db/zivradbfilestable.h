#pragma once

#include <QList>
#include <QString>

namespace ZivraCore {

// Files the application wanted to delete but could not, recorded by path so
// that the periodic clean-up can try again. State 0: waiting to be removed.
class ZivraDBFilesTable
{
public:
    ZivraDBFilesTable() = default;

    // Records the path with the state, replacing an earlier row of the path.
    static void addEntry(const QString &path, int state);
    // Forgets the path; a path without a row is no failure.
    static void removeEntry(const QString &path);
    // The recorded state of the path, -1 when it has none or on failure.
    static int getState(const QString &path);
    // The recorded paths with that state; empty on failure and while the
    // calling thread has no open connection of its own.
    static QList<QString> getList(int state);
};

} // namespace ZivraCore
