#include "zivra_node.h"

#include "zivra_ec.h"
#include "zivra_schema_p.h"

#include <initializer_list>

namespace {

void *copyNodeItem(const void *item)
{
    return zivra_node_copy(static_cast<const zivra_node *>(item));
}

void destroyNodeItem(void **item)
{
    if (!item)
        return;
    auto *node = static_cast<zivra_node *>(*item);
    zivra_node_destroy(&node);
    *item = nullptr;
}

} // namespace

zivra_node *zivra_node_create(zivra_buffer *device_id, zivra_identity_chain *id_chain,
                              zivra_ephemeral_keypair *ephemeral_keypair)
{
    zivra_node *node = nullptr;
    if (device_id && id_chain)
        node = static_cast<zivra_node *>(zivra_alloc_zero(sizeof(zivra_node)));
    if (!node) {
        zivra_buffer_destroy(&device_id);
        zivra_identity_chain_destroy(&id_chain);
        zivra_ephemeral_keypair_destroy(&ephemeral_keypair);
        return nullptr;
    }
    node->device_id = device_id;
    node->id_chain = id_chain;
    node->ephemeral_keypair = ephemeral_keypair;
    node->status = ZIVRA_NODE_STATUS_UNKNOWN;
    return node;
}

bool zivra_node_rotate_keypair(zivra_node *node, zivra_ephemeral_keypair *keypair, bool copy)
{
    if (!node) {
        if (!copy)
            zivra_ephemeral_keypair_destroy(&keypair);
        return false;
    }
    // Copied before the current pair goes, in case the caller handed in the node's own pair.
    zivra_ephemeral_keypair *next = keypair && copy ? zivra_ephemeral_keypair_copy(keypair) : keypair;
    if (copy || node->ephemeral_keypair != keypair)
        zivra_ephemeral_keypair_destroy(&node->ephemeral_keypair);
    node->ephemeral_keypair = next;
    node->status = ZIVRA_NODE_STATUS_UNKNOWN;
    return !keypair || next != nullptr;
}

bool zivra_node_verify_signature_chain(zivra_node *node, const zivra_crypto_engine *engine)
{
    if (!node || !engine)
        return false;
    if (zivra_node_has_valid_cache(node, engine))
        return node->status == ZIVRA_NODE_STATUS_VALID;
    if (!zivra_identity_chain_validate(node->id_chain, engine)) {
        node->status = ZIVRA_NODE_STATUS_INVALID;
        zivra_node_update_status_cache(node, engine);
        return false;
    }
    const bool owned = zivra_ephemeral_keypair_verify_owner(node->ephemeral_keypair, engine, node->id_chain->node);
    node->status = owned ? ZIVRA_NODE_STATUS_VALID : ZIVRA_NODE_STATUS_INVALID;
    zivra_node_update_status_cache(node, engine);
    return node->status == ZIVRA_NODE_STATUS_VALID && node->id_chain->status == ZIVRA_CHAIN_STATUS_VALID;
}

zivra_node *zivra_node_copy(const zivra_node *node)
{
    if (!node || !node->device_id || !node->id_chain)
        return nullptr;
    zivra_buffer *deviceId = zivra_buffer_copy(node->device_id);
    zivra_identity_chain *chain = zivra_identity_chain_copy(node->id_chain);
    zivra_ephemeral_keypair *keypair = nullptr;
    zivra_buffer *cache = nullptr;
    if ((node->ephemeral_keypair && !(keypair = zivra_ephemeral_keypair_copy(node->ephemeral_keypair)))
        || (node->status_cache && !(cache = zivra_buffer_copy(node->status_cache)))) {
        zivra_buffer_destroy(&deviceId);
        zivra_identity_chain_destroy(&chain);
        zivra_ephemeral_keypair_destroy(&keypair);
        return nullptr;
    }
    zivra_node *copy = zivra_node_create(deviceId, chain, keypair);
    if (!copy) {
        zivra_buffer_destroy(&cache);
        return nullptr;
    }
    copy->status = node->status;
    copy->status_cache = cache;
    return copy;
}

void zivra_node_destroy(zivra_node **node)
{
    if (!node || !*node)
        return;
    zivra_buffer_destroy(&(*node)->device_id);
    zivra_identity_chain_destroy(&(*node)->id_chain);
    zivra_ephemeral_keypair_destroy(&(*node)->ephemeral_keypair);
    zivra_buffer_destroy(&(*node)->status_cache);
    zivra_free(*node);
    *node = nullptr;
}

zivra_buffer *zivra_node_serialize(const zivra_node *node)
{
    Zivra__Proto__Node *message = zivra_node_to_proto(node);
    if (!message)
        return nullptr;
    zivra_buffer *out = zivra_schema_pack(&message->base);
    zivra_node_proto_free(message);
    return out;
}

