// Owners of libcrypto objects and of secret byte buffers, and the few
// libcrypto calls several primitives of this library share. No raw *_free
// calls outside this file.
#pragma once

#include <openssl/bn.h>
#include <openssl/core.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace ZivraMls::Crypto {

using Bytes = std::vector<uint8_t>;

template<auto Free>
struct FreeWith
{
    template<typename T>
    void operator()(T *object) const
    {
        Free(object);
    }
};

using MdPtr = std::unique_ptr<EVP_MD, FreeWith<EVP_MD_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX_free>>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, FreeWith<EVP_CIPHER_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, FreeWith<EVP_CIPHER_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX_free>>;
using KdfPtr = std::unique_ptr<EVP_KDF, FreeWith<EVP_KDF_free>>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, FreeWith<EVP_KDF_CTX_free>>;
using MacPtr = std::unique_ptr<EVP_MAC, FreeWith<EVP_MAC_free>>;
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, FreeWith<EVP_MAC_CTX_free>>;
// Big numbers and points may carry private scalars: always cleared.
using BnPtr = std::unique_ptr<BIGNUM, FreeWith<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, FreeWith<BN_CTX_free>>;
using EcGroupPtr = std::unique_ptr<EC_GROUP, FreeWith<EC_GROUP_free>>;
using EcPointPtr = std::unique_ptr<EC_POINT, FreeWith<EC_POINT_clear_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, FreeWith<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, FreeWith<OSSL_PARAM_free>>;

// Untrusted keys and signatures fail by design: what libcrypto queues while
// refusing them is dropped when the scope ends, so that it does not reach
// an unrelated caller.
class ErrorScope
{
public:
    ErrorScope() { ERR_set_mark(); }
    ~ErrorScope() { ERR_pop_to_mark(); }
    ErrorScope(const ErrorScope &) = delete;
    ErrorScope &operator=(const ErrorScope &) = delete;
};

// A key of keyType ("EC", "X25519", ...) from OSSL_PARAMs; null on failure.
inline PkeyPtr pkeyFromData(const char *keyType, OSSL_PARAM *params, int selection)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, keyType, nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return nullptr;
    EVP_PKEY *raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, selection, params) != 1)
        return nullptr;
    return PkeyPtr(raw);
}

// OpenSSL refuses a null pointer for an input even when its length is zero,
// and takes a null HMAC key as "keep the previous key": an empty view gets
// a valid pointer.
inline std::span<const uint8_t> nonNull(std::span<const uint8_t> bytes)
{
    static const uint8_t kNothing = 0;
    return bytes.empty() ? std::span<const uint8_t>(&kNothing, 0) : bytes;
}

// HMAC of data under key with the named digest, filling out (the digest's
// size); false on failure. An empty key is a key.
inline bool hmacInto(EVP_MAC_CTX *ctx, const char *digest, std::span<const uint8_t> key, std::span<const uint8_t> data,
                     std::span<uint8_t> out)
{
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(digest), 0),
        OSSL_PARAM_construct_end(),
    };
    const std::span<const uint8_t> k = nonNull(key);
    size_t size = 0;
    return EVP_MAC_init(ctx, k.data(), k.size(), params) == 1
        && EVP_MAC_update(ctx, nonNull(data).data(), data.size()) == 1
        && EVP_MAC_final(ctx, out.data(), &size, out.size()) == 1 && size == out.size();
}

// The public key of an EC group ("P-256", ...) from its encoded point, on
// the curve and not the point at infinity: with a cofactor of 1 that is the
// whole check. Null otherwise.
inline PkeyPtr ecPublicKey(const char *groupName, std::span<const uint8_t> point)
{
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>(groupName), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t *>(point.data()), point.size()),
        OSSL_PARAM_construct_end(),
    };
    PkeyPtr pkey = pkeyFromData("EC", const_cast<OSSL_PARAM *>(params), EVP_PKEY_PUBLIC_KEY);
    if (!pkey)
        return nullptr;
    PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!check || EVP_PKEY_public_check_quick(check.get()) != 1)
        return nullptr;
    return pkey;
}

// Wipes every byte a vector has allocated, including spare capacity that
// may still hold an earlier, longer secret, and leaves it empty.
inline void wipeBytes(std::vector<uint8_t> &bytes)
{
    bytes.resize(bytes.capacity()); // no reallocation: stays in place
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

// A byte vector for keys and shared secrets: wiped when destroyed or
// overwritten. Growing it past its capacity reallocates without wiping the
// old block, so reserve the final size first.
class SecretBytes : public std::vector<uint8_t>
{
public:
    using std::vector<uint8_t>::vector;

    SecretBytes() = default;
    SecretBytes(std::vector<uint8_t> &&bytes) noexcept
        : std::vector<uint8_t>(std::move(bytes))
    { }
    explicit SecretBytes(std::span<const uint8_t> bytes)
        : std::vector<uint8_t>(bytes.begin(), bytes.end())
    { }
    SecretBytes(const SecretBytes &) = default;
    SecretBytes(SecretBytes &&other) noexcept = default;

    SecretBytes &operator=(const SecretBytes &other)
    {
        if (this != &other) {
            wipe();
            std::vector<uint8_t>::operator=(other);
        }
        return *this;
    }
    SecretBytes &operator=(SecretBytes &&other) noexcept
    {
        if (this != &other) {
            wipe();
            std::vector<uint8_t>::operator=(std::move(other));
        }
        return *this;
    }

    ~SecretBytes() { wipe(); }

    void wipe() { wipeBytes(*this); }

    std::span<const uint8_t> view() const { return { data(), size() }; }
};

} // namespace ZivraMls::Crypto
