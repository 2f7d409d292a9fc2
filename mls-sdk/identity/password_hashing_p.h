// The two stages of password hashing on their own, with the parameters the
// public vectors need (any PBKDF2 output length; an Argon2 secret and
// associated data, which the product path never passes).
#pragma once

#include "identity/password_hashing.h"

namespace tolq_zivra_crypto::password_hashing::detail {

// PBKDF2-HMAC-SHA-512 (RFC 8018).
ZivraMls::CryptoResult<SecretBytes> pbkdf2HmacSha512(ByteView password, ByteView salt, uint32_t iterations,
                                                     size_t length);

struct Argon2idParams
{
    uint32_t memory_kib = 0;
    uint32_t time_cost = 0;
    uint32_t lanes = 0;
};

// Argon2id version 0x13 (RFC 9106).
ZivraMls::Expected<SecretBytes, Argon2ErrorKind> argon2id(ByteView password, ByteView salt,
                                                          const Argon2idParams &params, size_t output_length,
                                                          ByteView secret = {}, ByteView associated_data = {});

} // namespace tolq_zivra_crypto::password_hashing::detail
