// Writes the seed corpus of zivra_fuzz_db_key_file: real key files under the
// fuzzer's password, made by the cryptography library's own export, in the
// standard form and in the legacy form. Usage: zivra_fuzz_db_key_file_seeds <dir>
#include "crypto/zivra_cipher.h"
#include "crypto/zivra_crypto_engine.h"
#include "crypto/zivra_kdf.h"
#include "crypto/zivra_root_keys.h"
#include "keys/zivracryptointerface.h"
#include "util/zivrautil.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>

namespace {

QByteArray fromBuffer(zivra_buffer *buffer)
{
    QByteArray bytes =
        buffer ? QByteArray(reinterpret_cast<const char *>(buffer->bytes), qsizetype(buffer->length)) : QByteArray();
    zivra_buffer_destroy_zero(&buffer);
    return bytes;
}

// The storage keys exported under the password, as a key file holds them.
QByteArray exportedKeys(const QString &password, const zivra_kdf_algo &algo)
{
    const zivra_crypto_engine engine = zivra_crypto_engine_get_default();
    zivra_storage_keys *keys = zivra_storage_keys_create(engine.cipher_key_random(CIPHER_AES256_GCM),
                                                         engine.cipher_key_random(CIPHER_AES256_GCM));
    zivra_buffer *plain = zivra_storage_keys_serialize(keys);
    zivra_storage_keys_destroy(&keys);
    const QByteArray pass = password.toUtf8();
    zivra_buffer *passBuffer =
        zivra_buffer_create(reinterpret_cast<const uint8_t *>(pass.constData()), uint64_t(pass.size()));
    QByteArray blob = fromBuffer(zivra_crypto_engine_kdf_cipher(&engine, &algo, CIPHER_AES256_GCM, plain, passBuffer));
    zivra_buffer_destroy_zero(&plain);
    zivra_buffer_destroy_zero(&passBuffer);
    return blob;
}

QByteArray legacyForm(const QByteArray &standard, const QString &password)
{
    const QByteArray key = ZivraUtil::generatePasswordKey(password, QString());
    QByteArray out(16 + standard.size(), Qt::Uninitialized);
    auto *iv = reinterpret_cast<unsigned char *>(out.data());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    int tail = 0;
    if (RAND_bytes(iv, 16) != 1
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cfb1(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()), iv)
            != 1
        || EVP_EncryptUpdate(ctx.get(), iv + 16, &len, reinterpret_cast<const unsigned char *>(standard.constData()),
                             int(standard.size()))
            != 1
        || EVP_EncryptFinal_ex(ctx.get(), iv + 16 + len, &tail) != 1)
        return {};
    return out;
}

bool write(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed dir>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path()))
        return 1;
    const QString password = QStringLiteral("fuzz password");
    const QByteArray standard = exportedKeys(password, KDF_SCRYPT_2_17);
    const QByteArray otherAccount = exportedKeys(QStringLiteral("another account"), KDF_SCRYPT_2_17);
    const bool ok = write(dir, QStringLiteral("standard"), standard)
        && write(dir, QStringLiteral("legacy"), legacyForm(standard, password))
        && write(dir, QStringLiteral("other-account"), otherAccount)
        && write(dir, QStringLiteral("truncated"), standard.left(40));
    return ok ? 0 : 1;
}
