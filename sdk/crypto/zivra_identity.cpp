#include "zivra_identity.h"

#include "zivra_ec.h"
#include "zivra_schema_p.h"
#include "zivra_text.h"

namespace {

bool hasDigest(const zivra_crypto_engine *engine)
{
    return engine && engine->digest;
}

// The message's own copy of the serialized signature, released by the proto free functions.
bool setSignatureField(ProtobufCBinaryData *field, protobuf_c_boolean *has, const zivra_ecdsa_result *signature)
{
    zivra_buffer *serialized = zivra_ecdsa_result_serialize(signature);
    const bool ok = zivra_buffer_to_protobytes(field, serialized);
    zivra_buffer_destroy(&serialized);
    if (ok)
        *has = 1;
    return ok;
}

void freeField(ProtobufCBinaryData *field)
{
    zivra_free(field->data);
    field->data = nullptr;
    field->len = 0;
}

Zivra__Proto__Identity *identityToProto(const zivra_identity *identity, bool withPrivate)
{
    if (!identity || !identity->identifier || !identity->signing_key)
        return nullptr;
    const zivra_buffer *keyData =
        withPrivate ? identity->signing_key->private_data : identity->signing_key->public_data;
    if (!keyData)
        return nullptr;
    auto *message = static_cast<Zivra__Proto__Identity *>(zivra_alloc(sizeof(Zivra__Proto__Identity)));
    if (!message)
        return nullptr;
    zivra__proto__identity__init(message);
    zivra_schema_reference(&message->identifier, &message->has_identifier, identity->identifier);
    zivra_schema_reference(&message->sig_key, &message->has_sig_key, keyData);
    message->has_type = 1;
    message->type = identity->type == ZIVRA_IDENTITY_TYPE_NODE ? ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_NODE
                                                               : ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_ROOT;
    message->has_is_private = 1;
    message->is_private = withPrivate ? 1 : 0;
    // A root is its own authority: its signature never travels.
    if (identity->type == ZIVRA_IDENTITY_TYPE_NODE && identity->signature
        && !setSignatureField(&message->signature, &message->has_signature, identity->signature)) {
        zivra_free(message);
        return nullptr;
    }
    return message;
}

Zivra__Proto__IdentityChain *chainToProto(const zivra_identity_chain *chain, bool withPrivate)
{
    if (!chain || !chain->root || !chain->node)
        return nullptr;
    auto *message = static_cast<Zivra__Proto__IdentityChain *>(zivra_alloc(sizeof(Zivra__Proto__IdentityChain)));
    if (!message)
        return nullptr;
    zivra__proto__identity_chain__init(message);
    message->root = identityToProto(chain->root, withPrivate);
    message->node = identityToProto(chain->node, withPrivate);
    if (!message->root || !message->node) {
        zivra_identity_chain_proto_free(message);
        return nullptr;
    }
    return message;
}

// Private key bytes of an unpacked identity are wiped before the runtime frees them.
void wipePrivateIdentity(Zivra__Proto__Identity *message)
{
    if (message && message->has_is_private && message->is_private)
        zivra_schema_wipe(&message->sig_key);
}

} // namespace

zivra_identity *zivra_identity_create(uint32_t type, zivra_buffer *identifier, zivra_ec_key *signing_key,
                                      zivra_ecdsa_result *signature)
{
    zivra_identity *identity = nullptr;
    if (identifier && signing_key && identifier->length < ZIVRA_IDENTITY_IDENTIFIER_LIMIT)
        identity = static_cast<zivra_identity *>(zivra_alloc_zero(sizeof(zivra_identity)));
    if (!identity) {
        zivra_buffer_destroy(&identifier);
        zivra_ec_key_destroy(&signing_key);
        zivra_ecdsa_result_destroy(&signature);
        return nullptr;
    }
    identity->type = type;
    identity->identifier = identifier;
    identity->signing_key = signing_key;
    identity->signature = signature;
    return identity;
}

