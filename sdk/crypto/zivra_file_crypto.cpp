#include "zivra_file_crypto.h"

#include "zivra_crypto_engine.h"
#include "zivra_openssl_p.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using zivra_internal::CipherCtx;

using Result = zivra_internal::Owned<zivra_cipher_result, zivra_cipher_result_destroy>;
using Buffer = zivra_internal::Owned<zivra_buffer, zivra_buffer_destroy>;

constexpr size_t kChunk = ZIVRA_FILE_CHUNK_SIZE;

// One input chunk and one output area; both may hold plaintext.
struct ChunkAreas
{
    uint8_t in[kChunk];
    uint8_t out[kChunk + EVP_MAX_BLOCK_LENGTH];
    ~ChunkAreas()
    {
        OPENSSL_cleanse(in, sizeof in);
        OPENSSL_cleanse(out, sizeof out);
    }
};

const EVP_CIPHER *evpCipherFor(uint32_t cipherId)
{
    switch (cipherId) {
    case 0:
        return EVP_aes_256_gcm();
    case 1:
        return EVP_aes_256_ctr();
    default:
        return nullptr;
    }
}

bool writeAll(FILE *file, const uint8_t *bytes, size_t length)
{
    return length == 0 || std::fwrite(bytes, 1, length, file) == length;
}

bool writeBuffer(FILE *file, const zivra_buffer *buffer)
{
    return buffer && writeAll(file, buffer->bytes, buffer->length);
}

// Overwrites and cuts off what a failed decryption wrote, so unverified
// plaintext does not stay in the caller's file. Best effort: a pipe or a
// file that cannot seek keeps what it received.
void scrubWritten(FILE *destination, off_t start, uint64_t written)
{
    if (start < 0 || written == 0)
        return;
    std::fflush(destination);
    if (fseeko(destination, start, SEEK_SET) != 0)
        return;
    static const uint8_t zeros[kChunk] = {};
    for (uint64_t left = written; left > 0;) {
        const size_t n = left < kChunk ? static_cast<size_t>(left) : kChunk;
        if (std::fwrite(zeros, 1, n, destination) != n)
            break;
        left -= n;
    }
    std::fflush(destination);
    if (ftruncate(fileno(destination), start) == 0)
        fseeko(destination, start, SEEK_SET);
}

// Reads up to one chunk; false on a read error (a short read at the end is not one).
bool readChunk(FILE *source, uint8_t *chunk, size_t *got)
{
    *got = std::fread(chunk, 1, kChunk, source);
    return *got == kChunk || !std::ferror(source);
}

// The temporary file receives plaintext: made new and for the owner only, and
// never through a link someone planted at its predictable name.
FILE *createTemporaryFile(const char *path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(path);
    }
    return file;
}

bool runPathOperation(const char *sourcePath, const char *destinationPath, bool (*stream)(FILE *, FILE *, const void *),
                      const void *context)
{
    zivra_file_operation *operation = createFileOperation(sourcePath, destinationPath);
    if (!operation)
        return false;
    bool ok = stream(operation->source, operation->temp, context);
    if (ok) {
        std::fclose(operation->source);
        operation->source = nullptr;
        // A failed close can mean buffered bytes never reached the disk.
        ok = std::fclose(operation->temp) == 0;
        operation->temp = nullptr;
        ok = ok && std::rename(operation->temp_path, operation->destination_path) == 0;
    }
    if (operation->temp) {
        std::fclose(operation->temp);
        operation->temp = nullptr;
    }
    std::remove(operation->temp_path);
    destroyFileOperation(&operation);
    return ok;
}

struct DecryptArgs
{
    const zivra_cipher_key *key;
    bool authenticatedOnly;
};

bool encryptStep(FILE *source, FILE *temp, const void *context)
{
    return openssl_encrypt_file(source, static_cast<const zivra_cipher_key *>(context), temp);
}

bool decryptStep(FILE *source, FILE *temp, const void *context)
{
    const auto *args = static_cast<const DecryptArgs *>(context);
    return openssl_decrypt_file(source, args->key, temp, args->authenticatedOnly);
}

} // namespace

extern "C" {

bool openssl_encrypt_file(FILE *source, const zivra_cipher_key *key, FILE *destination)
{
    if (!source || !key || !key->key_data || !key->key_data->bytes || !destination)
        return false;
    if (fseeko(destination, 0, SEEK_SET) != 0)
        return false;
    const zivra_cipher cipher = key->cipher;
    const EVP_CIPHER *evp = evpCipherFor(cipher.cipher_id);
    if (!evp || key->key_data->length != cipher.key_length)
        return false;

    zivra_buffer *iv = openssl_crypto_random(cipher.iv_length);
    zivra_buffer *placeholder =
        cipher.is_authenticated ? zivra_buffer_create_empty_zero(cipher.auth_tag_length) : nullptr;
    if (!iv || (cipher.is_authenticated && !placeholder)) {
        zivra_buffer_destroy(&iv);
        zivra_buffer_destroy(&placeholder);
        return false;
    }
    Result result(zivra_cipher_result_create(cipher, iv, nullptr, placeholder));
    if (!result)
        return false;
    Buffer header(zivra_cipher_result_serialize(result.get()));
    if (!writeBuffer(destination, header.get()))
        return false;

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), evp, nullptr, key->key_data->bytes, result->iv->bytes) != 1)
        return false;

    ChunkAreas areas;
    for (;;) {
        size_t got = 0;
        if (!readChunk(source, areas.in, &got))
            return false;
        int len = 0;
        if (got > 0) {
            if (EVP_EncryptUpdate(ctx.get(), areas.out, &len, areas.in, static_cast<int>(got)) != 1
                || !writeAll(destination, areas.out, static_cast<size_t>(len)))
                return false;
        }
        if (got < kChunk)
            break;
    }
    int len = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), areas.out, &len) != 1 || !writeAll(destination, areas.out, len))
        return false;
    if (cipher.is_authenticated
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, cipher.auth_tag_length, result->auth_tag->bytes) != 1)
        return false;

    header.reset(zivra_cipher_result_serialize(result.get()));
    if (!header || fseeko(destination, 0, SEEK_SET) != 0 || !writeBuffer(destination, header.get()))
        return false;
    return std::fflush(destination) == 0;
}

