#include "messaging/extras/zivraconvobackup.h"

#include "ConvoBackup.pb.h"

namespace ZivraCore {

void ZivraConvoBackup::calculateBackupStats(const ConvoBackup &backup, unsigned int &total,
                                            std::vector<unsigned int> &roomSizes)
{
    total = 0;
    roomSizes.clear();
    for (const ConvoBackup::RoomInfo &room : backup.rooms()) {
        const auto members = static_cast<unsigned int>(room.state().activemembers_size());
        roomSizes.push_back(members);
        total += members;
    }
    // Each one-to-one conversation has two participants.
    total += 2u * static_cast<unsigned int>(backup.convos_size());
}

} // namespace ZivraCore
