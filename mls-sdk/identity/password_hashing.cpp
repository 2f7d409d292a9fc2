#include "identity/password_hashing.h"

#include "identity/password_hashing_p.h"
#include "identity/zivra_crypto_provider.h"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace tolq_zivra_crypto::password_hashing {

using ZivraMls::CryptoError;
using ZivraMls::unexpected;

namespace {

Argon2ErrorKind argon2Kind(int code)
{
    switch (code) {
    case ARGON2_OUTPUT_TOO_SHORT: return Argon2ErrorKind::OutputTooShort;
    case ARGON2_OUTPUT_TOO_LONG: return Argon2ErrorKind::OutputTooLong;
    case ARGON2_PWD_TOO_LONG: return Argon2ErrorKind::PasswordTooLong;
    case ARGON2_SALT_TOO_SHORT: return Argon2ErrorKind::SaltTooShort;
    case ARGON2_SALT_TOO_LONG: return Argon2ErrorKind::SaltTooLong;
    case ARGON2_SECRET_TOO_LONG: return Argon2ErrorKind::SecretTooLong;
    case ARGON2_AD_TOO_LONG: return Argon2ErrorKind::AssociatedDataTooLong;
    case ARGON2_TIME_TOO_SMALL: return Argon2ErrorKind::TimeTooSmall;
    case ARGON2_TIME_TOO_LARGE: return Argon2ErrorKind::TimeTooLarge;
    case ARGON2_MEMORY_TOO_LITTLE: return Argon2ErrorKind::MemoryTooLittle;
    case ARGON2_MEMORY_TOO_MUCH: return Argon2ErrorKind::MemoryTooMuch;
    case ARGON2_LANES_TOO_FEW: return Argon2ErrorKind::LanesTooFew;
    case ARGON2_LANES_TOO_MANY: return Argon2ErrorKind::LanesTooMany;
    case ARGON2_THREADS_TOO_FEW: return Argon2ErrorKind::ThreadsTooFew;
    case ARGON2_THREADS_TOO_MANY: return Argon2ErrorKind::ThreadsTooMany;
    case ARGON2_MEMORY_ALLOCATION_ERROR: return Argon2ErrorKind::MemoryAllocation;
    default: return Argon2ErrorKind::Other;
    }
}

// Argon2's working memory: zeroed, 64-byte aligned. libargon2 clears it
// before handing it back to the free callback.
int allocateZeroed(uint8_t **memory, size_t size)
{
    constexpr size_t kAlignment = 64;
    const size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    void *block = rounded >= size ? std::aligned_alloc(kAlignment, rounded) : nullptr;
    if (!block) {
        *memory = nullptr;
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    }
    std::memset(block, 0, rounded);
    *memory = static_cast<uint8_t *>(block);
    return ARGON2_OK;
}

void freeWiped(uint8_t *memory, size_t size)
{
    if (memory)
        OPENSSL_cleanse(memory, size);
    std::free(memory);
}

// libargon2 takes non-const pointers to its inputs, though it only reads them
// (no clear-password or clear-secret flag is set).
uint8_t *mutablePointer(ByteView bytes)
{
    return bytes.empty() ? nullptr : const_cast<uint8_t *>(bytes.data());
}

constexpr uint32_t kMaxLanes = ARGON2_MAX_LANES;

std::optional<Argon2ErrorKind> checkArgon2Params(uint32_t memoryKib, uint32_t timeCost, uint32_t lanes)
{
    if (timeCost < ARGON2_MIN_TIME)
        return Argon2ErrorKind::TimeTooSmall;
    if (lanes < ARGON2_MIN_LANES)
        return Argon2ErrorKind::LanesTooFew;
    if (lanes > kMaxLanes)
        return Argon2ErrorKind::LanesTooMany;
    // The library's own bound: at least two blocks per segment and lane.
    if (uint64_t(memoryKib) < 8 * uint64_t(lanes))
        return Argon2ErrorKind::MemoryTooLittle;
    if (uint64_t(memoryKib) > uint64_t(ARGON2_MAX_MEMORY))
        return Argon2ErrorKind::MemoryTooMuch;
    return std::nullopt;
}

} // namespace

