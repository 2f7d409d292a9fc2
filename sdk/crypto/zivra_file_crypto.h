// Streamed file encryption: files are encrypted and decrypted in chunks, never
// loaded whole. An encrypted file has the layout of a serialized cipher result
// whose cipher text is the whole file: [cipher id][iv][tag, GCM only][text].
#pragma once

#include <stdio.h>

#include "zivra_cipher.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIVRA_FILE_CHUNK_SIZE 4096u

// Encrypts the rest of source into destination, which is rewound first.
bool openssl_encrypt_file(FILE *source, const zivra_cipher_key *key, FILE *destination);
// Decrypts source from its current position into destination. On failure the
// plaintext written so far is overwritten and cut off where it was seekable.
bool openssl_decrypt_file(FILE *source, const zivra_cipher_key *key, FILE *destination, bool authenticated_only);

// By path: the work goes into "<destination>.temp", renamed over the
// destination only on success, so the destination never holds a partial
// result or plaintext whose tag did not verify.
bool openssl_aes256_file_encrypt(const zivra_cipher_key *key, const char *source_path, const char *destination_path);
bool openssl_aes256_file_decrypt(const zivra_cipher_key *key, const char *source_path, const char *destination_path,
                                 bool authenticated_only);

// One path operation: the source opened "rb"; the temporary file created new
// for writing, owner-only, never through a symbolic link.
typedef struct zivra_file_operation
{
    char *temp_path; // owned
    FILE *source; // owned while open
    FILE *temp; // owned while open
    const char *destination_path; // borrowed
    const char *source_path; // borrowed
} zivra_file_operation;

// Null (everything opened is closed) when either file cannot be opened or
// something already has the temporary file's name.
zivra_file_operation *createFileOperation(const char *source_path, const char *destination_path);
// Closes what is still open and frees the record; the temporary file is left
// where it is (the path functions remove it).
void destroyFileOperation(zivra_file_operation **operation);

#ifdef __cplusplus
}
#endif
