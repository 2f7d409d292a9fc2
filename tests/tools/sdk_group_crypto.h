// The suites of the tools linked with the MLS SDK: its suite 0xFE4F, then
// the OpenSSL suites 1-7 (the SDK's provider serves 0xFE4F alone).
#pragma once

#include "mlsvectors/group_crypto.h"

#include "identity/zivra_crypto_provider.h"
#include "mls/crypto/openssl_suite.h"

#include <memory>

inline std::shared_ptr<const ZivraMls::CryptoProvider> crypto_with_sdk_suite()
{
    namespace PostQuantum = tolq_zivra_crypto::mls_crypto_provider::post_quantum;
    return std::make_shared<MlsVectorChecks::CryptoProviderChain>(
        std::vector<std::shared_ptr<const ZivraMls::CryptoProvider>> {
            std::make_shared<PostQuantum::ZivraCryptoProvider>(PostQuantum::zivra_crypto_provider()),
            std::make_shared<ZivraMls::OpensslCryptoProvider>() });
}