Zivra__Proto__Node *zivra_node_to_proto(const zivra_node *node)
{
    if (!node || !node->device_id || !node->id_chain)
        return nullptr;
    auto *message = static_cast<Zivra__Proto__Node *>(zivra_alloc(sizeof(Zivra__Proto__Node)));
    if (!message)
        return nullptr;
    zivra__proto__node__init(message);
    zivra_schema_reference(&message->devid, &message->has_devid, node->device_id);
    message->id_chain = zivra_identity_chain_to_proto(node->id_chain);
    bool ok = message->id_chain != nullptr;
    if (ok && node->ephemeral_keypair) {
        message->ephemeral_keypair = zivra_ephemeral_keypair_to_proto(node->ephemeral_keypair);
        ok = message->ephemeral_keypair != nullptr;
    }
    if (!ok) {
        zivra_node_proto_free(message);
        return nullptr;
    }
    return message;
}

zivra_node *zivra_node_create_from_buffer(const zivra_buffer *buffer, const zivra_crypto_engine *engine)
{
    if (!zivra_schema_can_unpack(buffer) || !engine)
        return nullptr;
    Zivra__Proto__Node *message =
        zivra__proto__node__unpack(nullptr, static_cast<size_t>(buffer->length), buffer->bytes);
    if (!message)
        return nullptr;
    zivra_node *node = zivra_node_create_from_proto(message, engine);
    // A node's chain is public, but a sender may put private key bytes in it anyway.
    if (message->id_chain) {
        for (Zivra__Proto__Identity *identity : { message->id_chain->root, message->id_chain->node }) {
            if (identity && identity->has_is_private && identity->is_private)
                zivra_schema_wipe(&identity->sig_key);
        }
    }
    zivra__proto__node__free_unpacked(message, nullptr);
    return node;
}

zivra_node *zivra_node_create_from_proto(const Zivra__Proto__Node *message, const zivra_crypto_engine *engine)
{
    if (!message || !engine || !message->has_devid || !message->id_chain)
        return nullptr;
    zivra_identity_chain *chain = zivra_identity_chain_create_from_proto(message->id_chain, engine);
    if (!chain)
        return nullptr;
    zivra_ephemeral_keypair *keypair = nullptr;
    if (message->ephemeral_keypair
        && !(keypair = zivra_ephemeral_keypair_create_from_proto(message->ephemeral_keypair, engine))) {
        zivra_identity_chain_destroy(&chain);
        return nullptr;
    }
    return zivra_node_create(zivra_buffer_from_protobytes(&message->devid), chain, keypair);
}

void zivra_node_proto_free(Zivra__Proto__Node *message)
{
    if (!message)
        return;
    zivra_identity_chain_proto_free(message->id_chain);
    zivra_ephemeral_keypair_proto_free(message->ephemeral_keypair);
    zivra_free(message);
}

zivra_buffer *zivra_node_make_status_cache(const zivra_node *node, const zivra_crypto_engine *engine)
{
    if (!node || !engine || !engine->digest || !node->id_chain || !node->id_chain->status_cache
        || !node->ephemeral_keypair || !node->ephemeral_keypair->key || !node->ephemeral_keypair->signature)
        return nullptr;
    const uint8_t statusByte = static_cast<uint8_t>(node->status);
    zivra_buffer status = { 1, const_cast<uint8_t *>(&statusByte) };
    const zivra_buffer *parts[] = { node->ephemeral_keypair->key->public_data,
                                    node->ephemeral_keypair->signature->signature, &status };
    zivra_buffer *joined = zivra_buffer_concat_multi(parts, 3);
    if (!joined)
        return nullptr;
    zivra_buffer *digest = engine->digest(joined, nullptr, DIGEST_SHA_512);
    zivra_buffer_destroy(&joined);
    return digest;
}

bool zivra_node_has_valid_cache(const zivra_node *node, const zivra_crypto_engine *engine)
{
    if (!node || !node->status_cache || !zivra_identity_chain_has_valid_cache(node->id_chain, engine))
        return false;
    zivra_buffer *fresh = zivra_node_make_status_cache(node, engine);
    const bool valid = zivra_buffer_is_equal(node->status_cache, fresh, nullptr);
    zivra_buffer_destroy(&fresh);
    return valid;
}

bool zivra_node_update_status_cache(zivra_node *node, const zivra_crypto_engine *engine)
{
    if (!node)
        return false;
    zivra_buffer_destroy(&node->status_cache);
    node->status_cache = zivra_node_make_status_cache(node, engine);
    return node->status_cache != nullptr;
}

zivra_array *zivra_node_array_new(uint32_t item_count)
{
    return zivra_array_new(item_count, ZIVRA_NODE_ARRAY_ITEM_TYPE, copyNodeItem, destroyNodeItem);
}

bool zivra_node_array_set_item(zivra_array *array, uint32_t index, zivra_node *node)
{
    return zivra_array_set_item(array, index, node, false);
}

zivra_node *zivra_node_array_fetch_item(const zivra_array *array, uint32_t index)
{
    return static_cast<zivra_node *>(zivra_array_fetch_item(array, index, false));
}

zivra_array *zivra_node_array_copy(const zivra_array *array)
{
    return zivra_array_copy(array, true);
}

