#include "mls/framing/framing_error.h"
#include "mls/framing/framing_p.h"

#include <openssl/crypto.h>

namespace ZivraMls {

const char *framing_error_name(FramingError::Kind kind)
{
    using Kind = FramingError::Kind;
    switch (kind) {
    case Kind::Malformed:
        return "malformed";
    case Kind::WrongGroup:
        return "wrong group";
    case Kind::WrongEpoch:
        return "wrong epoch";
    case Kind::InvalidSender:
        return "invalid sender";
    case Kind::NotAllowed:
        return "not allowed";
    case Kind::MissingGenerationKey:
        return "missing generation key";
    case Kind::GenerationTooFar:
        return "generation too far ahead";
    case Kind::BadMembershipTag:
        return "bad membership tag";
    case Kind::BadSignature:
        return "bad signature";
    case Kind::BadConfirmationTag:
        return "bad confirmation tag";
    case Kind::DecryptionFailed:
        return "decryption failed";
    case Kind::Crypto:
        return "crypto failure";
    }
    return "unknown";
}

namespace FramingDetail {

bool equal_tags(ByteView a, ByteView b)
{
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

FramingResult<Bytes> hash_concat(const CipherSuiteProvider &suite, ByteView a, ByteView b)
{
    Bytes input;
    input.reserve(a.size() + b.size());
    input.insert(input.end(), a.begin(), a.end());
    input.insert(input.end(), b.begin(), b.end());
    auto digest = suite.hash(input);
    if (!digest)
        return unexpected(from_crypto(digest.error(), "transcript hash"));
    return std::move(digest).value();
}

} // namespace FramingDetail
} // namespace ZivraMls
