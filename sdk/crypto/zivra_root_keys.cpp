#include "zivra_root_keys.h"

#include <memory>

#include "proto/zivra.pb-c.h"
#include "zivra_ec.h"
#include "zivra_node.h"
#include "zivra_openssl_p.h"
#include "zivra_schema_p.h"

namespace {

using zivra_internal::Owned;

using SecretBuffer = Owned<zivra_buffer, zivra_buffer_destroy_zero>;
using CipherKey = Owned<zivra_cipher_key, zivra_cipher_key_destroy>;
using EcKey = Owned<zivra_ec_key, zivra_ec_key_destroy>;

// Unpacked messages hold key bytes: they are wiped before the runtime frees them.
struct RootKeysMessageDeleter
{
    void operator()(Zivra__Proto__RootKeys *m) const
    {
        zivra_schema_wipe(&m->node_storage_root);
        zivra_schema_wipe(&m->remote_storage_root);
        zivra_schema_wipe(&m->node_signature_root);
        zivra__proto__root_keys__free_unpacked(m, nullptr);
    }
};
using RootKeysMessage = std::unique_ptr<Zivra__Proto__RootKeys, RootKeysMessageDeleter>;

struct StorageKeysMessageDeleter
{
    void operator()(Zivra__Proto__StorageKeys *m) const
    {
        zivra_schema_wipe(&m->local_storage);
        zivra_schema_wipe(&m->remote_storage);
        zivra__proto__storage_keys__free_unpacked(m, nullptr);
    }
};
using StorageKeysMessage = std::unique_ptr<Zivra__Proto__StorageKeys, StorageKeysMessageDeleter>;

// A proto built by zivra_storage_keys_to_proto; its two fields are our copies.
struct OwnedStorageKeysMessageDeleter
{
    void operator()(Zivra__Proto__StorageKeys *m) const { zivra_storage_keys_proto_free(m); }
};
using OwnedStorageKeysMessage = std::unique_ptr<Zivra__Proto__StorageKeys, OwnedStorageKeysMessageDeleter>;

bool rootKeysComplete(const zivra_root_keys *keys)
{
    return keys && keys->node_signature_root && keys->node_storage_root && keys->remote_storage_root;
}

bool storageKeysComplete(const zivra_storage_keys *keys)
{
    return keys && keys->local && keys->remote;
}

} // namespace