const char *argon2ErrorName(Argon2ErrorKind kind)
{
    switch (kind) {
    case Argon2ErrorKind::OutputTooShort: return "output too short";
    case Argon2ErrorKind::OutputTooLong: return "output too long";
    case Argon2ErrorKind::PasswordTooLong: return "password too long";
    case Argon2ErrorKind::SaltTooShort: return "salt too short";
    case Argon2ErrorKind::SaltTooLong: return "salt too long";
    case Argon2ErrorKind::SecretTooLong: return "secret too long";
    case Argon2ErrorKind::AssociatedDataTooLong: return "associated data too long";
    case Argon2ErrorKind::TimeTooSmall: return "time cost too small";
    case Argon2ErrorKind::TimeTooLarge: return "time cost too large";
    case Argon2ErrorKind::MemoryTooLittle: return "memory cost too small";
    case Argon2ErrorKind::MemoryTooMuch: return "memory cost too large";
    case Argon2ErrorKind::LanesTooFew: return "too few lanes";
    case Argon2ErrorKind::LanesTooMany: return "too many lanes";
    case Argon2ErrorKind::ThreadsTooFew: return "too few threads";
    case Argon2ErrorKind::ThreadsTooMany: return "too many threads";
    case Argon2ErrorKind::MemoryAllocation: return "memory allocation failed";
    case Argon2ErrorKind::Other: break;
    }
    return "argon2 error";
}

std::string describe(const PasswordHashingError &error)
{
    if (std::holds_alternative<InvalidSaltLength>(error))
        return "invalid salt length";
    if (const auto *pbkdf = std::get_if<PbkdfStageFailed>(&error))
        return "pbkdf stage failed: " + pbkdf->cause.message;
    const auto &argon2 = std::get<Argon2StageFailed>(error);
    if (const auto *kind = std::get_if<Argon2ErrorKind>(&argon2.cause))
        return std::string("argon2 stage failed: ") + argon2ErrorName(*kind);
    return "argon2 stage failed: " + std::get<CryptoError>(argon2.cause).message;
}

namespace detail {

ZivraMls::CryptoResult<SecretBytes> pbkdf2HmacSha512(ByteView password, ByteView salt, uint32_t iterations,
                                                     size_t length)
{
    using namespace ZivraMls::Crypto;
    const auto failed = [] {
        return unexpected(CryptoError::make(CryptoError::Kind::KeyDerivation, "pbkdf2 derive failed"));
    };
    if (iterations == 0 || length == 0)
        return failed();

    KdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_PBKDF2, nullptr));
    if (!kdf)
        return failed();
    KdfCtxPtr context(EVP_KDF_CTX_new(kdf.get()));
    if (!context)
        return failed();

    char digest[] = "SHA512";
    uint64_t iterationCount = iterations;
    // OpenSSL reads but does not keep these buffers; the casts only satisfy
    // its non-const parameter type.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<uint8_t *>(password.data()),
                                          password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t *>(salt.data()), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterationCount),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };

    SecretBytes output(length);
    if (EVP_KDF_derive(context.get(), output.data(), output.size(), params) != 1)
        return failed(); // output is wiped by its destructor
    return output;
}

ZivraMls::Expected<SecretBytes, Argon2ErrorKind> argon2id(ByteView password, ByteView salt,
                                                          const Argon2idParams &params, size_t output_length,
                                                          ByteView secret, ByteView associated_data)
{
    constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
    if (output_length < ARGON2_MIN_OUTLEN)
        return unexpected(Argon2ErrorKind::OutputTooShort);
    if (output_length > kMax32)
        return unexpected(Argon2ErrorKind::OutputTooLong);
    if (password.size() > kMax32)
        return unexpected(Argon2ErrorKind::PasswordTooLong);
    if (salt.size() > kMax32)
        return unexpected(Argon2ErrorKind::SaltTooLong);
    if (secret.size() > kMax32)
        return unexpected(Argon2ErrorKind::SecretTooLong);
    if (associated_data.size() > kMax32)
        return unexpected(Argon2ErrorKind::AssociatedDataTooLong);

    SecretBytes output(output_length);
    argon2_context context {};
    context.out = output.data();
    context.outlen = uint32_t(output.size());
    context.pwd = mutablePointer(password);
    context.pwdlen = uint32_t(password.size());
    context.salt = mutablePointer(salt);
    context.saltlen = uint32_t(salt.size());
    context.secret = mutablePointer(secret);
    context.secretlen = uint32_t(secret.size());
    context.ad = mutablePointer(associated_data);
    context.adlen = uint32_t(associated_data.size());
    context.t_cost = params.time_cost;
    context.m_cost = params.memory_kib;
    context.lanes = params.lanes;
    // The lanes are computed one after another on the calling thread; the
    // result does not depend on the thread count.
    context.threads = 1;
    context.version = ARGON2_VERSION_13;
    context.allocate_cbk = allocateZeroed;
    context.free_cbk = freeWiped;
    context.flags = ARGON2_DEFAULT_FLAGS;

    const int result = argon2_ctx(&context, Argon2_id);
    if (result != ARGON2_OK)
        return unexpected(argon2Kind(result)); // output is wiped by its destructor
    return output;
}

} // namespace detail

