// Root keys of an account and the storage keys every device derives from them
// (zivra_root_keys.h: both live in this one header).
#pragma once

#include "zivra_cipher.h"
#include "zivra_crypto_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Defined with the nodes and by the generated schema.
typedef struct zivra_dev_info zivra_dev_info;
typedef struct Zivra__Proto__StorageKeys Zivra__Proto__StorageKeys;

// The account's long-term keys; all three members are always present.
typedef struct zivra_root_keys
{
    zivra_ec_key *node_signature_root; // P-521 key pair, signs every node identity
    zivra_cipher_key *node_storage_root; // root of the device-bound local keys
    zivra_cipher_key *remote_storage_root; // the account-wide key for server-side data
} zivra_root_keys;

// A device's storage keys; both members are always present.
typedef struct zivra_storage_keys
{
    zivra_cipher_key *local; // bound to one device
    zivra_cipher_key *remote; // the same on every device of the account
} zivra_storage_keys;

// Version written into both messages; root keys also read version 0.
#define ZIVRA_ROOT_KEYS_VERSION 1u
#define ZIVRA_STORAGE_KEYS_VERSION 1u

// Takes ownership of the three parts, also when it fails (a null part fails).
zivra_root_keys *zivra_root_keys_create(zivra_ec_key *node_signature_root, zivra_cipher_key *node_storage_root,
                                        zivra_cipher_key *remote_storage_root);
zivra_root_keys *zivra_root_keys_generate(const zivra_crypto_engine *engine);
// Packed root_keys message holding the private signing key: secret, destroy with zivra_buffer_destroy_zero.
zivra_buffer *zivra_root_keys_serialize(const zivra_root_keys *keys);
zivra_root_keys *zivra_root_keys_create_from_buffer(const zivra_crypto_engine *engine, const zivra_buffer *bytes);
// The serialized root keys encrypted under key (no associated data, fresh iv).
zivra_cipher_result *zivra_root_keys_export(const zivra_root_keys *keys, const zivra_crypto_engine *engine,
                                            const zivra_cipher_key *key);
// The storage keys of the device described by dev_info.
zivra_storage_keys *zivra_root_keys_localize(const zivra_root_keys *keys, const zivra_crypto_engine *engine,
                                             const zivra_dev_info *dev_info);
zivra_root_keys *zivra_root_keys_copy(const zivra_root_keys *keys);
void zivra_root_keys_destroy(zivra_root_keys **keys);

// Takes ownership of both keys, also when it fails (a null key fails).
zivra_storage_keys *zivra_storage_keys_create(zivra_cipher_key *local, zivra_cipher_key *remote);
zivra_storage_keys *zivra_storage_keys_copy(const zivra_storage_keys *keys);
// Packed storage_keys message: secret, destroy with zivra_buffer_destroy_zero.
zivra_buffer *zivra_storage_keys_serialize(const zivra_storage_keys *keys);
zivra_storage_keys *zivra_storage_keys_create_from_buffer(const zivra_buffer *bytes);
// A filled message whose two bytes fields own copies of the serialized keys;
// release it with zivra_storage_keys_proto_free (never with __free_unpacked).
Zivra__Proto__StorageKeys *zivra_storage_keys_to_proto(const zivra_storage_keys *keys);
zivra_storage_keys *zivra_storage_keys_create_from_proto(const Zivra__Proto__StorageKeys *message);
// Wipes and frees the two byte copies and the message; null is ignored.
void zivra_storage_keys_proto_free(Zivra__Proto__StorageKeys *message);
void zivra_storage_keys_destroy(zivra_storage_keys **keys);

#ifdef __cplusplus
}
#endif
