// Owners of libcrypto objects and of secret byte buffers, shared by the
// primitives of this library. No raw *_free calls outside this file.
#pragma once

#include <openssl/bn.h>
#include <openssl/core.h>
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
