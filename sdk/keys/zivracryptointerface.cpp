#include "keys/zivracryptointerface.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

void wipeBytes(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

ZivraCryptoInterfaceContext::ZivraCryptoInterfaceContext() = default;

ZivraCryptoInterfaceContext::ZivraCryptoInterfaceContext(const QByteArray &localStorageKey)
{
    setLocalStorageKey(localStorageKey);
}

ZivraCryptoInterfaceContext::~ZivraCryptoInterfaceContext()
{
    wipe();
}

void ZivraCryptoInterfaceContext::wipe()
{
    wipeBytes(m_localKey);
}

bool ZivraCryptoInterfaceContext::setLocalStorageKey(const QByteArray &key)
{
    wipe();
    if (key.size() != LocalKeySize)
        return false;
    // Deep copy so that wiping ours never touches the caller's buffer.
    m_localKey = QByteArray(key.constData(), key.size());
    return true;
}

bool ZivraCryptoInterfaceContext::generateLocalStorageKey()
{
    wipe();
    QByteArray key(LocalKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), LocalKeySize) != 1) {
        wipeBytes(key);
        return false;
    }
    m_localKey = key;
    return true;
}

QByteArray ZivraCryptoInterface::encryptBytes(const QByteArray &key, const QByteArray &plain)
{
    if (key.size() != ZivraCryptoInterfaceContext::LocalKeySize)
        return {};

    QByteArray out(NonceSize + plain.size() + TagSize, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    auto *cipher = nonce + NonceSize;
    if (RAND_bytes(nonce, NonceSize) != 1)
        return {};

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              nonce)
            != 1)
        return {};
    if (!plain.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                              int(plain.size()))
            != 1)
            return {};
        total = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) != 1)
        return {};
    total += len;
    if (total != plain.size() || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, cipher + total) != 1)
        return {};
    return out;
}

QByteArray ZivraCryptoInterface::decryptBytes(const QByteArray &key, const QByteArray &data, bool *ok)
{
    if (ok)
        *ok = false;
    if (key.size() != ZivraCryptoInterfaceContext::LocalKeySize || data.size() < NonceSize + TagSize)
        return {};

    const auto *nonce = reinterpret_cast<const unsigned char *>(data.constData());
    const auto *cipher = nonce + NonceSize;
    const int cipherLen = int(data.size()) - NonceSize - TagSize;
    QByteArray tag(data.constData() + NonceSize + cipherLen, TagSize);

    QByteArray plain(cipherLen, Qt::Uninitialized);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              nonce)
            != 1)
        return {};
    if (cipherLen > 0) {
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len, cipher, cipherLen)
            != 1) {
            wipeBytes(plain);
            return {};
        }
        total = len;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + total, &len) != 1) {
        // Never hand out unauthenticated plaintext.
        wipeBytes(plain);
        return {};
    }
    if (ok)
        *ok = true;
    return plain;
}

QByteArray ZivraCryptoInterface::encryptLocalString(ZivraCryptoInterfaceContext *ctx, const QString &text)
{
    if (text.isEmpty() || !ctx || !ctx->hasLocalStorageKey())
        return {};
    QByteArray plain = text.toUtf8();
    QByteArray out = encryptBytes(ctx->localStorageKey(), plain);
    wipeBytes(plain);
    return out;
}

QString ZivraCryptoInterface::decryptLocalString(const QByteArray &data, ZivraCryptoInterfaceContext *ctx)
{
    if (data.isEmpty() || !ctx || !ctx->hasLocalStorageKey())
        return {};
    bool ok = false;
    QByteArray plain = decryptBytes(ctx->localStorageKey(), data, &ok);
    if (!ok)
        return {};
    const QString text = QString::fromUtf8(plain);
    wipeBytes(plain);
    return text;
}
