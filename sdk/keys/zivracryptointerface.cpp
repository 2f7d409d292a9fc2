#include "keys/zivracryptointerface.h"

#include "crypto/zivra_cipher.h"
#include "crypto/zivra_crypto_engine.h"

#include <QDebug>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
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

namespace {

struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr int ServerHashRounds = 11759;
constexpr int LegacyIvSize = 16;
constexpr int LegacyKeySize = 32;

// Library buffers that hold secrets are wiped when they go.
struct Buffer
{
    zivra_buffer *b = nullptr;
    Buffer() = default;
    explicit Buffer(zivra_buffer *buffer)
        : b(buffer)
    { }
    ~Buffer() { zivra_buffer_destroy_zero(&b); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
};

struct Key
{
    zivra_cipher_key *k = nullptr;
    explicit Key(zivra_cipher_key *key)
        : k(key)
    { }
    ~Key() { zivra_cipher_key_destroy(&k); }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
};

struct Result
{
    zivra_cipher_result *r = nullptr;
    explicit Result(zivra_cipher_result *result)
        : r(result)
    { }
    ~Result() { zivra_cipher_result_destroy(&r); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
};

// A new library buffer with a copy of the bytes; null for none (the
// library has no empty buffer).
zivra_buffer *toBuffer(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    return zivra_buffer_create(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()));
}

QByteArray toByteArray(const zivra_buffer *buffer)
{
    if (!buffer || !buffer->bytes || buffer->length == 0 || buffer->length > uint64_t(INT_MAX))
        return {};
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes), qsizetype(buffer->length));
}

QByteArray encodePlainText(const QByteArray &plain, const QByteArray &key, const zivra_cipher &cipher)
{
    if (plain.isEmpty() || key.isEmpty())
        return {};
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    if (!engine.cipher)
        return {};
    Buffer keyBytes(toBuffer(key));
    Key parsed(zivra_cipher_key_from_buffer(keyBytes.b));
    if (!parsed.k || parsed.k->cipher.cipher_id != cipher.cipher_id)
        return {};
    Buffer plainBytes(toBuffer(plain));
    Result encrypted(engine.cipher(plainBytes.b, nullptr, parsed.k, nullptr));
    Buffer serialized(zivra_cipher_result_serialize(encrypted.r));
    return toByteArray(serialized.b);
}

QByteArray decodeCipherText(const QByteArray &cipherText, const QByteArray &key, const zivra_cipher &cipher,
                            bool authenticatedOnly, ZivraCryptoInterface::DecodeFailure *failure)
{
    auto fail = [failure](ZivraCryptoInterface::DecodeFailure kind) {
        if (failure)
            *failure = kind;
        return QByteArray();
    };
    if (cipherText.isEmpty() || key.isEmpty())
        return fail(ZivraCryptoInterface::DecodeNoInput);
    Buffer keyBytes(toBuffer(key));
    Key parsed(zivra_cipher_key_from_buffer(keyBytes.b));
    if (!parsed.k)
        return fail(ZivraCryptoInterface::DecodeKeyMalformed);
    if (parsed.k->cipher.cipher_id != cipher.cipher_id)
        return fail(ZivraCryptoInterface::DecodeKeyCipherMismatch);
    Buffer dataBytes(toBuffer(cipherText));
    Result result(zivra_cipher_result_from_buffer(dataBytes.b));
    if (!result.r)
        return fail(ZivraCryptoInterface::DecodeDataMalformed);
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    Buffer plain(engine.decipher ? engine.decipher(result.r, nullptr, parsed.k, authenticatedOnly) : nullptr);
    if (!plain.b)
        return fail(ZivraCryptoInterface::DecodeAuthFailed);
    if (failure)
        *failure = ZivraCryptoInterface::DecodeNone;
    return toByteArray(plain.b);
}

} // namespace