zivra_ecdsa_result *zivra_identity_sign(const zivra_identity *identity, const zivra_crypto_engine *engine,
                                        const zivra_buffer *data)
{
    if (!identity || !identity->signing_key || !identity->signing_key->private_data || !engine || !engine->ec_sign
        || !data)
        return nullptr;
    return engine->ec_sign(identity->signing_key, data, DIGEST_SHA_512);
}

zivra_identity *zivra_node_identity_gen(const zivra_crypto_engine *engine, const zivra_identity *root,
                                        const zivra_buffer *identifier)
{
    if (!engine || !engine->ec_rand_key || !engine->crypto_random || !root || root->type != ZIVRA_IDENTITY_TYPE_ROOT
        || !root->signing_key || !root->signing_key->private_data)
        return nullptr;
    if (identifier && identifier->length >= ZIVRA_IDENTITY_IDENTIFIER_LIMIT)
        return nullptr;
    zivra_ec_key *key = engine->ec_rand_key(&engine->default_curve);
    if (!key)
        return nullptr;
    zivra_ecdsa_result *signature = zivra_identity_sign(root, engine, key->public_data);
    if (!signature) {
        zivra_ec_key_destroy(&key);
        return nullptr;
    }
    zivra_buffer *nodeIdentifier =
        identifier ? zivra_buffer_copy(identifier) : engine->crypto_random(ZIVRA_NODE_IDENTIFIER_LENGTH);
    return zivra_identity_create(ZIVRA_IDENTITY_TYPE_NODE, nodeIdentifier, key, signature);
}

zivra_identity *zivra_identity_copy(const zivra_identity *identity)
{
    if (!identity || !identity->identifier || !identity->signing_key)
        return nullptr;
    zivra_buffer *identifier = zivra_buffer_copy(identity->identifier);
    zivra_ec_key *key = zivra_ec_key_copy(identity->signing_key);
    zivra_ecdsa_result *signature = nullptr;
    if (identity->signature) {
        signature = zivra_ecdsa_result_copy(identity->signature);
        if (!signature) {
            zivra_buffer_destroy(&identifier);
            zivra_ec_key_destroy(&key);
            return nullptr;
        }
    }
    return zivra_identity_create(identity->type, identifier, key, signature);
}

void zivra_identity_destroy(zivra_identity **identity)
{
    if (!identity || !*identity)
        return;
    zivra_buffer_destroy(&(*identity)->identifier);
    zivra_ec_key_destroy(&(*identity)->signing_key);
    zivra_ecdsa_result_destroy(&(*identity)->signature);
    zivra_free(*identity);
    *identity = nullptr;
}

zivra_buffer *zivra_identity_serialize(const zivra_identity *identity)
{
    Zivra__Proto__Identity *message = zivra_identity_to_proto(identity);
    if (!message)
        return nullptr;
    zivra_buffer *out = zivra_schema_pack(&message->base);
    zivra_identity_proto_free(message);
    return out;
}

zivra_identity *zivra_identity_create_from_buffer(const zivra_buffer *buffer, const zivra_crypto_engine *engine)
{
    if (!zivra_schema_can_unpack(buffer) || !engine)
        return nullptr;
    Zivra__Proto__Identity *message =
        zivra__proto__identity__unpack(nullptr, static_cast<size_t>(buffer->length), buffer->bytes);
    if (!message)
        return nullptr;
    zivra_identity *identity = zivra_identity_create_from_proto(message, engine);
    wipePrivateIdentity(message);
    zivra__proto__identity__free_unpacked(message, nullptr);
    return identity;
}

Zivra__Proto__Identity *zivra_identity_to_proto(const zivra_identity *identity)
{
    return identityToProto(identity, false);
}

Zivra__Proto__Identity *zivra_identity_to_private_proto(const zivra_identity *identity)
{
    return identityToProto(identity, true);
}

