#include "group_crypto.h"

#include <algorithm>
#include <mutex>

namespace MlsVectorChecks {

namespace {

std::mutex g_crypto_mutex;
std::shared_ptr<const ZivraMls::CryptoProvider> g_crypto;

} // namespace

CryptoProviderChain::CryptoProviderChain(std::vector<std::shared_ptr<const ZivraMls::CryptoProvider>> providers)
    : m_providers(std::move(providers))
{ }

std::unique_ptr<ZivraMls::CipherSuiteProvider> CryptoProviderChain::cipher_suite_provider(uint16_t cipher_suite) const
{
    for (const auto &provider : m_providers) {
        if (!provider)
            continue;
        if (std::unique_ptr<ZivraMls::CipherSuiteProvider> suite = provider->cipher_suite_provider(cipher_suite))
            return suite;
    }
    return nullptr;
}

std::vector<uint16_t> CryptoProviderChain::supported_cipher_suites() const
{
    std::vector<uint16_t> suites;
    for (const auto &provider : m_providers) {
        if (!provider)
            continue;
        for (uint16_t suite : provider->supported_cipher_suites()) {
            if (std::find(suites.begin(), suites.end(), suite) == suites.end())
                suites.push_back(suite);
        }
    }
    return suites;
}

void set_group_crypto(std::shared_ptr<const ZivraMls::CryptoProvider> crypto)
{
    const std::lock_guard lock(g_crypto_mutex);
    g_crypto = std::move(crypto);
}

std::shared_ptr<const ZivraMls::CryptoProvider> group_crypto()
{
    const std::lock_guard lock(g_crypto_mutex);
    return g_crypto;
}

} // namespace MlsVectorChecks
