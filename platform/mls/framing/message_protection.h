// Signing framed content and protecting it as a PublicMessage or a
// PrivateMessage (RFC 9420 §6.1-6.3), and the reverse.
//
// Sending a commit takes two steps because its confirmation tag covers the
// signature: sign_framed_content, then fill auth.confirmation_tag from the
// new epoch, then protect. Other content is signed and protected at once.
//
//   auto signed_content = sign_framed_content(suite, WireFormat::mls_private_message, content, context, sig_key);
//   auto message = protect_private_message(suite, *signed_content, secret_tree, sender_data_secret,
//                                          PaddingPolicy::Padme);
//   ...
//   auto received = unprotect_private_message(suite, *message, context, secret_tree, sender_data_secret, lookup);
//
// Every unprotect checks the group and epoch against the GroupContext it is
// given, so a caller that keeps past epochs picks the state by the
// message's epoch first. A failed call leaves the secret tree it was given
// as it was; a successful one consumes exactly the key it used.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/framing/framing_error.h"
#include "mls/keyschedule/secret_tree.h"
#include "mls/messages/framing.h"

#include <functional>
#include <optional>

namespace ZivraMls {

// How a PrivateMessageContent is padded before encryption.
enum class PaddingPolicy {
    None,
    // Padmé (Nikitin et al., PETS 2019): the encoded content of length L is
    // padded with zero bytes up to the next multiple of
    // 2^(floor(log2 L) - floor(log2 floor(log2 L)) - 1); no padding for
    // L < 2. Leaks O(log log L) bits of the length, costs at most ~12%.
    Padme,
};

// The length content of encoded length L takes after padding.
size_t padded_length(size_t length, PaddingPolicy policy);

// The signature key of the sender of some content, or nullopt when the
// sender is not known: a blank or out-of-range leaf, an unknown external
// sender. A new member's key comes from the content itself (the KeyPackage
// of its Add, the leaf of its commit's path); a caller reads it from there.
using SignatureKeyLookup = std::function<std::optional<Bytes>(const FramedContent &content)>;

// SignWithLabel(., "FramedContentTBS", FramedContentTBS); the context is
// signed for member and new_member_commit senders. A commit's confirmation
// tag is left unset (nullopt) for the caller to fill.
FramingResult<AuthenticatedContent> sign_framed_content(const CipherSuiteProvider &suite, WireFormat wire_format,
                                                        FramedContent content, const GroupContext &context,
                                                        ByteView signature_secret_key);

// BadSignature when the signature does not verify under the key.
FramingResult<void> verify_framed_content(const CipherSuiteProvider &suite, const AuthenticatedContent &content,
                                          const GroupContext &context, ByteView signature_public_key);

// MAC(membership_key, AuthenticatedContentTBM).
FramingResult<Bytes> membership_tag(const CipherSuiteProvider &suite, const AuthenticatedContent &content,
                                    const GroupContext &context, ByteView membership_key);

// A PublicMessage of signed content; member senders get their membership
// tag. Refuses application content (NotAllowed), content signed for
// another wire format, and a commit without its confirmation tag.
FramingResult<PublicMessage> protect_public_message(const CipherSuiteProvider &suite,
                                                    const AuthenticatedContent &content, const GroupContext &context,
                                                    ByteView membership_key);

// Checks group and epoch, the sender type against the content type, the
// membership tag of a member sender (constant time), then the signature
// under the key the lookup gives for the sender.
FramingResult<AuthenticatedContent> unprotect_public_message(const CipherSuiteProvider &suite,
                                                             const PublicMessage &message, const GroupContext &context,
                                                             ByteView membership_key,
                                                             const SignatureKeyLookup &signature_key);

// Encrypts signed content of a member sender with that leaf's next key of
// the ratchet for its content type (handshake for proposals and commits,
// application for application data), which advances the ratchet. A fresh
// 4-byte reuse guard is XORed into the nonce.
FramingResult<PrivateMessage> protect_private_message(const CipherSuiteProvider &suite,
                                                      const AuthenticatedContent &content, SecretTree &secret_tree,
                                                      ByteView sender_data_secret, PaddingPolicy padding);

// Checks group and epoch, opens the sender data, takes the key of that
// leaf, ratchet and generation from the tree, opens and decodes the content
// (padding must be zeros), and verifies its signature under the key the
// lookup gives for the member sender. The tree is changed only on success.
FramingResult<AuthenticatedContent> unprotect_private_message(const CipherSuiteProvider &suite,
                                                              const PrivateMessage &message,
                                                              const GroupContext &context, SecretTree &secret_tree,
                                                              ByteView sender_data_secret,
                                                              const SignatureKeyLookup &signature_key);

} // namespace ZivraMls