void zivra_identity_proto_free(Zivra__Proto__Identity *message)
{
    if (!message)
        return;
    freeField(&message->signature);
    zivra_free(message);
}

zivra_identity *zivra_identity_create_from_proto(const Zivra__Proto__Identity *message,
                                                 const zivra_crypto_engine *engine)
{
    if (!message || !engine || !engine->ec_key_import || !message->has_identifier || !message->has_sig_key
        || !message->has_type)
        return nullptr;
    const bool isPrivate = message->has_is_private && message->is_private;
    zivra_buffer *keyData = zivra_buffer_from_protobytes(&message->sig_key);
    if (!keyData)
        return nullptr;
    zivra_ec_key *key = engine->ec_key_import(keyData, isPrivate);
    zivra_buffer_destroy_zero(&keyData);
    if (!key)
        return nullptr;
    zivra_ecdsa_result *signature = nullptr;
    if (message->has_signature) {
        signature = zivra_ecdsa_result_from_protobytes(&message->signature);
        if (!signature) {
            zivra_ec_key_destroy(&key);
            return nullptr;
        }
    }
    const uint32_t type = message->type == ZIVRA__PROTO__IDENTITY__TYPE__IDENTITY_TYPE_NODE ? ZIVRA_IDENTITY_TYPE_NODE
                                                                                            : ZIVRA_IDENTITY_TYPE_ROOT;
    return zivra_identity_create(type, zivra_buffer_from_protobytes(&message->identifier), key, signature);
}

zivra_fingerprint *zivra_identity_get_fingerprint(const zivra_identity *identity, zivra_crypto_engine engine)
{
    if (!identity)
        return nullptr;
    return zivra_fingerprint_gen(identity->signing_key, identity->identifier, ZIVRA_FINGERPRINT_TYPE_SHA512, engine);
}

zivra_fingerprint *zivra_identity_get_bilateral_fingerprint(const zivra_identity *own, const zivra_identity *other,
                                                            zivra_crypto_engine engine)
{
    zivra_fingerprint *ownPrint = zivra_identity_get_fingerprint(own, engine);
    zivra_fingerprint *otherPrint = zivra_identity_get_fingerprint(other, engine);
    zivra_fingerprint *result =
        zivra_fingerprint_gen_bilateral(ownPrint, otherPrint, ZIVRA_FINGERPRINT_TYPE_SHA512, engine);
    zivra_fingerprint_destroy(&ownPrint);
    zivra_fingerprint_destroy(&otherPrint);
    return result;
}

zivra_identity_chain *zivra_identity_chain_create(zivra_identity *root, zivra_identity *node)
{
    zivra_identity_chain *chain = nullptr;
    if (root && node)
        chain = static_cast<zivra_identity_chain *>(zivra_alloc_zero(sizeof(zivra_identity_chain)));
    if (!chain) {
        zivra_identity_destroy(&root);
        zivra_identity_destroy(&node);
        return nullptr;
    }
    chain->status = ZIVRA_CHAIN_STATUS_UNKNOWN;
    chain->root = root;
    chain->node = node;
    return chain;
}

zivra_identity_chain *zivra_identity_chain_copy(const zivra_identity_chain *chain)
{
    if (!chain)
        return nullptr;
    zivra_identity *root = zivra_identity_copy(chain->root);
    zivra_identity *node = zivra_identity_copy(chain->node);
    zivra_buffer *cache = nullptr;
    if (chain->status_cache && !(cache = zivra_buffer_copy(chain->status_cache))) {
        zivra_identity_destroy(&root);
        zivra_identity_destroy(&node);
        return nullptr;
    }
    zivra_identity_chain *copy = zivra_identity_chain_create(root, node);
    if (!copy) {
        zivra_buffer_destroy(&cache);
        return nullptr;
    }
    copy->status = chain->status;
    copy->status_cache = cache;
    return copy;
}