void zivra_node_array_destroy(zivra_array **array)
{
    zivra_array_destroy(array, false);
}

zivra_dev_info *zivra_dev_info_create(zivra_buffer *device_salt, zivra_buffer *system_salt, zivra_buffer *msg_proto_id,
                                      zivra_buffer *srv_comm_id)
{
    zivra_dev_info *info = nullptr;
    if (device_salt && msg_proto_id && srv_comm_id)
        info = static_cast<zivra_dev_info *>(zivra_alloc_zero(sizeof(zivra_dev_info)));
    if (!info) {
        zivra_buffer_destroy_zero(&device_salt);
        zivra_buffer_destroy_zero(&system_salt);
        zivra_buffer_destroy_zero(&msg_proto_id);
        zivra_buffer_destroy_zero(&srv_comm_id);
        return nullptr;
    }
    info->device_salt = device_salt;
    info->system_salt = system_salt;
    info->msg_proto_id = msg_proto_id;
    info->srv_comm_id = srv_comm_id;
    return info;
}

zivra_dev_info *zivra_dev_info_create_new(const zivra_crypto_engine *engine, const zivra_buffer *system_identifier)
{
    if (!engine || !engine->crypto_random || !system_identifier)
        return nullptr;
    zivra_buffer *deviceSalt = engine->crypto_random(ZIVRA_DEV_INFO_DEVICE_SALT_LENGTH);
    if (!deviceSalt)
        return nullptr;
    zivra_dev_info *info = zivra_dev_info_derive(engine, deviceSalt, system_identifier);
    if (!info)
        zivra_buffer_destroy_zero(&deviceSalt);
    return info;
}

zivra_dev_info *zivra_dev_info_derive(const zivra_crypto_engine *engine, zivra_buffer *device_salt,
                                      const zivra_buffer *system_identifier)
{
    if (!engine || !engine->digest || !device_salt || !system_identifier)
        return nullptr;
    zivra_buffer *systemSalt = engine->digest(system_identifier, nullptr, DIGEST_SHA_256);
    zivra_buffer *joined = engine->digest(system_identifier, device_salt, DIGEST_SHA_512);
    zivra_buffer *msgProtoId = nullptr;
    zivra_buffer *srvCommId = nullptr;
    if (joined && joined->length == 2 * ZIVRA_DEV_INFO_ID_LENGTH) {
        msgProtoId = zivra_buffer_copy_section(joined, 0, ZIVRA_DEV_INFO_ID_LENGTH);
        srvCommId = zivra_buffer_copy_section(joined, ZIVRA_DEV_INFO_ID_LENGTH, ZIVRA_DEV_INFO_ID_LENGTH);
    }
    zivra_buffer_destroy_zero(&joined);
    if (!systemSalt || !msgProtoId || !srvCommId) {
        zivra_buffer_destroy_zero(&systemSalt);
        zivra_buffer_destroy_zero(&msgProtoId);
        zivra_buffer_destroy_zero(&srvCommId);
        return nullptr;
    }
    zivra_dev_info *info = static_cast<zivra_dev_info *>(zivra_alloc_zero(sizeof(zivra_dev_info)));
    if (!info) {
        zivra_buffer_destroy_zero(&systemSalt);
        zivra_buffer_destroy_zero(&msgProtoId);
        zivra_buffer_destroy_zero(&srvCommId);
        return nullptr;
    }
    info->device_salt = device_salt;
    info->system_salt = systemSalt;
    info->msg_proto_id = msgProtoId;
    info->srv_comm_id = srvCommId;
    return info;
}

zivra_dev_info *zivra_dev_info_copy(const zivra_dev_info *info)
{
    if (!info || !info->device_salt || !info->system_salt || !info->msg_proto_id || !info->srv_comm_id)
        return nullptr;
    zivra_buffer *deviceSalt = zivra_buffer_copy(info->device_salt);
    zivra_buffer *systemSalt = zivra_buffer_copy(info->system_salt);
    zivra_buffer *msgProtoId = zivra_buffer_copy(info->msg_proto_id);
    zivra_buffer *srvCommId = zivra_buffer_copy(info->srv_comm_id);
    if (!deviceSalt || !systemSalt || !msgProtoId || !srvCommId) {
        zivra_buffer_destroy_zero(&deviceSalt);
        zivra_buffer_destroy_zero(&systemSalt);
        zivra_buffer_destroy_zero(&msgProtoId);
        zivra_buffer_destroy_zero(&srvCommId);
        return nullptr;
    }
    return zivra_dev_info_create(deviceSalt, systemSalt, msgProtoId, srvCommId);
}

void zivra_dev_info_destroy(zivra_dev_info **info)
{
    if (!info || !*info)
        return;
    zivra_buffer_destroy_zero(&(*info)->device_salt);
    zivra_buffer_destroy_zero(&(*info)->system_salt);
    zivra_buffer_destroy_zero(&(*info)->msg_proto_id);
    zivra_buffer_destroy_zero(&(*info)->srv_comm_id);
    zivra_free(*info);
    *info = nullptr;
}
