#include "util/zivrautil.h"

#include "crypto/zivra_cipher.h"
#include "crypto/zivra_crypto_engine.h"
#include "crypto/zivra_ctx.h"
#include "crypto/zivra_root_keys.h"
#include "keys/zivracryptointerface.h"

#include <openssl/crypto.h>

#include <climits>

namespace {

// Copies of secrets in library buffers are wiped when they go.
struct WipedBuffer
{
    zivra_buffer *b = nullptr;
    explicit WipedBuffer(const QByteArray &bytes)
        : b(bytes.isEmpty()
                ? nullptr
                : zivra_buffer_create(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size())))
    { }
    explicit WipedBuffer(zivra_buffer *buffer)
        : b(buffer)
    { }
    ~WipedBuffer() { zivra_buffer_destroy_zero(&b); }
    WipedBuffer(const WipedBuffer &) = delete;
    WipedBuffer &operator=(const WipedBuffer &) = delete;
};

} // namespace

QString ZivraUtil::passwordToDBKey(const QString &password, const QByteArray &exportedStorageKeys)
{
    QByteArray passphrase = password.toUtf8();
    WipedBuffer passBuffer(passphrase);
    if (!passphrase.isEmpty())
        OPENSSL_cleanse(passphrase.data(), size_t(passphrase.size()));
    WipedBuffer blob(exportedStorageKeys);
    if (!passBuffer.b || !blob.b)
        return {};

    zivra_storage_keys *keys = zivra_ctx_import_storage_keys(blob.b, passBuffer.b, zivra_crypto_engine_get_default());
    if (!keys)
        return {};
    WipedBuffer serialized(keys->local ? zivra_cipher_key_serialize(keys->local) : nullptr);
    zivra_storage_keys_destroy(&keys);
    if (!serialized.b || serialized.b->length == 0 || serialized.b->length > uint64_t(INT_MAX) / 2)
        return {};

    // Hex by hand into our own buffer, so no unwiped copy of the key stays.
    static const char digits[] = "0123456789abcdef";
    QString text(qsizetype(serialized.b->length * 2), Qt::Uninitialized);
    for (uint64_t i = 0; i < serialized.b->length; ++i) {
        text[qsizetype(2 * i)] = QLatin1Char(digits[serialized.b->bytes[i] >> 4]);
        text[qsizetype(2 * i + 1)] = QLatin1Char(digits[serialized.b->bytes[i] & 0x0f]);
    }
    return text;
}

QByteArray ZivraUtil::generatePasswordKey(const QString &password, const QString &unused)
{
    Q_UNUSED(unused);
    return ZivraCryptoInterface::getServerHash(password).toLatin1();
}