bool zivra_identity_chain_validate(zivra_identity_chain *chain, const zivra_crypto_engine *engine)
{
    if (!chain || !engine)
        return false;
    if (zivra_identity_chain_has_valid_cache(chain, engine))
        return chain->status == ZIVRA_CHAIN_STATUS_VALID;
    const bool valid = engine->ec_verify && chain->root && chain->node && chain->root->signing_key
        && chain->node->signing_key && chain->node->signature
        && engine->ec_verify(chain->node->signature, chain->root->signing_key, chain->node->signing_key->public_data);
    chain->status = valid ? ZIVRA_CHAIN_STATUS_VALID : ZIVRA_CHAIN_STATUS_INVALID;
    zivra_identity_chain_update_status_cache(chain, engine);
    return valid;
}

zivra_buffer *zivra_identity_chain_serialize(const zivra_identity_chain *chain)
{
    Zivra__Proto__IdentityChain *message = zivra_identity_chain_to_proto(chain);
    if (!message)
        return nullptr;
    zivra_buffer *out = zivra_schema_pack(&message->base);
    zivra_identity_chain_proto_free(message);
    return out;
}

zivra_buffer *zivra_identity_chain_serialize_private(const zivra_identity_chain *chain)
{
    Zivra__Proto__IdentityChain *message = zivra_identity_chain_to_private_proto(chain);
    if (!message)
        return nullptr;
    zivra_buffer *out = zivra_schema_pack(&message->base);
    zivra_identity_chain_proto_free(message);
    return out;
}

Zivra__Proto__IdentityChain *zivra_identity_chain_to_proto(const zivra_identity_chain *chain)
{
    return chainToProto(chain, false);
}

Zivra__Proto__IdentityChain *zivra_identity_chain_to_private_proto(const zivra_identity_chain *chain)
{
    return chainToProto(chain, true);
}

void zivra_identity_chain_proto_free(Zivra__Proto__IdentityChain *message)
{
    if (!message)
        return;
    zivra_identity_proto_free(message->root);
    zivra_identity_proto_free(message->node);
    zivra_free(message);
}

zivra_identity_chain *zivra_identity_chain_create_from_buffer(const zivra_buffer *buffer,
                                                              const zivra_crypto_engine *engine)
{
    if (!zivra_schema_can_unpack(buffer) || !engine)
        return nullptr;
    Zivra__Proto__IdentityChain *message =
        zivra__proto__identity_chain__unpack(nullptr, static_cast<size_t>(buffer->length), buffer->bytes);
    if (!message)
        return nullptr;
    zivra_identity_chain *chain = zivra_identity_chain_create_from_proto(message, engine);
    wipePrivateIdentity(message->root);
    wipePrivateIdentity(message->node);
    zivra__proto__identity_chain__free_unpacked(message, nullptr);
    return chain;
}

zivra_identity_chain *zivra_identity_chain_create_from_proto(const Zivra__Proto__IdentityChain *message,
                                                             const zivra_crypto_engine *engine)
{
    if (!message || !message->root || !message->node || !engine)
        return nullptr;
    zivra_identity *root = zivra_identity_create_from_proto(message->root, engine);
    if (!root)
        return nullptr;
    zivra_identity *node = zivra_identity_create_from_proto(message->node, engine);
    if (!node) {
        zivra_identity_destroy(&root);
        return nullptr;
    }
    return zivra_identity_chain_create(root, node);
}

void zivra_identity_chain_destroy(zivra_identity_chain **chain)
{
    if (!chain || !*chain)
        return;
    zivra_identity_destroy(&(*chain)->node);
    zivra_identity_destroy(&(*chain)->root);
    zivra_buffer_destroy(&(*chain)->status_cache);
    zivra_free(*chain);
    *chain = nullptr;
}

