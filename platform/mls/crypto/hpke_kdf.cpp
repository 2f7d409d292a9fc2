#include "mls/crypto/hpke_kdf.h"

#include <openssl/core_names.h>

namespace ZivraMls::Crypto {

namespace {

constexpr std::string_view kVersionLabel = "HPKE-v1";

OSSL_PARAM octetParam(const char *key, std::span<const uint8_t> bytes)
{
    // OpenSSL only reads input parameters; the cast is for its C signature.
    return OSSL_PARAM_construct_octet_string(key, const_cast<uint8_t *>(bytes.data()), bytes.size());
}

void append(SecretBytes &out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void append(SecretBytes &out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

HpkeKdf::HpkeKdf(uint16_t id, size_t hashSize, const char *digest, std::shared_ptr<EVP_KDF> kdf)
    : m_id(id)
    , m_hashSize(hashSize)
    , m_digest(digest)
    , m_kdf(std::move(kdf))
{ }

std::optional<HpkeKdf> HpkeKdf::create(uint16_t id)
{
    const char *digest = nullptr;
    size_t hashSize = 0;
    switch (static_cast<Id>(id)) {
    case Id::HkdfSha256:
        digest = "SHA256";
        hashSize = 32;
        break;
    case Id::HkdfSha384:
        digest = "SHA384";
        hashSize = 48;
        break;
    case Id::HkdfSha512:
        digest = "SHA512";
        hashSize = 64;
        break;
    default:
        return std::nullopt;
    }
    KdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf)
        return std::nullopt;
    return HpkeKdf(id, hashSize, digest, std::shared_ptr<EVP_KDF>(std::move(kdf)));
}

std::optional<SecretBytes> HpkeKdf::extract(std::span<const uint8_t> salt, std::span<const uint8_t> ikm) const
{
    KdfCtxPtr ctx(EVP_KDF_CTX_new(m_kdf.get()));
    if (!ctx)
        return std::nullopt;
    int mode = EVP_KDF_HKDF_MODE_EXTRACT_ONLY;
    OSSL_PARAM params[5];
    size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>(m_digest), 0);
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[n++] = octetParam(OSSL_KDF_PARAM_KEY, ikm);
    // Left out, the salt defaults to Nh zero bytes: the same HMAC key as
    // an empty one.
    if (!salt.empty())
        params[n++] = octetParam(OSSL_KDF_PARAM_SALT, salt);
    params[n] = OSSL_PARAM_construct_end();

    SecretBytes prk(m_hashSize);
    if (EVP_KDF_derive(ctx.get(), prk.data(), prk.size(), params) != 1)
        return std::nullopt;
    return prk;
}

std::optional<SecretBytes> HpkeKdf::expand(std::span<const uint8_t> prk, std::span<const uint8_t> info,
                                           size_t length) const
{
    if (length == 0 || length > 255 * m_hashSize)
        return std::nullopt;
    KdfCtxPtr ctx(EVP_KDF_CTX_new(m_kdf.get()));
    if (!ctx)
        return std::nullopt;
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    OSSL_PARAM params[5];
    size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>(m_digest), 0);
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[n++] = octetParam(OSSL_KDF_PARAM_KEY, prk);
    if (!info.empty())
        params[n++] = octetParam(OSSL_KDF_PARAM_INFO, info);
    params[n] = OSSL_PARAM_construct_end();

    SecretBytes okm(length);
    if (EVP_KDF_derive(ctx.get(), okm.data(), okm.size(), params) != 1)
        return std::nullopt;
    return okm;
}

std::optional<SecretBytes> HpkeKdf::labeledExtract(std::span<const uint8_t> suiteId, std::span<const uint8_t> salt,
                                                   std::string_view label, std::span<const uint8_t> ikm) const
{
    SecretBytes labeledIkm;
    labeledIkm.reserve(kVersionLabel.size() + suiteId.size() + label.size() + ikm.size());
    append(labeledIkm, kVersionLabel);
    append(labeledIkm, suiteId);
    append(labeledIkm, label);
    append(labeledIkm, ikm);
    return extract(salt, labeledIkm.view());
}

std::optional<SecretBytes> HpkeKdf::labeledExpand(std::span<const uint8_t> suiteId, std::span<const uint8_t> prk,
                                                  std::string_view label, std::span<const uint8_t> info,
                                                  size_t length) const
{
    if (length > 0xffff)
        return std::nullopt;
    SecretBytes labeledInfo;
    labeledInfo.reserve(2 + kVersionLabel.size() + suiteId.size() + label.size() + info.size());
    labeledInfo.push_back(static_cast<uint8_t>(length >> 8));
    labeledInfo.push_back(static_cast<uint8_t>(length));
    append(labeledInfo, kVersionLabel);
    append(labeledInfo, suiteId);
    append(labeledInfo, label);
    append(labeledInfo, info);
    return expand(prk, labeledInfo.view(), length);
}

} // namespace ZivraMls::Crypto
