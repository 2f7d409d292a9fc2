// Owners of libcrypto objects and of library objects, shared by the
// library's sources. Not part of the library's interface.
#pragma once

#include "zivra_buffer.h"
#include "util/zivraopenssl_p.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

namespace zivra_internal {

template <auto FreeFn>
using FreeWith = ZivraSsl::Free<FreeFn>;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, FreeWith<EVP_CIPHER_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX_free>>;
using Mac = std::unique_ptr<EVP_MAC, FreeWith<EVP_MAC_free>>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, FreeWith<EVP_MAC_CTX_free>>;
using Kdf = std::unique_ptr<EVP_KDF, FreeWith<EVP_KDF_free>>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, FreeWith<EVP_KDF_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX_free>>;
// Big numbers may hold private scalars: always cleared.
using Bn = std::unique_ptr<BIGNUM, FreeWith<BN_clear_free>>;
using BnCtx = std::unique_ptr<BN_CTX, FreeWith<BN_CTX_free>>;
using Group = std::unique_ptr<EC_GROUP, FreeWith<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, FreeWith<EC_POINT_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, FreeWith<ECDSA_SIG_free>>;

// An owner of a library object, released through its destroy function.
template <typename T, void (*Destroy)(T **)>
struct DestroyWith
{
    void operator()(T *object) const { Destroy(&object); }
};
template <typename T, void (*Destroy)(T **)>
using Owned = std::unique_ptr<T, DestroyWith<T, Destroy>>;

// Owns a buffer and wipes it on release unless handed out.
struct SecretBuffer
{
    zivra_buffer *b = nullptr;
    explicit SecretBuffer(zivra_buffer *buffer = nullptr)
        : b(buffer)
    { }
    ~SecretBuffer() { zivra_buffer_destroy_zero(&b); }
    zivra_buffer *release()
    {
        zivra_buffer *out = b;
        b = nullptr;
        return out;
    }
    SecretBuffer(const SecretBuffer &) = delete;
    SecretBuffer &operator=(const SecretBuffer &) = delete;
};

} // namespace zivra_internal
