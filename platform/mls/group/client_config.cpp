#include "mls/group/client_config.h"

#include "mls/crypto/openssl_suite.h"
#include "mls/storage/in_memory_storage.h"

#include <chrono>

namespace ZivraMls {

uint64_t ClientConfig::now() const
{
    if (clock)
        return clock();
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

MlsResult<std::unique_ptr<CipherSuiteProvider>> ClientConfig::cipher_suite_provider(CipherSuite suite) const
{
    std::unique_ptr<CipherSuiteProvider> provider = crypto ? crypto->cipher_suite_provider(suite) : nullptr;
    if (!provider)
        return unexpected(MlsError::make(MlsError::Kind::UnsupportedCipherSuite,
                                         "unsupported cipher suite " + std::to_string(suite)));
    return provider;
}

MlsResult<const Signer *> ClientConfig::require_signer() const
{
    if (!signer)
        return unexpected(MlsError::make(MlsError::Kind::SignerNotFound, "no signer configured"));
    return &*signer;
}

MlsResult<void> ClientConfig::check_protocol_version(ProtocolVersion version) const
{
    for (ProtocolVersion supported : settings.protocol_versions) {
        if (supported == version)
            return {};
    }
    return unexpected(MlsError::make(MlsError::Kind::UnsupportedProtocolVersion,
                                     "unsupported protocol version " + std::to_string(uint16_t(version))));
}

const MlsRules &ClientConfig::mls_rules() const
{
    static const DefaultMlsRules defaults;
    return rules ? *rules : static_cast<const MlsRules &>(defaults);
}

ClientConfig ClientConfig::in_memory()
{
    ClientConfig config;
    config.crypto = std::make_shared<OpensslCryptoProvider>();
    config.identity_provider = std::make_shared<BasicIdentityProvider>();
    config.rules = std::make_shared<DefaultMlsRules>();
    config.group_state_storage = std::make_shared<InMemoryGroupStateStorage>();
    config.key_package_storage = std::make_shared<InMemoryKeyPackageStorage>();
    config.psk_storage = std::make_shared<InMemoryPreSharedKeyStorage>();
    config.key_value_storage = std::make_shared<InMemoryKeyValueStorage>();
    return config;
}

} // namespace ZivraMls
