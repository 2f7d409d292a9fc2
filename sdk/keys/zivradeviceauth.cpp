#include "keys/zivradeviceauth.h"

#include "keys/zivracryptointerface.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace {

struct PKeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PKeyCtxFree
{
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, PKeyCtxFree>;

constexpr int RawKeySize = 32;

PKey rawPublicKey(const QByteArray &raw)
{
    if (raw.size() != RawKeySize)
        return nullptr;
    return PKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                            reinterpret_cast<const unsigned char *>(raw.constData()), RawKeySize));
}

QByteArray rawOf(EVP_PKEY *key)
{
    size_t len = RawKeySize;
    QByteArray out(RawKeySize, Qt::Uninitialized);
    if (!key || EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(out.data()), &len) != 1
        || len != RawKeySize)
        return {};
    return out;
}

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

struct ZivraDeviceAuth::Keys
{
    PKey own;
    QByteArray peer;
};

ZivraDeviceAuth::ZivraDeviceAuth()
    : m_keys(std::make_unique<Keys>())
{ }

ZivraDeviceAuth::~ZivraDeviceAuth() = default;

bool ZivraDeviceAuth::generateKey()
{
    PKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY *key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
        m_status = StatusNoOwnKey;
        return false;
    }
    m_keys->own.reset(key);
    return true;
}

bool ZivraDeviceAuth::importPeerKey(const QByteArray &peerPublicKey)
{
    if (!rawPublicKey(peerPublicKey)) {
        m_keys->peer.clear();
        m_status = StatusNoPeerKey;
        return false;
    }
    m_keys->peer = peerPublicKey;
    return true;
}

QByteArray ZivraDeviceAuth::publicKey() const
{
    return rawOf(m_keys->own.get());
}

QByteArray ZivraDeviceAuth::sharedKey(const QByteArray &peerPublicKey) const
{
    PKey peer = rawPublicKey(peerPublicKey);
    if (!peer || !m_keys->own)
        return {};
    PKeyCtx ctx(EVP_PKEY_CTX_new(m_keys->own.get(), nullptr));
    size_t len = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1
        || EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1)
        return {};
    QByteArray secret(int(len), Qt::Uninitialized);
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(secret.data()), &len) != 1) {
        wipe(secret);
        return {};
    }

    // Both sides bind the key to the two public keys in a fixed order.
    QByteArray own = publicKey();
    QByteArray info = QByteArrayLiteral("zivra.device.auth");
    info += qMin(own, peerPublicKey) + qMax(own, peerPublicKey);
    QByteArray key(ZivraCryptoInterfaceContext::LocalKeySize, Qt::Uninitialized);
    PKeyCtx kdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    size_t keyLen = size_t(key.size());
    const bool ok = kdf && EVP_PKEY_derive_init(kdf.get()) == 1
        && EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) == 1
        && EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), reinterpret_cast<const unsigned char *>(secret.constData()),
                                      int(secret.size()))
            == 1
        && EVP_PKEY_CTX_add1_hkdf_info(kdf.get(), reinterpret_cast<const unsigned char *>(info.constData()),
                                       int(info.size()))
            == 1
        && EVP_PKEY_derive(kdf.get(), reinterpret_cast<unsigned char *>(key.data()), &keyLen) == 1;
    wipe(secret);
    if (!ok) {
        wipe(key);
        return {};
    }
    return key;
}

const ZivraDeviceAuth::Payload &ZivraDeviceAuth::encodeBuffer(const QByteArray &data)
{
    if (m_status >= 2)
        return m_payload;
    if (m_keys->peer.isEmpty()) {
        m_status = StatusNoPeerKey;
        return m_payload;
    }
    if (!m_keys->own) {
        m_status = StatusNoOwnKey;
        return m_payload;
    }
    QByteArray key = sharedKey(m_keys->peer);
    if (key.isEmpty()) {
        m_status = StatusCipherSetupFailed;
        return m_payload;
    }
    QByteArray cipher = ZivraCryptoInterface::encryptBytes(key, data);
    wipe(key);
    if (cipher.isEmpty()) {
        m_status = StatusCipherFailed;
        return m_payload;
    }
    m_payload.cipher = cipher;
    m_payload.publicKey = publicKey();
    m_status = StatusOk;
    return m_payload;
}

QByteArray ZivraDeviceAuth::decodeBuffer(const QByteArray &cipher, const QByteArray &senderPublicKey) const
{
    QByteArray key = sharedKey(senderPublicKey);
    if (key.isEmpty())
        return {};
    bool ok = false;
    QByteArray plain = ZivraCryptoInterface::decryptBytes(key, cipher, &ok);
    wipe(key);
    return ok ? plain : QByteArray();
}
