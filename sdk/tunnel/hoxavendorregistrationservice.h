#pragma once

#include <QJsonDocument>

// The registration records of the open-access tunnel vendor.
class HoxaVendorRegistrationService
{
public:
    // Copies the runtime's primary (true) or fallback (false) registration
    // record into that slot of the servers file.
    static void saveSettings(bool primary);
    // Hands a fetched registration to the runtime, primary or fallback.
    static void setRegServerInfo(const QJsonDocument &registration, bool primary);
    // Deletes the vendor's locally stored files (folder "hoxavendor" of the
    // data folder).
    static void clearHoxaVendorFiles();
};
