// Identities, identity chains, ephemeral key pairs and fingerprints.
#pragma once

#include "zivra_crypto_engine.h"

#include "proto/zivra.pb-c.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIVRA_IDENTITY_TYPE_ROOT 0u
#define ZIVRA_IDENTITY_TYPE_NODE 1u
// Identifiers are shorter than this.
#define ZIVRA_IDENTITY_IDENTIFIER_LIMIT 128u
#define ZIVRA_NODE_IDENTIFIER_LENGTH 32u

#define ZIVRA_CHAIN_STATUS_UNKNOWN 0u
#define ZIVRA_CHAIN_STATUS_VALID 1u
#define ZIVRA_CHAIN_STATUS_INVALID 2u

#define ZIVRA_FINGERPRINT_TYPE_SHA512 0u
#define ZIVRA_FINGERPRINT_MODE_SHORT 0u
#define ZIVRA_FINGERPRINT_MODE_LONG 1u

typedef struct zivra_identity
{
    uint32_t type; // ZIVRA_IDENTITY_TYPE_ROOT or _NODE
    zivra_buffer *identifier; // 1..127 bytes
    zivra_ec_key *signing_key; // private data only for the own identities
    zivra_ecdsa_result *signature; // node identities: the root's signature over the key's public data
} zivra_identity;

typedef struct zivra_identity_chain
{
    uint32_t status; // ZIVRA_CHAIN_STATUS_*
    zivra_identity *root;
    zivra_identity *node;
    zivra_buffer *status_cache; // binds status to the keys and signature it was computed for
} zivra_identity_chain;

typedef struct zivra_ephemeral_keypair
{
    uint64_t identifier;
    zivra_ec_key *key;
    zivra_ecdsa_result *signature; // by the owning identity, over the key's public data
} zivra_ephemeral_keypair;

typedef struct zivra_fingerprint
{
    uint32_t type; // ZIVRA_FINGERPRINT_TYPE_SHA512
    zivra_buffer *data;
} zivra_fingerprint;

// Identities. Create functions take ownership of their arguments, also when they fail.
zivra_identity *zivra_identity_create(uint32_t type, zivra_buffer *identifier, zivra_ec_key *signing_key,
                                      zivra_ecdsa_result *signature);
zivra_ecdsa_result *zivra_identity_sign(const zivra_identity *identity, const zivra_crypto_engine *engine,
                                        const zivra_buffer *data);
// identifier is copied; without one, 32 random bytes are drawn.
zivra_identity *zivra_node_identity_gen(const zivra_crypto_engine *engine, const zivra_identity *root,
                                        const zivra_buffer *identifier);
zivra_identity *zivra_identity_copy(const zivra_identity *identity);
void zivra_identity_destroy(zivra_identity **identity);
zivra_buffer *zivra_identity_serialize(const zivra_identity *identity);
zivra_identity *zivra_identity_create_from_buffer(const zivra_buffer *buffer, const zivra_crypto_engine *engine);
// The message references the identity's identifier and key bytes: it must not
// outlive the identity. Release it with zivra_identity_proto_free.
Zivra__Proto__Identity *zivra_identity_to_proto(const zivra_identity *identity);
Zivra__Proto__Identity *zivra_identity_to_private_proto(const zivra_identity *identity);
void zivra_identity_proto_free(Zivra__Proto__Identity *message);
zivra_identity *zivra_identity_create_from_proto(const Zivra__Proto__Identity *message,
                                                 const zivra_crypto_engine *engine);
zivra_fingerprint *zivra_identity_get_fingerprint(const zivra_identity *identity, zivra_crypto_engine engine);
zivra_fingerprint *zivra_identity_get_bilateral_fingerprint(const zivra_identity *own, const zivra_identity *other,
                                                            zivra_crypto_engine engine);

