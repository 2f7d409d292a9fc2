// The labeled forms of RFC 9420 (§5.1.2, §5.1.3, §5.2, §8, §9.2) over any
// cipher suite. Labels are given without their "MLS 1.0 " prefix, which
// these functions add, except for ref_hash, whose label is used as given
// (RFC 9420 passes the whole string, e.g. kKeyPackageReferenceLabel).
//
//   auto epoch = derive_secret(suite, joiner_secret, "epoch");
//   auto sig = sign_with_label(suite, signature_key, "LeafNodeTBS", tbs);
#pragma once

#include "mls/crypto/cipher_suite.h"

#include <cstdint>
#include <string_view>

namespace ZivraMls {

inline constexpr std::string_view kMlsLabelPrefix = "MLS 1.0 ";
inline constexpr std::string_view kKeyPackageReferenceLabel = "MLS 1.0 KeyPackage Reference";
inline constexpr std::string_view kProposalReferenceLabel = "MLS 1.0 Proposal Reference";

// KDF.Expand(secret, KDFLabel { length, "MLS 1.0 " + label, context }, length)
CryptoResult<SecretBytes> expand_with_label(const CipherSuiteProvider &suite, ByteView secret, std::string_view label,
                                            ByteView context, size_t length);

// ExpandWithLabel(secret, label, "", Nh)
CryptoResult<SecretBytes> derive_secret(const CipherSuiteProvider &suite, ByteView secret, std::string_view label);

// ExpandWithLabel(secret, label, uint32 generation, length): the secret
// tree's ratchets (§9.1).
CryptoResult<SecretBytes> derive_tree_secret(const CipherSuiteProvider &suite, ByteView secret, std::string_view label,
                                             uint32_t generation, size_t length);

// Hash(RefHashInput { label, value }); the label as given.
CryptoResult<Bytes> ref_hash(const CipherSuiteProvider &suite, std::string_view label, ByteView value);

// Signature over SignContent { "MLS 1.0 " + label, content }.
CryptoResult<Bytes> sign_with_label(const CipherSuiteProvider &suite, ByteView signature_secret_key,
                                    std::string_view label, ByteView content);
CryptoResult<void> verify_with_label(const CipherSuiteProvider &suite, ByteView signature_public_key,
                                     std::string_view label, ByteView content, ByteView signature);

// HPKE SealBase(public_key, EncryptContext { "MLS 1.0 " + label, context },
// "", plaintext).
CryptoResult<HpkeSealed> encrypt_with_label(const CipherSuiteProvider &suite, ByteView public_key,
                                            std::string_view label, ByteView context, ByteView plaintext);
// The recipient's own public key is passed too: a hybrid suite binds it.
CryptoResult<SecretBytes> decrypt_with_label(const CipherSuiteProvider &suite, ByteView secret_key, ByteView public_key,
                                             std::string_view label, ByteView context, const HpkeSealed &sealed);

} // namespace ZivraMls