zivra_buffer *zivra_identity_chain_make_status_cache(const zivra_identity_chain *chain,
                                                     const zivra_crypto_engine *engine)
{
    if (!chain || !hasDigest(engine) || !chain->root || !chain->node || !chain->root->signing_key
        || !chain->node->signing_key || !chain->node->signature)
        return nullptr;
    const uint8_t statusByte = static_cast<uint8_t>(chain->status);
    zivra_buffer status = { 1, const_cast<uint8_t *>(&statusByte) };
    const zivra_buffer *parts[] = { chain->root->signing_key->public_data, chain->node->signature->signature,
                                    chain->node->signing_key->public_data, &status };
    zivra_buffer *joined = zivra_buffer_concat_multi(parts, 4);
    if (!joined)
        return nullptr;
    zivra_buffer *digest = engine->digest(joined, nullptr, DIGEST_SHA_512);
    zivra_buffer_destroy(&joined);
    return digest;
}

bool zivra_identity_chain_has_valid_cache(const zivra_identity_chain *chain, const zivra_crypto_engine *engine)
{
    if (!chain || !chain->status_cache)
        return false;
    zivra_buffer *fresh = zivra_identity_chain_make_status_cache(chain, engine);
    const bool valid = zivra_buffer_is_equal(chain->status_cache, fresh, nullptr);
    zivra_buffer_destroy(&fresh);
    return valid;
}

bool zivra_identity_chain_update_status_cache(zivra_identity_chain *chain, const zivra_crypto_engine *engine)
{
    if (!chain)
        return false;
    zivra_buffer_destroy(&chain->status_cache);
    chain->status_cache = zivra_identity_chain_make_status_cache(chain, engine);
    return chain->status_cache != nullptr;
}

zivra_ephemeral_keypair *zivra_ephemeral_keypair_create(uint64_t identifier, zivra_ec_key *key,
                                                        zivra_ecdsa_result *signature)
{
    zivra_ephemeral_keypair *keypair = nullptr;
    if (key)
        keypair = static_cast<zivra_ephemeral_keypair *>(zivra_alloc_zero(sizeof(zivra_ephemeral_keypair)));
    if (!keypair) {
        zivra_ec_key_destroy(&key);
        zivra_ecdsa_result_destroy(&signature);
        return nullptr;
    }
    keypair->identifier = identifier;
    keypair->key = key;
    keypair->signature = signature;
    return keypair;
}

zivra_ephemeral_keypair *zivra_ephemeral_keypair_generate_identity(const zivra_crypto_engine *engine,
                                                                   uint64_t identifier, const zivra_identity *owner)
{
    if (!engine || !engine->ec_rand_key || !owner)
        return nullptr;
    zivra_ec_key *key = engine->ec_rand_key(&engine->default_curve);
    if (!key)
        return nullptr;
    zivra_ecdsa_result *signature = zivra_identity_sign(owner, engine, key->public_data);
    if (!signature) {
        zivra_ec_key_destroy(&key);
        return nullptr;
    }
    return zivra_ephemeral_keypair_create(identifier, key, signature);
}

bool zivra_ephemeral_keypair_make_public(zivra_ephemeral_keypair *keypair)
{
    if (!keypair || !keypair->key)
        return false;
    zivra_buffer_destroy_zero(&keypair->key->private_data);
    return true;
}

bool zivra_ephemeral_keypair_verify_owner(const zivra_ephemeral_keypair *keypair, const zivra_crypto_engine *engine,
                                          const zivra_identity *owner)
{
    if (!keypair || !keypair->key || !keypair->signature || !engine || !engine->ec_verify || !owner
        || !owner->signing_key)
        return false;
    return engine->ec_verify(keypair->signature, owner->signing_key, keypair->key->public_data);
}

zivra_ephemeral_keypair *zivra_ephemeral_keypair_copy(const zivra_ephemeral_keypair *keypair)
{
    if (!keypair || !keypair->key)
        return nullptr;
    zivra_ec_key *key = zivra_ec_key_copy(keypair->key);
    if (!key)
        return nullptr;
    zivra_ecdsa_result *signature = nullptr;
    if (keypair->signature && !(signature = zivra_ecdsa_result_copy(keypair->signature))) {
        zivra_ec_key_destroy(&key);
        return nullptr;
    }
    return zivra_ephemeral_keypair_create(keypair->identifier, key, signature);
}

