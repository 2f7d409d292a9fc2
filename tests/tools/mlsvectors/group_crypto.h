// The crypto provider the group checks join and follow groups with: the
// OpenSSL suites unless a program sets another, as mls_vector_runner does
// when it is linked with the SDK and its suite 0xFE4F.
#pragma once

#include "mls/crypto/cipher_suite.h"

#include <memory>
#include <vector>

namespace MlsVectorChecks {

// Serves each suite from the first provider that has it.
class CryptoProviderChain final : public ZivraMls::CryptoProvider
{
public:
    explicit CryptoProviderChain(std::vector<std::shared_ptr<const ZivraMls::CryptoProvider>> providers);

    std::unique_ptr<ZivraMls::CipherSuiteProvider> cipher_suite_provider(uint16_t cipher_suite) const override;
    // In the providers' order, each suite once.
    std::vector<uint16_t> supported_cipher_suites() const override;

private:
    std::vector<std::shared_ptr<const ZivraMls::CryptoProvider>> m_providers;
};

// Null: the group checks keep the OpenSSL suites of ClientConfig::in_memory().
void set_group_crypto(std::shared_ptr<const ZivraMls::CryptoProvider> crypto);
std::shared_ptr<const ZivraMls::CryptoProvider> group_crypto();

} // namespace MlsVectorChecks
