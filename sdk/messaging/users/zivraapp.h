#pragma once

class ZivraNotifyList;

namespace ZivraCore {

// The devices (apps) of known users.
class ZivraApp
{
public:
    // The class-wide device cache; never null.
    static ZivraNotifyList *getAppCache();
    // Empties the device cache, releasing every device it held.
    static void clearAppCache();
};

} // namespace ZivraCore
