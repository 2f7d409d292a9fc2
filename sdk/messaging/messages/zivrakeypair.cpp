#include "messaging/messages/zivrakeypair.h"

#include <QDebug>

namespace ZivraCore {

std::atomic<qint64> ZivraKeyPair::s_fallbackExpiration { 0 };
std::atomic<qint64> ZivraKeyPair::s_unusedExpiration { 0 };
std::atomic<qint64> ZivraKeyPair::s_normalExpiration { 0 };

void ZivraKeyPair::setKeyExpiration(qint64 fallback, qint64 unused, qint64 normal)
{
    s_fallbackExpiration.store(fallback);
    s_unusedExpiration.store(unused);
    s_normalExpiration.store(normal);
    qDebug().nospace() << "CONFIG KEY EXPIRATIONS: fallback = " << fallback << ", unused = " << unused
                       << ", normal = " << normal;
}

} // namespace ZivraCore