namespace composite {

ZivraMls::Expected<PbkdfThenArgon2, Argon2ErrorKind> PbkdfThenArgon2::for_login()
{
    return create(16384, 7, 1, size_t(32), 32, 2500000);
}

ZivraMls::Expected<PbkdfThenArgon2, Argon2ErrorKind>
PbkdfThenArgon2::create(uint32_t argon2_memory_kib, uint32_t argon2_time_cost, uint32_t argon2_lanes,
                        std::optional<size_t> argon2_output_length, size_t output_length,
                        uint32_t pbkdf2_iterations)
{
    if (const auto refused = checkArgon2Params(argon2_memory_kib, argon2_time_cost, argon2_lanes))
        return unexpected(*refused);
    if (argon2_output_length && *argon2_output_length < ARGON2_MIN_OUTLEN)
        return unexpected(Argon2ErrorKind::OutputTooShort);
    if (argon2_output_length && *argon2_output_length > std::numeric_limits<uint32_t>::max())
        return unexpected(Argon2ErrorKind::OutputTooLong);

    PbkdfThenArgon2 hasher;
    hasher.m_memoryKib = argon2_memory_kib;
    hasher.m_timeCost = argon2_time_cost;
    hasher.m_lanes = argon2_lanes;
    hasher.m_argon2OutputLength = argon2_output_length;
    hasher.m_outputLength = output_length;
    hasher.m_pbkdf2Iterations = pbkdf2_iterations;
    return hasher;
}

PasswordHashingResult<PasswordHasherOutput> PbkdfThenArgon2::hash(ByteView password,
                                                                  std::optional<ByteView> salt) const
{
    if (salt && salt->size() != kSaltSize)
        return unexpected(InvalidSaltLength {});

    // Working copies of the salts, wiped on every path when they go out of scope.
    SecretBytes pbkdfSalt;
    SecretBytes argon2Salt;
    std::optional<mls_crypto_provider::post_quantum::ZivraCipherSuite> suite;
    if (salt) {
        pbkdfSalt = SecretBytes(salt->first(kStageSaltSize));
        argon2Salt = SecretBytes(salt->last(kStageSaltSize));
    } else {
        suite.emplace(mls_crypto_provider::post_quantum::zivra_cipher_suite());
        auto drawn = suite->random_bytes(kStageSaltSize);
        if (!drawn)
            return unexpected(PbkdfStageFailed { drawn.error() });
        if (drawn->size() != kStageSaltSize)
            return unexpected(PbkdfStageFailed { CryptoError::make(CryptoError::Kind::Random, "short random output") });
        pbkdfSalt = std::move(*drawn);
    }

    // A derivation failure is reported, not fatal: it cannot occur with a
    // positive iteration count, and a caller may still fail cleanly.
    const auto k1 = detail::pbkdf2HmacSha512(password, pbkdfSalt, m_pbkdf2Iterations, kPbkdfOutputSize);
    if (!k1)
        return unexpected(PbkdfStageFailed { k1.error() });

    if (!salt) {
        auto drawn = suite->random_bytes(kStageSaltSize);
        if (!drawn)
            return unexpected(Argon2StageFailed { drawn.error() });
        if (drawn->size() != kStageSaltSize)
            return unexpected(
                Argon2StageFailed { CryptoError::make(CryptoError::Kind::Random, "short random output") });
        argon2Salt = std::move(*drawn);
    }

    // The output length must equal the configured one when there is one.
    if (m_argon2OutputLength && m_outputLength < *m_argon2OutputLength)
        return unexpected(Argon2StageFailed { Argon2ErrorKind::OutputTooShort });
    if (m_argon2OutputLength && m_outputLength > *m_argon2OutputLength)
        return unexpected(Argon2StageFailed { Argon2ErrorKind::OutputTooLong });

    const detail::Argon2idParams params { m_memoryKib, m_timeCost, m_lanes };
    auto derived = detail::argon2id(*k1, argon2Salt, params, m_outputLength);
    if (!derived)
        return unexpected(Argon2StageFailed { derived.error() });

    PasswordHasherOutput output;
    output.hash = std::move(*derived);
    output.salt.reserve(kSaltSize);
    output.salt.insert(output.salt.end(), pbkdfSalt.begin(), pbkdfSalt.end());
    output.salt.insert(output.salt.end(), argon2Salt.begin(), argon2Salt.end());
    return output;
}

} // namespace composite
} // namespace tolq_zivra_crypto::password_hashing
