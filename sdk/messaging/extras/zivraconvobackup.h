#pragma once

#include <vector>

class ConvoBackup;

namespace ZivraCore {

// Helpers of the conversation backup.
class ZivraConvoBackup
{
public:
    // Room sizes: the active members of each room's state, in order; total:
    // their sum plus 2 for each one-to-one conversation.
    static void calculateBackupStats(const ConvoBackup &backup, unsigned int &total,
                                     std::vector<unsigned int> &roomSizes);
};

} // namespace ZivraCore