void zivra_ephemeral_keypair_destroy(zivra_ephemeral_keypair **keypair)
{
    if (!keypair || !*keypair)
        return;
    zivra_ec_key_destroy(&(*keypair)->key);
    zivra_ecdsa_result_destroy(&(*keypair)->signature);
    zivra_free(*keypair);
    *keypair = nullptr;
}

zivra_buffer *zivra_ephemeral_keypair_serialize(const zivra_ephemeral_keypair *keypair)
{
    Zivra__Proto__EphemeralKeypair *message = zivra_ephemeral_keypair_to_proto(keypair);
    if (!message)
        return nullptr;
    zivra_buffer *out = zivra_schema_pack(&message->base);
    zivra_ephemeral_keypair_proto_free(message);
    return out;
}

Zivra__Proto__EphemeralKeypair *zivra_ephemeral_keypair_to_proto(const zivra_ephemeral_keypair *keypair)
{
    if (!keypair || !keypair->key || !keypair->key->public_data)
        return nullptr;
    auto *message = static_cast<Zivra__Proto__EphemeralKeypair *>(zivra_alloc(sizeof(Zivra__Proto__EphemeralKeypair)));
    if (!message)
        return nullptr;
    zivra__proto__ephemeral_keypair__init(message);
    message->has_identifier = 1;
    message->identifier = keypair->identifier;
    zivra_schema_reference(&message->ec_key, &message->has_ec_key, keypair->key->public_data);
    if (keypair->signature
        && !setSignatureField(&message->key_signature, &message->has_key_signature, keypair->signature)) {
        zivra_free(message);
        return nullptr;
    }
    return message;
}

zivra_ephemeral_keypair *zivra_ephemeral_keypair_create_from_buffer(const zivra_buffer *buffer,
                                                                    const zivra_crypto_engine *engine)
{
    if (!zivra_schema_can_unpack(buffer) || !engine)
        return nullptr;
    Zivra__Proto__EphemeralKeypair *message =
        zivra__proto__ephemeral_keypair__unpack(nullptr, static_cast<size_t>(buffer->length), buffer->bytes);
    if (!message)
        return nullptr;
    zivra_ephemeral_keypair *keypair = zivra_ephemeral_keypair_create_from_proto(message, engine);
    zivra__proto__ephemeral_keypair__free_unpacked(message, nullptr);
    return keypair;
}

zivra_ephemeral_keypair *zivra_ephemeral_keypair_create_from_proto(const Zivra__Proto__EphemeralKeypair *message,
                                                                   const zivra_crypto_engine *engine)
{
    if (!message || !engine || !engine->ec_key_import || !message->has_identifier || !message->has_ec_key)
        return nullptr;
    zivra_buffer *keyData = zivra_buffer_from_protobytes(&message->ec_key);
    if (!keyData)
        return nullptr;
    zivra_ec_key *key = engine->ec_key_import(keyData, false);
    zivra_buffer_destroy(&keyData);
    if (!key)
        return nullptr;
    zivra_ecdsa_result *signature = nullptr;
    if (message->has_key_signature && !(signature = zivra_ecdsa_result_from_protobytes(&message->key_signature))) {
        zivra_ec_key_destroy(&key);
        return nullptr;
    }
    return zivra_ephemeral_keypair_create(message->identifier, key, signature);
}

void zivra_ephemeral_keypair_proto_free(Zivra__Proto__EphemeralKeypair *message)
{
    if (!message)
        return;
    freeField(&message->key_signature);
    zivra_free(message);
}

