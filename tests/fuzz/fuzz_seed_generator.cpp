// Writes the fuzz target's seed corpus into the folder given as argument:
// packets of every readable version, their signed content, key-exchange sets
// and identity chains, all made by the library from the fixed identities.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_fixture.h"
#include "fuzz_seed_writer.h"

namespace {

bool writeSeed(const std::string &folder, const char *name, uint8_t selector, const zivra_buffer *bytes)
{
    return bytes && writeSeedFile(folder, name, selector, bytes->bytes, bytes->length);
}

zivra_payload *samplePayload()
{
    const char tag[] = "conversation-1";
    const char body[] = "hello, fuzzer";
    zivra_packet_meta *meta = zivra_packet_meta_create(
        86400, 30, zivra_buffer_create(reinterpret_cast<const uint8_t *>(tag), sizeof tag - 1), 3);
    return zivra_payload_create(meta, zivra_buffer_create(reinterpret_cast<const uint8_t *>(body), sizeof body - 1));
}

bool writePackets(const FuzzWorld &w, const std::string &folder)
{
    const zivra_crypto_engine *engine = &w.engine;
    zivra_array *nodes = zivra_node_array_new(2);
    zivra_node_array_set_item(nodes, 0, w.receiverNode);
    zivra_node_array_set_item(nodes, 1, w.otherNode);
    zivra_payload *payload = samplePayload();
    zivra_cipher_key *headerKey = fuzzHeaderKey(engine->default_cipher, w.sender, engine);
    bool ok = nodes && payload && headerKey;
    for (uint8_t version = ZIVRA_PACKET_VERSION_2; ok && version <= ZIVRA_PACKET_VERSION_4; ++version) {
        zivra_cipher_key *payloadKey = engine->cipher_key_random(engine->default_cipher);
        zivra_ec_key *exchangeKey = engine->ec_rand_key(&engine->default_curve);
        zivra_packet *packet = zivra_packet_create_from_components(engine, headerKey, payloadKey, exchangeKey, payload,
                                                                   nodes, w.sender, version);
        zivra_buffer *bytes = zivra_packet_serialize(packet);
        const std::string name = "packet-v" + std::to_string(version);
        ok = writeSeed(folder, name.c_str(), 0, bytes);

        // The content with the version picker in front, for the signed-content mode.
        zivra_buffer *content = nullptr;
        if (ok) {
            const uint8_t picker = version - ZIVRA_PACKET_VERSION_2;
            zivra_buffer *prefix = zivra_buffer_create(&picker, 1);
            content = zivra_buffer_concat(prefix, packet->content);
            zivra_buffer_destroy(&prefix);
            ok = writeSeed(folder, ("content-v" + std::to_string(version)).c_str(), 1, content);
        }
        zivra_buffer_destroy(&content);
        zivra_buffer_destroy(&bytes);
        zivra_packet_destroy(&packet);
        zivra_ec_key_destroy(&exchangeKey);
        zivra_cipher_key_destroy(&payloadKey);
    }
    zivra_cipher_key_destroy(&headerKey);
    zivra_payload_destroy(&payload);
    zivra_node_array_destroy(&nodes);
    return ok;
}

bool writeExchangeSet(const FuzzWorld &w, const std::string &folder)
{
    const zivra_crypto_engine *engine = &w.engine;
    zivra_ec_key *exchangeKey = engine->ec_rand_key(&engine->default_curve);
    zivra_cipher_key *payloadKey = engine->cipher_key_random(engine->default_cipher);
    zivra_array *exchanges = zivra_exchange_array_new(2);
    const zivra_node *recipients[] = { w.receiverNode, w.otherNode };
    bool ok = exchangeKey && payloadKey && exchanges;
    for (uint32_t i = 0; ok && i < 2; ++i) {
        zivra_key_exchange *exchange = zivra_key_exchange_create_with_packet_key(
            engine, w.sender, recipients[i], exchangeKey, payloadKey, nullptr, ZIVRA_PACKET_VERSION_4);
        ok = zivra_exchange_array_set_item(exchanges, i, exchange);
        if (!ok)
            zivra_key_exchange_destroy(&exchange);
    }
    zivra_key_exchange_set *set = nullptr;
    if (ok) {
        zivra_ec_key *pub =
            zivra_ec_key_create(exchangeKey->curve, zivra_buffer_copy(exchangeKey->public_data), nullptr);
        set = zivra_key_exchange_set_create(pub, exchanges);
        exchanges = nullptr;
    }
    zivra_buffer *bytes = zivra_key_exchange_set_serialize(set);
    ok = writeSeed(folder, "exchange-set", 2, bytes);
    zivra_buffer_destroy(&bytes);
    zivra_key_exchange_set_destroy(&set);
    zivra_exchange_array_destroy(&exchanges);
    zivra_cipher_key_destroy(&payloadKey);
    zivra_ec_key_destroy(&exchangeKey);
    return ok;
}

bool writeChains(const FuzzWorld &w, const std::string &folder)
{
    zivra_buffer *pub = zivra_identity_chain_serialize(w.sender);
    zivra_buffer *priv = zivra_identity_chain_serialize_private(w.receiver);
    const bool ok = writeSeed(folder, "chain-public", 3, pub) && writeSeed(folder, "chain-private", 3, priv);
    zivra_buffer_destroy(&pub);
    zivra_buffer_destroy_zero(&priv);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    return seedGeneratorMain(argc, argv, "zivra_fuzz_seeds", [](const std::string &folder) {
        const FuzzWorld *world = fuzzWorld();
        return world && writePackets(*world, folder) && writeExchangeSet(*world, folder) && writeChains(*world, folder);
    });
}
