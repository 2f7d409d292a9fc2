#include "mls/messages/refs.h"

#include <string_view>

namespace ZivraMls {

namespace {

constexpr std::string_view kKeyPackageRefLabel = "MLS 1.0 KeyPackage Reference";
constexpr std::string_view kProposalRefLabel = "MLS 1.0 Proposal Reference";

// Hash(RefHashInput { opaque label<V>; opaque value<V>; })
CryptoResult<Bytes> refHash(const CipherSuiteProvider &suite, std::string_view label, ByteView value)
{
    Codec::Writer out;
    out.opaque(ByteView(reinterpret_cast<const uint8_t *>(label.data()), label.size()));
    out.opaque(value);
    if (!out.ok())
        return unexpected(CryptoError::make(CryptoError::Kind::Codec, "reference input too long"));
    return suite.hash(out.bytes());
}

template<typename T>
CryptoResult<Bytes> refHashOf(const CipherSuiteProvider &suite, std::string_view label, const T &value)
{
    auto bytes = Codec::encodeToBytesChecked(value);
    if (!bytes)
        return unexpected(CryptoError::make(CryptoError::Kind::Codec, bytes.error().message));
    return refHash(suite, label, *bytes);
}

} // namespace

CryptoResult<KeyPackageRef> make_key_package_ref(const CipherSuiteProvider &suite, ByteView key_package_bytes)
{
    return refHash(suite, kKeyPackageRefLabel, key_package_bytes);
}

CryptoResult<KeyPackageRef> make_key_package_ref(const CipherSuiteProvider &suite, const KeyPackage &key_package)
{
    return refHashOf(suite, kKeyPackageRefLabel, key_package);
}

CryptoResult<ProposalRef> make_proposal_ref(const CipherSuiteProvider &suite, ByteView authenticated_content_bytes)
{
    return refHash(suite, kProposalRefLabel, authenticated_content_bytes);
}

CryptoResult<ProposalRef> make_proposal_ref(const CipherSuiteProvider &suite, const AuthenticatedContent &content)
{
    return refHashOf(suite, kProposalRefLabel, content);
}

} // namespace ZivraMls
