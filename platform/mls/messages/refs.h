// References to key packages and proposals (RFC 9420 §5.2):
// Hash(RefHashInput { label, value }) over the encoded structure.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/messages/framing.h"

namespace ZivraMls {

// MakeKeyPackageRef over an encoded KeyPackage.
CryptoResult<KeyPackageRef> make_key_package_ref(const CipherSuiteProvider &suite, ByteView key_package_bytes);
CryptoResult<KeyPackageRef> make_key_package_ref(const CipherSuiteProvider &suite, const KeyPackage &key_package);

// MakeProposalRef over an encoded AuthenticatedContent (as received, for a
// proposal that arrived in a message).
CryptoResult<ProposalRef> make_proposal_ref(const CipherSuiteProvider &suite, ByteView authenticated_content_bytes);
CryptoResult<ProposalRef> make_proposal_ref(const CipherSuiteProvider &suite, const AuthenticatedContent &content);

} // namespace ZivraMls