QString ZivraCryptoInterface::decodeFailureName(DecodeFailure failure)
{
    switch (failure) {
    case DecodeNone:
        return QStringLiteral("none");
    case DecodeNoInput:
        return QStringLiteral("no_input");
    case DecodeKeyMalformed:
        return QStringLiteral("key_malformed");
    case DecodeKeyCipherMismatch:
        return QStringLiteral("key_cipher_mismatch");
    case DecodeDataMalformed:
        return QStringLiteral("data_malformed");
    case DecodeAuthFailed:
        return QStringLiteral("auth_failed");
    }
    return QStringLiteral("unknown");
}

QByteArray ZivraCryptoInterface::getDataHashMode(const QByteArray &data, int rounds, const QByteArray &salt,
                                                 ZivraHashMode mode)
{
    if (rounds <= 0) {
        qWarning() << "getDataHashMode error: rounds must be greater than 0";
        return {};
    }
    const bool sha512 = mode == ZivraHashSHA512;
    if (rounds == 1) {
        const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
        Buffer dataBytes(toBuffer(data));
        Buffer saltBytes(toBuffer(salt));
        Buffer digest(engine.digest ? engine.digest(dataBytes.b, saltBytes.b, sha512 ? DIGEST_SHA_512 : DIGEST_SHA_256)
                                    : nullptr);
        if (!digest.b) {
            qWarning() << "getDataHashMode error: null hash result";
            return {};
        }
        return toByteArray(digest.b);
    }

    // One digest over data || salt repeated, as the servers compute it.
    QByteArray message = data + salt;
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), sha512 ? EVP_sha512() : EVP_sha256(), nullptr) == 1;
    for (int i = 0; ok && i < rounds && !message.isEmpty(); ++i)
        ok = EVP_DigestUpdate(ctx.get(), message.constData(), size_t(message.size())) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx.get(), out, &outLen) == 1;
    wipeBytes(message);
    QByteArray digest = ok ? QByteArray(reinterpret_cast<const char *>(out), int(outLen)) : QByteArray();
    OPENSSL_cleanse(out, sizeof(out));
    return digest;
}

QString ZivraCryptoInterface::getServerHash(const QString &text)
{
    const QByteArray digest = getDataHashMode(text.toUtf8(), ServerHashRounds, QByteArray(), ZivraHashSHA256);
    return digest.isEmpty() ? QString() : QString::fromLatin1(digest.toHex());
}

QByteArray ZivraCryptoInterface::randomGCMKey()
{
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    if (!engine.cipher_key_random)
        return {};
    Key key(engine.cipher_key_random(CIPHER_AES256_GCM));
    Buffer serialized(zivra_cipher_key_serialize(key.k));
    return toByteArray(serialized.b);
}

QByteArray ZivraCryptoInterface::encodePlainTextGCM(const QByteArray &plain, const QByteArray &key)
{
    return encodePlainText(plain, key, CIPHER_AES256_GCM);
}

QByteArray ZivraCryptoInterface::decodeCipherTextGCM(const QByteArray &cipherText, const QByteArray &key,
                                                     DecodeFailure *failure)
{
    return decodeCipherText(cipherText, key, CIPHER_AES256_GCM, true, failure);
}

QByteArray ZivraCryptoInterface::decodeCipherTextAES(const QByteArray &cipherText, const QByteArray &key)
{
    if (cipherText.size() <= LegacyIvSize || cipherText.size() > INT_MAX - 1 || key.size() < LegacyKeySize)
        return {};
    const auto *iv = reinterpret_cast<const unsigned char *>(cipherText.constData());
    const int textLen = int(cipherText.size()) - LegacyIvSize;
    QByteArray plain(textLen, Qt::Uninitialized);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    bool ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cfb1(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()), iv)
            == 1
        && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len, iv + LegacyIvSize,
                             textLen)
            == 1;
    total = len;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + total, &len) == 1;
    total += len;
    if (!ok || total != textLen) {
        wipeBytes(plain);
        return {};
    }
    return plain;
}