// Identity chains.
zivra_identity_chain *zivra_identity_chain_create(zivra_identity *root, zivra_identity *node);
zivra_identity_chain *zivra_identity_chain_copy(const zivra_identity_chain *chain);
// Records the result in the chain's status and status cache.
bool zivra_identity_chain_validate(zivra_identity_chain *chain, const zivra_crypto_engine *engine);
zivra_buffer *zivra_identity_chain_serialize(const zivra_identity_chain *chain);
// Holds both private keys: destroy with zivra_buffer_destroy_zero.
zivra_buffer *zivra_identity_chain_serialize_private(const zivra_identity_chain *chain);
// Same lifetime rule as zivra_identity_to_proto; release with zivra_identity_chain_proto_free.
Zivra__Proto__IdentityChain *zivra_identity_chain_to_proto(const zivra_identity_chain *chain);
Zivra__Proto__IdentityChain *zivra_identity_chain_to_private_proto(const zivra_identity_chain *chain);
void zivra_identity_chain_proto_free(Zivra__Proto__IdentityChain *message);
zivra_identity_chain *zivra_identity_chain_create_from_buffer(const zivra_buffer *buffer,
                                                              const zivra_crypto_engine *engine);
zivra_identity_chain *zivra_identity_chain_create_from_proto(const Zivra__Proto__IdentityChain *message,
                                                             const zivra_crypto_engine *engine);
void zivra_identity_chain_destroy(zivra_identity_chain **chain);
zivra_buffer *zivra_identity_chain_make_status_cache(const zivra_identity_chain *chain,
                                                     const zivra_crypto_engine *engine);
bool zivra_identity_chain_has_valid_cache(const zivra_identity_chain *chain, const zivra_crypto_engine *engine);
// False (and no cache stored) when the cache cannot be made.
bool zivra_identity_chain_update_status_cache(zivra_identity_chain *chain, const zivra_crypto_engine *engine);

// Ephemeral key pairs.
zivra_ephemeral_keypair *zivra_ephemeral_keypair_create(uint64_t identifier, zivra_ec_key *key,
                                                        zivra_ecdsa_result *signature);
zivra_ephemeral_keypair *zivra_ephemeral_keypair_generate_identity(const zivra_crypto_engine *engine,
                                                                   uint64_t identifier, const zivra_identity *owner);
bool zivra_ephemeral_keypair_make_public(zivra_ephemeral_keypair *keypair);
bool zivra_ephemeral_keypair_verify_owner(const zivra_ephemeral_keypair *keypair, const zivra_crypto_engine *engine,
                                          const zivra_identity *owner);
zivra_ephemeral_keypair *zivra_ephemeral_keypair_copy(const zivra_ephemeral_keypair *keypair);
void zivra_ephemeral_keypair_destroy(zivra_ephemeral_keypair **keypair);
zivra_buffer *zivra_ephemeral_keypair_serialize(const zivra_ephemeral_keypair *keypair);
// References the key's public data; release with zivra_ephemeral_keypair_proto_free.
Zivra__Proto__EphemeralKeypair *zivra_ephemeral_keypair_to_proto(const zivra_ephemeral_keypair *keypair);
zivra_ephemeral_keypair *zivra_ephemeral_keypair_create_from_buffer(const zivra_buffer *buffer,
                                                                    const zivra_crypto_engine *engine);
zivra_ephemeral_keypair *zivra_ephemeral_keypair_create_from_proto(const Zivra__Proto__EphemeralKeypair *message,
                                                                   const zivra_crypto_engine *engine);
void zivra_ephemeral_keypair_proto_free(Zivra__Proto__EphemeralKeypair *message);

// Fingerprints.
zivra_fingerprint *zivra_fingerprint_gen(const zivra_ec_key *signing_key, const zivra_buffer *identifier, uint32_t type,
                                         zivra_crypto_engine engine);
zivra_fingerprint *zivra_fingerprint_gen_bilateral(const zivra_fingerprint *first, const zivra_fingerprint *second,
                                                   uint32_t type, zivra_crypto_engine engine);
zivra_fingerprint *zivra_fingerprint_create(uint32_t type, zivra_buffer *data);
zivra_fingerprint *zivra_fingerprint_copy(const zivra_fingerprint *fingerprint);
void zivra_fingerprint_destroy(zivra_fingerprint **fingerprint);
// Text forms; mode ZIVRA_FINGERPRINT_MODE_SHORT keeps the first half of the text.
// The hex text is followed by a zero byte not counted in the length.
zivra_buffer *zivra_fingerprint_get_b32(const zivra_fingerprint *fingerprint, uint32_t mode);
zivra_buffer *zivra_fingerprint_get_hex(const zivra_fingerprint *fingerprint, uint32_t mode);

#ifdef __cplusplus
}
#endif