bool openssl_decrypt_file(FILE *source, const zivra_cipher_key *key, FILE *destination, bool authenticated_only)
{
    if (!source || !key || !key->key_data || !key->key_data->bytes || !destination)
        return false;
    uint8_t id = 0;
    if (std::fread(&id, 1, 1, source) != 1)
        return false;
    const zivra_cipher *cipher = zivra_cipher_find(id);
    if (!cipher || (authenticated_only && !cipher->is_authenticated))
        return false;
    const size_t tagLength = cipher->is_authenticated ? cipher->auth_tag_length : 0;
    const size_t headerLength = 1 + cipher->iv_length + tagLength;
    uint8_t headerBytes[64] = { id };
    if (std::fread(headerBytes + 1, 1, headerLength - 1, source) != headerLength - 1)
        return false;
    zivra_buffer headerView = { headerLength, headerBytes };
    Result result(zivra_cipher_result_from_buffer(&headerView));
    // The file's header names the cipher; the key only has to fit it.
    if (!result || key->key_data->length != cipher->key_length)
        return false;
    if (cipher->is_authenticated && (!result->auth_tag || result->auth_tag->length != cipher->auth_tag_length))
        return false;
    const EVP_CIPHER *evp = evpCipherFor(cipher->cipher_id);
    const bool gcm = cipher->cipher_id == 0;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    bool ok = evp && ctx && EVP_DecryptInit_ex(ctx.get(), evp, nullptr, nullptr, nullptr) == 1;
    if (ok && gcm)
        ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, cipher->iv_length, nullptr) == 1;
    ok = ok && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->key_data->bytes, result->iv->bytes) == 1;
    if (ok && gcm)
        ok =
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, cipher->auth_tag_length, result->auth_tag->bytes) == 1;
    if (!ok)
        return false;

    const off_t start = ftello(destination);
    uint64_t written = 0;
    ChunkAreas areas;
    for (;;) {
        size_t got = 0;
        if (!readChunk(source, areas.in, &got)) {
            ok = false;
            break;
        }
        int len = 0;
        if (got > 0) {
            if (EVP_DecryptUpdate(ctx.get(), areas.out, &len, areas.in, static_cast<int>(got)) != 1) {
                ok = false;
                break;
            }
            const size_t put = len > 0 ? std::fwrite(areas.out, 1, static_cast<size_t>(len), destination) : 0;
            written += put;
            if (put != static_cast<size_t>(len)) {
                ok = false;
                break;
            }
        }
        if (got < kChunk)
            break;
    }
    if (ok) {
        int len = 0;
        ok = EVP_DecryptFinal_ex(ctx.get(), areas.out, &len) == 1 && len == 0;
    }
    ok = ok && std::fflush(destination) == 0;
    if (!ok)
        scrubWritten(destination, start, written);
    return ok;
}

zivra_file_operation *createFileOperation(const char *source_path, const char *destination_path)
{
    if (!source_path || !destination_path)
        return nullptr;
    auto *operation = static_cast<zivra_file_operation *>(zivra_alloc_zero(sizeof(zivra_file_operation)));
    if (!operation)
        return nullptr;
    operation->source_path = source_path;
    operation->destination_path = destination_path;
    const int needed = std::snprintf(nullptr, 0, "%s.temp", destination_path);
    operation->temp_path = needed > 0 ? static_cast<char *>(zivra_alloc(static_cast<size_t>(needed) + 1)) : nullptr;
    if (operation->temp_path)
        std::snprintf(operation->temp_path, static_cast<size_t>(needed) + 1, "%s.temp", destination_path);
    if (operation->temp_path)
        operation->source = std::fopen(source_path, "rb");
    if (operation->source)
        operation->temp = createTemporaryFile(operation->temp_path);
    if (!operation->temp) {
        destroyFileOperation(&operation);
        return nullptr;
    }
    return operation;
}

void destroyFileOperation(zivra_file_operation **operation)
{
    if (!operation || !*operation)
        return;
    if ((*operation)->source)
        std::fclose((*operation)->source);
    if ((*operation)->temp)
        std::fclose((*operation)->temp);
    zivra_free((*operation)->temp_path);
    zivra_free(*operation);
    *operation = nullptr;
}

bool openssl_aes256_file_encrypt(const zivra_cipher_key *key, const char *source_path, const char *destination_path)
{
    if (!key || !source_path || !destination_path)
        return false;
    return runPathOperation(source_path, destination_path, encryptStep, key);
}

bool openssl_aes256_file_decrypt(const zivra_cipher_key *key, const char *source_path, const char *destination_path,
                                 bool authenticated_only)
{
    if (!key || !source_path || !destination_path)
        return false;
    const DecryptArgs args { key, authenticated_only };
    return runPathOperation(source_path, destination_path, decryptStep, &args);
}

} // extern "C"
