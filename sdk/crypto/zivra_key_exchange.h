// Key exchanges: the payload key of a packet wrapped for each recipient device,
// and the key-exchange set that forms the packet header.
#pragma once

#include "zivra_cipher.h"
#include "zivra_crypto_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Defined with the identities and nodes.
typedef struct zivra_identity_chain zivra_identity_chain;
typedef struct zivra_node zivra_node;

// Item type of exchange arrays (zivra_array); node arrays use 1.
#define ZIVRA_ARRAY_ITEM_KEY_EXCHANGE 2u

// Packet versions whose key derivation is known: 2 and 3 HKDF-SHA256, 4 HKDF-SHA512.
#define ZIVRA_KEY_EXCHANGE_VERSION_MIN 2u
#define ZIVRA_KEY_EXCHANGE_VERSION_MAX 4u

// One recipient device.
typedef struct zivra_key_exchange
{
    zivra_buffer *node_identifier; // identifier of the recipient's node identity; required
    uint64_t key_id; // identifier of the recipient's ephemeral key pair that was used
    zivra_cipher_result *wrapped_key; // the wrapped data (a serialized payload key); required
} zivra_key_exchange;

// The packet header in clear.
typedef struct zivra_key_exchange_set
{
    zivra_ec_key *sender_pub; // public part of the packet's exchange key; required
    zivra_array *exchanges; // exchange array, one per recipient device in recipient order; required
} zivra_key_exchange_set;

// Takes ownership of identifier and wrapped key, also when it fails; null when either is null.
zivra_key_exchange *zivra_key_exchange_create(zivra_buffer *node_identifier, uint64_t key_id,
                                              zivra_cipher_result *wrapped_key);
zivra_key_exchange *zivra_key_exchange_copy(const zivra_key_exchange *exchange);
void zivra_key_exchange_destroy(zivra_key_exchange **exchange);

// Exchange arrays own their items: destroying the array destroys them.
zivra_array *zivra_exchange_array_new(uint32_t item_count);
// The array takes the exchange over; an exchange already in the slot is destroyed.
// On false (null array or exchange, index out of range) the caller still owns the exchange.
bool zivra_exchange_array_set_item(zivra_array *array, uint32_t index, zivra_key_exchange *exchange);
// The stored exchange itself (owned by the array), or null.
zivra_key_exchange *zivra_exchange_array_fetch_item(const zivra_array *array, uint32_t index);
zivra_array *zivra_exchange_array_copy(const zivra_array *array);
void zivra_exchange_array_destroy(zivra_array **array);

// Wraps data for the recipient node's current ephemeral key: ECDH between
// exchange_key (with private part; not taken) and that key, HKDF chosen by
// packet_version (2, 3 or 4), then exchange_cipher. salt may be null.
zivra_key_exchange *zivra_key_exchange_create_with_data(const zivra_crypto_engine *engine,
                                                        const zivra_identity_chain *sender_chain,
                                                        const zivra_node *recipient, const zivra_ec_key *exchange_key,
                                                        const zivra_buffer *data, zivra_cipher exchange_cipher,
                                                        const zivra_buffer *salt, uint32_t packet_version);
// As above with data = the serialized payload key and the exchange cipher matching its cipher.
zivra_key_exchange *zivra_key_exchange_create_with_packet_key(const zivra_crypto_engine *engine,
                                                              const zivra_identity_chain *sender_chain,
                                                              const zivra_node *recipient,
                                                              const zivra_ec_key *exchange_key,
                                                              const zivra_cipher_key *payload_key,
                                                              const zivra_buffer *salt, uint32_t packet_version);
// Unwraps an exchange on the receiving device: receiver is the own node whose
// ephemeral key pair holds the private key, sender_pub the set's sender_pub.
// The result is secret: destroy it with zivra_buffer_destroy_zero.
zivra_buffer *zivra_key_exchange_derive_data(const zivra_crypto_engine *engine,
                                             const zivra_identity_chain *sender_chain, const zivra_node *receiver,
                                             const zivra_ec_key *sender_pub, const zivra_key_exchange *exchange,
                                             const zivra_buffer *salt, uint32_t packet_version);
// As above, the unwrapped bytes parsed as a cipher key.
zivra_cipher_key *zivra_key_exchange_derive_packet_key(const zivra_crypto_engine *engine,
                                                       const zivra_identity_chain *sender_chain,
                                                       const zivra_node *receiver, const zivra_ec_key *sender_pub,
                                                       const zivra_key_exchange *exchange, const zivra_buffer *salt,
                                                       uint32_t packet_version);

// Takes ownership of both, also when it fails; null when either is null.
zivra_key_exchange_set *zivra_key_exchange_set_create(zivra_ec_key *sender_pub, zivra_array *exchanges);
// A copy of the first exchange whose node identifier equals node_identifier; null when none.
zivra_key_exchange *zivra_key_exchange_set_find(const zivra_key_exchange_set *set, const zivra_buffer *node_identifier);
zivra_key_exchange_set *zivra_key_exchange_set_copy(const zivra_key_exchange_set *set);
void zivra_key_exchange_set_destroy(zivra_key_exchange_set **set);
zivra_buffer *zivra_key_exchange_set_serialize(const zivra_key_exchange_set *set);
zivra_key_exchange_set *zivra_key_exchange_set_create_from_buffer(const zivra_crypto_engine *engine,
                                                                  const zivra_buffer *bytes);
zivra_cipher_result *zivra_key_exchange_set_encrypt(const zivra_key_exchange_set *set,
                                                    const zivra_crypto_engine *engine,
                                                    const zivra_cipher_key *header_key);
// Decrypts (authenticated ciphers only) and parses; null on any failure.
zivra_key_exchange_set *zivra_key_exchange_set_create_from_cipher(const zivra_crypto_engine *engine,
                                                                  const zivra_cipher_result *result,
                                                                  const zivra_cipher_key *header_key);

#ifdef __cplusplus
}
#endif