extern "C" {

zivra_root_keys *zivra_root_keys_create(zivra_ec_key *node_signature_root, zivra_cipher_key *node_storage_root,
                                        zivra_cipher_key *remote_storage_root)
{
    auto *keys = node_signature_root && node_storage_root && remote_storage_root
        ? static_cast<zivra_root_keys *>(zivra_alloc(sizeof(zivra_root_keys)))
        : nullptr;
    if (!keys) {
        zivra_ec_key_destroy(&node_signature_root);
        zivra_cipher_key_destroy(&node_storage_root);
        zivra_cipher_key_destroy(&remote_storage_root);
        return nullptr;
    }
    keys->node_signature_root = node_signature_root;
    keys->node_storage_root = node_storage_root;
    keys->remote_storage_root = remote_storage_root;
    return keys;
}

zivra_root_keys *zivra_root_keys_generate(const zivra_crypto_engine *engine)
{
    if (!engine || !engine->cipher_key_random || !engine->ec_rand_key)
        return nullptr;
    CipherKey nodeStorage(engine->cipher_key_random(engine->default_cipher));
    if (!nodeStorage)
        return nullptr;
    CipherKey remoteStorage(engine->cipher_key_random(engine->default_cipher));
    if (!remoteStorage)
        return nullptr;
    EcKey signature(engine->ec_rand_key(&engine->default_curve));
    if (!signature || !signature->private_data)
        return nullptr;
    return zivra_root_keys_create(signature.release(), nodeStorage.release(), remoteStorage.release());
}

zivra_buffer *zivra_root_keys_serialize(const zivra_root_keys *keys)
{
    if (!rootKeysComplete(keys) || !keys->node_signature_root->private_data)
        return nullptr;
    SecretBuffer nodeStorage(zivra_cipher_key_serialize(keys->node_storage_root));
    SecretBuffer remoteStorage(zivra_cipher_key_serialize(keys->remote_storage_root));
    if (!nodeStorage || !remoteStorage)
        return nullptr;
    Zivra__Proto__RootKeys message;
    zivra__proto__root_keys__init(&message);
    message.version = ZIVRA_ROOT_KEYS_VERSION;
    zivra_schema_reference(&message.node_storage_root, &message.has_node_storage_root, nodeStorage.get());
    zivra_schema_reference(&message.remote_storage_root, &message.has_remote_storage_root, remoteStorage.get());
    zivra_schema_reference(&message.node_signature_root, &message.has_node_signature_root,
                           keys->node_signature_root->private_data);
    return zivra_schema_pack(&message.base);
}

zivra_root_keys *zivra_root_keys_create_from_buffer(const zivra_crypto_engine *engine, const zivra_buffer *bytes)
{
    if (!engine || !engine->ec_key_import || !zivra_schema_can_unpack(bytes))
        return nullptr;
    RootKeysMessage message(zivra__proto__root_keys__unpack(nullptr, static_cast<size_t>(bytes->length), bytes->bytes));
    if (!message || !message->has_node_storage_root || !message->has_remote_storage_root || message->version > 1)
        return nullptr;
    CipherKey nodeStorage(zivra_cipher_key_from_protobytes(&message->node_storage_root));
    CipherKey remoteStorage(zivra_cipher_key_from_protobytes(&message->remote_storage_root));
    if (!nodeStorage || !remoteStorage || !message->has_node_signature_root)
        return nullptr;
    EcKey signature(zivra_ec_key_from_protobytes(&message->node_signature_root, engine, true));
    if (!signature || !signature->private_data)
        return nullptr;
    return zivra_root_keys_create(signature.release(), nodeStorage.release(), remoteStorage.release());
}

zivra_cipher_result *zivra_root_keys_export(const zivra_root_keys *keys, const zivra_crypto_engine *engine,
                                            const zivra_cipher_key *key)
{
    if (!keys || !engine || !engine->cipher || !key)
        return nullptr;
    SecretBuffer serialized(zivra_root_keys_serialize(keys));
    if (!serialized)
        return nullptr;
    return engine->cipher(serialized.get(), nullptr, key, nullptr);
}

zivra_storage_keys *zivra_root_keys_localize(const zivra_root_keys *keys, const zivra_crypto_engine *engine,
                                             const zivra_dev_info *dev_info)
{
    if (!rootKeysComplete(keys) || !engine || !engine->digest || !dev_info || !dev_info->system_salt)
        return nullptr;
    CipherKey remote(zivra_cipher_key_copy(keys->remote_storage_root));
    if (!remote)
        return nullptr;
    // The local key is bound to the device by its system salt; the remote key is shared.
    zivra_buffer *localBytes = engine->digest(keys->node_storage_root->key_data, dev_info->system_salt, DIGEST_SHA_256);
    CipherKey local(zivra_cipher_key_create(keys->node_storage_root->cipher, localBytes));
    if (!local)
        return nullptr;
    return zivra_storage_keys_create(local.release(), remote.release());
}

zivra_root_keys *zivra_root_keys_copy(const zivra_root_keys *keys)
{
    if (!rootKeysComplete(keys))
        return nullptr;
    EcKey signature(zivra_ec_key_copy(keys->node_signature_root));
    CipherKey nodeStorage(zivra_cipher_key_copy(keys->node_storage_root));
    CipherKey remoteStorage(zivra_cipher_key_copy(keys->remote_storage_root));
    if (!signature || !nodeStorage || !remoteStorage)
        return nullptr;
    return zivra_root_keys_create(signature.release(), nodeStorage.release(), remoteStorage.release());
}

void zivra_root_keys_destroy(zivra_root_keys **keys)
{
    if (!keys || !*keys)
        return;
    zivra_ec_key_destroy(&(*keys)->node_signature_root);
    zivra_cipher_key_destroy(&(*keys)->node_storage_root);
    zivra_cipher_key_destroy(&(*keys)->remote_storage_root);
    zivra_free(*keys);
    *keys = nullptr;
}

zivra_storage_keys *zivra_storage_keys_create(zivra_cipher_key *local, zivra_cipher_key *remote)
{
    auto *keys = local && remote ? static_cast<zivra_storage_keys *>(zivra_alloc(sizeof(zivra_storage_keys))) : nullptr;
    if (!keys) {
        zivra_cipher_key_destroy(&local);
        zivra_cipher_key_destroy(&remote);
        return nullptr;
    }
    keys->local = local;
    keys->remote = remote;
    return keys;
}

zivra_storage_keys *zivra_storage_keys_copy(const zivra_storage_keys *keys)
{
    if (!storageKeysComplete(keys))
        return nullptr;
    CipherKey local(zivra_cipher_key_copy(keys->local));
    CipherKey remote(zivra_cipher_key_copy(keys->remote));
    if (!local || !remote)
        return nullptr;
    return zivra_storage_keys_create(local.release(), remote.release());
}

zivra_buffer *zivra_storage_keys_serialize(const zivra_storage_keys *keys)
{
    OwnedStorageKeysMessage message(zivra_storage_keys_to_proto(keys));
    if (!message)
        return nullptr;
    return zivra_schema_pack(&message->base);
}

zivra_storage_keys *zivra_storage_keys_create_from_buffer(const zivra_buffer *bytes)
{
    if (!zivra_schema_can_unpack(bytes))
        return nullptr;
    StorageKeysMessage message(
        zivra__proto__storage_keys__unpack(nullptr, static_cast<size_t>(bytes->length), bytes->bytes));
    return message ? zivra_storage_keys_create_from_proto(message.get()) : nullptr;
}

Zivra__Proto__StorageKeys *zivra_storage_keys_to_proto(const zivra_storage_keys *keys)
{
    if (!storageKeysComplete(keys))
        return nullptr;
    auto *message = static_cast<Zivra__Proto__StorageKeys *>(zivra_alloc_zero(sizeof(Zivra__Proto__StorageKeys)));
    if (!message)
        return nullptr;
    zivra__proto__storage_keys__init(message);
    OwnedStorageKeysMessage guard(message);
    message->version = ZIVRA_STORAGE_KEYS_VERSION;
    if (!zivra_cipher_key_to_protobytes(&message->local_storage, keys->local))
        return nullptr;
    message->has_local_storage = 1;
    if (!zivra_cipher_key_to_protobytes(&message->remote_storage, keys->remote))
        return nullptr;
    message->has_remote_storage = 1;
    return guard.release();
}

zivra_storage_keys *zivra_storage_keys_create_from_proto(const Zivra__Proto__StorageKeys *message)
{
    if (!message || !message->has_local_storage || !message->has_remote_storage
        || message->version != ZIVRA_STORAGE_KEYS_VERSION)
        return nullptr;
    CipherKey local(zivra_cipher_key_from_protobytes(&message->local_storage));
    CipherKey remote(zivra_cipher_key_from_protobytes(&message->remote_storage));
    if (!local || !remote)
        return nullptr;
    return zivra_storage_keys_create(local.release(), remote.release());
}

void zivra_storage_keys_proto_free(Zivra__Proto__StorageKeys *message)
{
    if (!message)
        return;
    zivra_schema_wipe(&message->local_storage);
    zivra_schema_wipe(&message->remote_storage);
    zivra_free(message->local_storage.data);
    zivra_free(message->remote_storage.data);
    zivra_free(message);
}

void zivra_storage_keys_destroy(zivra_storage_keys **keys)
{
    if (!keys || !*keys)
        return;
    zivra_cipher_key_destroy(&(*keys)->local);
    zivra_cipher_key_destroy(&(*keys)->remote);
    zivra_free(*keys);
    *keys = nullptr;
}

} // extern "C"
