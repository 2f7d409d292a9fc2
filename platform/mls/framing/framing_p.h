// Helpers shared by the framing sources; not part of the library's interface.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/framing/framing_error.h"
#include "mls/messages/common.h"

namespace ZivraMls::FramingDetail {

inline FramingError from_crypto(const CryptoError &error, const char *what)
{
    return FramingError::make(FramingError::Kind::Crypto, std::string(what) + ": " + error.message);
}

inline FramingError from_codec(const CodecError &error, const char *what)
{
    return FramingError::make(FramingError::Kind::Malformed, std::string(what) + ": " + error.message);
}

// Constant-time equality of two MACs; a length difference is not secret.
bool equal_tags(ByteView a, ByteView b);

// Hash(a || b).
FramingResult<Bytes> hash_concat(const CipherSuiteProvider &suite, ByteView a, ByteView b);

} // namespace ZivraMls::FramingDetail
