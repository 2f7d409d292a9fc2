// Recipient nodes, node arrays and the local device's information.
#pragma once

#include "zivra_identity.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIVRA_NODE_ARRAY_ITEM_TYPE 1u

#define ZIVRA_NODE_STATUS_UNKNOWN 0u
#define ZIVRA_NODE_STATUS_VALID 1u
#define ZIVRA_NODE_STATUS_INVALID 2u

#define ZIVRA_DEV_INFO_DEVICE_SALT_LENGTH 64u
#define ZIVRA_DEV_INFO_ID_LENGTH 32u

typedef struct zivra_node
{
    zivra_buffer *device_id; // the device's message protocol id
    zivra_identity_chain *id_chain;
    zivra_ephemeral_keypair *ephemeral_keypair; // optional
    uint32_t status; // ZIVRA_NODE_STATUS_*
    zivra_buffer *status_cache; // binds status to the key pair it was computed for
} zivra_node;

typedef struct zivra_dev_info
{
    zivra_buffer *device_salt; // 64 random bytes, made once per device
    zivra_buffer *system_salt; // SHA-256 of the system identifier
    zivra_buffer *msg_proto_id; // first half of SHA-512(system identifier || device salt): "msgProtoID"
    zivra_buffer *srv_comm_id; // second half: "srvCommID"
} zivra_dev_info;

// Nodes. zivra_node_create takes ownership of its arguments, also when it fails.
zivra_node *zivra_node_create(zivra_buffer *device_id, zivra_identity_chain *id_chain,
                              zivra_ephemeral_keypair *ephemeral_keypair);
// Without copy the node takes ownership of keypair (also when it fails);
// with copy the caller keeps it. A null keypair leaves the node without one.
bool zivra_node_rotate_keypair(zivra_node *node, zivra_ephemeral_keypair *keypair, bool copy);
// Records the result in the node's and the chain's status and caches.
bool zivra_node_verify_signature_chain(zivra_node *node, const zivra_crypto_engine *engine);
zivra_node *zivra_node_copy(const zivra_node *node);
void zivra_node_destroy(zivra_node **node);
zivra_buffer *zivra_node_serialize(const zivra_node *node);
// References the node's bytes: it must not outlive the node. Release with zivra_node_proto_free.
Zivra__Proto__Node *zivra_node_to_proto(const zivra_node *node);
zivra_node *zivra_node_create_from_buffer(const zivra_buffer *buffer, const zivra_crypto_engine *engine);
zivra_node *zivra_node_create_from_proto(const Zivra__Proto__Node *message, const zivra_crypto_engine *engine);
void zivra_node_proto_free(Zivra__Proto__Node *message);
zivra_buffer *zivra_node_make_status_cache(const zivra_node *node, const zivra_crypto_engine *engine);
bool zivra_node_has_valid_cache(const zivra_node *node, const zivra_crypto_engine *engine);
// False (and no cache stored) when the cache cannot be made.
bool zivra_node_update_status_cache(zivra_node *node, const zivra_crypto_engine *engine);

// Node arrays never own their nodes: destroying one leaves the nodes alive.
zivra_array *zivra_node_array_new(uint32_t item_count);
bool zivra_node_array_set_item(zivra_array *array, uint32_t index, zivra_node *node);
zivra_node *zivra_node_array_fetch_item(const zivra_array *array, uint32_t index);
// The copies belong to the caller (zivra_array_destroy(&copy, true) frees them).
zivra_array *zivra_node_array_copy(const zivra_array *array);
void zivra_node_array_destroy(zivra_array **array);

// Device information. zivra_dev_info_create takes ownership of its arguments, also when it fails.
zivra_dev_info *zivra_dev_info_create(zivra_buffer *device_salt, zivra_buffer *system_salt, zivra_buffer *msg_proto_id,
                                      zivra_buffer *srv_comm_id);
zivra_dev_info *zivra_dev_info_create_new(const zivra_crypto_engine *engine, const zivra_buffer *system_identifier);
// Takes ownership of device_salt on success only; on failure it stays the caller's.
zivra_dev_info *zivra_dev_info_derive(const zivra_crypto_engine *engine, zivra_buffer *device_salt,
                                      const zivra_buffer *system_identifier);
zivra_dev_info *zivra_dev_info_copy(const zivra_dev_info *info);
void zivra_dev_info_destroy(zivra_dev_info **info);

#ifdef __cplusplus
}
#endif
