#pragma once

// Names of the secrets that the key stores and the session share.
struct ZivraStorageKeys
{
    static constexpr char SessionCacheKey[] = "session.cacheKey";
    static constexpr char SessionEncData[] = "session.encLocalData";
    static constexpr char DbRandomKey[] = "dbkey.randomKey";
    static constexpr char DbEncData[] = "dbkey.encData";
};
