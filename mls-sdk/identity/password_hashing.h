// Password hashing: a password becomes a 32-byte key through PBKDF2 with
// HMAC-SHA-512 (RFC 8018) followed by Argon2id (RFC 9106) over the PBKDF2
// result. The salts of both stages are returned with the key so that the
// same password reproduces it later.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/expected.h"
#include "mls/crypto/openssl_ptr.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace tolq_zivra_crypto::password_hashing {

using ZivraMls::Crypto::Bytes;
using ZivraMls::Crypto::SecretBytes;
using ByteView = std::span<const uint8_t>;

// What the Argon2 implementation refused.
enum class Argon2ErrorKind {
    OutputTooShort,
    OutputTooLong,
    PasswordTooLong,
    SaltTooShort,
    SaltTooLong,
    SecretTooLong,
    AssociatedDataTooLong,
    TimeTooSmall,
    TimeTooLarge,
    MemoryTooLittle,
    MemoryTooMuch,
    LanesTooFew,
    LanesTooMany,
    ThreadsTooFew,
    ThreadsTooMany,
    MemoryAllocation,
    Other, // any other refusal of the library
};

const char *argon2ErrorName(Argon2ErrorKind kind);

// A salt of a length other than 128 bytes was given.
struct InvalidSaltLength
{ };

// The PBKDF2 salt could not be drawn, or the PBKDF2 derivation failed.
struct PbkdfStageFailed
{
    ZivraMls::CryptoError cause;
};

// The Argon2 salt could not be drawn (the random source's error), or Argon2
// refused its inputs (the Argon2 error kind).
struct Argon2StageFailed
{
    std::variant<Argon2ErrorKind, ZivraMls::CryptoError> cause;
};

using PasswordHashingError = std::variant<InvalidSaltLength, PbkdfStageFailed, Argon2StageFailed>;

std::string describe(const PasswordHashingError &error);

struct PasswordHasherOutput
{
    SecretBytes hash;
    // The PBKDF2 salt (64 bytes) followed by the Argon2 salt (64 bytes). Not
    // secret: kept beside what the key protects and passed back to hash().
    Bytes salt;
};

template<typename T>
using PasswordHashingResult = ZivraMls::Expected<T, PasswordHashingError>;

class PasswordHasher
{
public:
    virtual ~PasswordHasher() = default;

    // Without a salt, fresh salts are drawn and returned; with the salt of an
    // earlier output, the same password gives the same hash.
    virtual PasswordHashingResult<PasswordHasherOutput> hash(ByteView password,
                                                             std::optional<ByteView> salt = std::nullopt) const = 0;
};

namespace composite {

// An immutable value: calls share nothing and may run on any thread at once,
// each with its own Argon2 working memory.
class PbkdfThenArgon2 final : public PasswordHasher
{
public:
    static constexpr size_t kStageSaltSize = 64;
    static constexpr size_t kSaltSize = 2 * kStageSaltSize;
    static constexpr size_t kPbkdfOutputSize = 32;

    // The configuration of login keys: 16 MiB, 7 passes, 1 lane, 32-byte
    // output, 2,500,000 PBKDF2 iterations. Always succeeds with these values.
    static ZivraMls::Expected<PbkdfThenArgon2, Argon2ErrorKind> for_login();

    // Any other configuration. Refuses Argon2 parameters the library would
    // refuse: memory below 8 KiB per lane, no passes, lanes outside
    // 1..2^24-1, a configured output length below 4 bytes. The output length
    // is checked against the configured one when hashing.
    static ZivraMls::Expected<PbkdfThenArgon2, Argon2ErrorKind> create(uint32_t argon2_memory_kib,
                                                                        uint32_t argon2_time_cost,
                                                                        uint32_t argon2_lanes,
                                                                        std::optional<size_t> argon2_output_length,
                                                                        size_t output_length,
                                                                        uint32_t pbkdf2_iterations);

    PasswordHashingResult<PasswordHasherOutput> hash(ByteView password,
                                                     std::optional<ByteView> salt = std::nullopt) const override;

    uint32_t argon2_memory_kib() const { return m_memoryKib; }
    uint32_t argon2_time_cost() const { return m_timeCost; }
    uint32_t argon2_lanes() const { return m_lanes; }
    std::optional<size_t> argon2_output_length() const { return m_argon2OutputLength; }
    size_t output_length() const { return m_outputLength; }
    uint32_t pbkdf2_iterations() const { return m_pbkdf2Iterations; }

private:
    PbkdfThenArgon2() = default;

    uint32_t m_memoryKib = 0;
    uint32_t m_timeCost = 0;
    uint32_t m_lanes = 0;
    std::optional<size_t> m_argon2OutputLength;
    size_t m_outputLength = 0;
    uint32_t m_pbkdf2Iterations = 0;
};

} // namespace composite
} // namespace tolq_zivra_crypto::password_hashing