zivra_fingerprint *zivra_fingerprint_gen(const zivra_ec_key *signing_key, const zivra_buffer *identifier, uint32_t type,
                                         zivra_crypto_engine engine)
{
    if (type != ZIVRA_FINGERPRINT_TYPE_SHA512 || !signing_key || !identifier || !engine.digest)
        return nullptr;
    zivra_buffer *publicData = zivra_ec_key_get_pubdata_fixed_len(signing_key);
    if (!publicData)
        return nullptr;
    zivra_buffer *digest = engine.digest(identifier, publicData, DIGEST_SHA_512);
    zivra_buffer_destroy(&publicData);
    if (!digest)
        return nullptr;
    return zivra_fingerprint_create(ZIVRA_FINGERPRINT_TYPE_SHA512, digest);
}

zivra_fingerprint *zivra_fingerprint_gen_bilateral(const zivra_fingerprint *first, const zivra_fingerprint *second,
                                                   uint32_t type, zivra_crypto_engine engine)
{
    if (type != ZIVRA_FINGERPRINT_TYPE_SHA512 || !first || !second || !first->data || !second->data
        || first->type != second->type || first->data->length == 0 || first->data->length != second->data->length
        || !engine.digest)
        return nullptr;
    uint64_t position = 0;
    while (position < first->data->length && first->data->bytes[position] == second->data->bytes[position])
        ++position;
    if (position == first->data->length)
        return nullptr;
    // Both sides must get the same value whichever print is their own.
    const bool firstIsGreater = first->data->bytes[position] > second->data->bytes[position];
    const zivra_buffer *high = firstIsGreater ? first->data : second->data;
    const zivra_buffer *low = firstIsGreater ? second->data : first->data;
    zivra_buffer *digest = engine.digest(high, low, DIGEST_SHA_512);
    if (!digest)
        return nullptr;
    return zivra_fingerprint_create(ZIVRA_FINGERPRINT_TYPE_SHA512, digest);
}

zivra_fingerprint *zivra_fingerprint_create(uint32_t type, zivra_buffer *data)
{
    zivra_fingerprint *fingerprint = nullptr;
    if (data)
        fingerprint = static_cast<zivra_fingerprint *>(zivra_alloc_zero(sizeof(zivra_fingerprint)));
    if (!fingerprint) {
        zivra_buffer_destroy(&data);
        return nullptr;
    }
    fingerprint->type = type;
    fingerprint->data = data;
    return fingerprint;
}

zivra_fingerprint *zivra_fingerprint_copy(const zivra_fingerprint *fingerprint)
{
    if (!fingerprint)
        return nullptr;
    zivra_buffer *data = zivra_buffer_copy(fingerprint->data);
    if (!data)
        return nullptr;
    return zivra_fingerprint_create(fingerprint->type, data);
}

void zivra_fingerprint_destroy(zivra_fingerprint **fingerprint)
{
    if (!fingerprint || !*fingerprint)
        return;
    zivra_buffer_destroy(&(*fingerprint)->data);
    zivra_free(*fingerprint);
    *fingerprint = nullptr;
}

zivra_buffer *zivra_fingerprint_get_b32(const zivra_fingerprint *fingerprint, uint32_t mode)
{
    if (!fingerprint || !fingerprint->data)
        return nullptr;
    zivra_buffer *text = base32_encode(fingerprint->data);
    if (text && mode == ZIVRA_FINGERPRINT_MODE_SHORT && text->length > 1)
        text->length /= 2;
    return text;
}

zivra_buffer *zivra_fingerprint_get_hex(const zivra_fingerprint *fingerprint, uint32_t mode)
{
    constexpr uint64_t shortLength = 64;
    if (!fingerprint || !fingerprint->data)
        return nullptr;
    zivra_buffer *text = getHexStringFromData(fingerprint->data);
    if (text && mode == ZIVRA_FINGERPRINT_MODE_SHORT && text->length > shortLength) {
        text->length = shortLength;
        text->bytes[shortLength] = 0;
    }
    return text;
}
