#pragma once

#include <QtGlobal>

#include <atomic>

namespace ZivraCore {

// The account's prekey pairs; for now only their expiry times, which the
// key-pair maintenance reads.
class ZivraKeyPair
{
public:
    // Seconds: fallback key pairs, unused key pairs, normal key pairs.
    static void setKeyExpiration(qint64 fallback, qint64 unused, qint64 normal);

    static qint64 fallbackKeyExpiration() { return s_fallbackExpiration.load(); }
    static qint64 unusedKeyExpiration() { return s_unusedExpiration.load(); }
    static qint64 normalKeyExpiration() { return s_normalExpiration.load(); }

private:
    static std::atomic<qint64> s_fallbackExpiration;
    static std::atomic<qint64> s_unusedExpiration;
    static std::atomic<qint64> s_normalExpiration;
};

} // namespace ZivraCore
