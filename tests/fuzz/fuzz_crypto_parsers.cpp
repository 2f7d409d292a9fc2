// libFuzzer target over the parsers of outside input. The first byte selects:
//   0  packet bytes: parse, check against the fixed sender, decode
//   1  packet content: signed with the fixed sender's key, then parsed and
//      decoded, so the fuzzer reaches past the signature check
//   2  key-exchange-set bytes
//   3  identity-chain bytes
#include <cstdlib>

#include "fuzz_fixture.h"

namespace {

enum Selector : uint8_t { PacketBytes = 0, SignedContent = 1, ExchangeSetBytes = 2, ChainBytes = 3, SelectorCount };

// A broken invariant is a finding: stop here so libFuzzer keeps the input.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

void parseAndDecode(const FuzzWorld &w, const zivra_packet *packet)
{
    zivra_parse_result *parsed =
        zivra_parse_result_from_packet(&w.engine, packet, w.receiver->node->identifier, fuzzHeaderKey, w.sender);
    require(parsed != nullptr);
    const bool success = parsed->err == E_SUCCESS;
    require(success
            == (parsed->sig_status == PACKET_SIGNATURE_VALID && parsed->key_exchange_set && parsed->key_exchange
                && parsed->enc_payload));
    zivra_decode_result *decoded = zivra_decode_result_from_parse_result(packet, &w.engine, parsed, w.receiverDeviceId,
                                                                         w.receiverEphemeral, w.receiver, w.sender);
    require((decoded != nullptr) == success);
    if (decoded) {
        require(decoded->err == E_SUCCESS || decoded->err == ERROR_KEY_EXCHANGE_FAILED);
        require((decoded->err == E_SUCCESS) == (decoded->decrypted_payload && decoded->payload_key));
        zivra_decode_result *copy = zivra_decode_result_copy(decoded);
        require(copy != nullptr);
        zivra_decode_result_destroy(&copy);
    }
    zivra_parse_result *copy = zivra_parse_result_copy(parsed);
    require(copy != nullptr);
    zivra_parse_result_destroy(&copy);
    zivra_decode_result_destroy(&decoded);
    zivra_parse_result_destroy(&parsed);

    // Without a receiver the same packet parses without an own exchange.
    parsed = zivra_parse_result_from_packet(&w.engine, packet, nullptr, fuzzHeaderKey, w.sender);
    require(parsed != nullptr);
    require(parsed->key_exchange == nullptr);
    zivra_parse_result_destroy(&parsed);
}

void fuzzPacketBytes(const FuzzWorld &w, const zivra_buffer *bytes)
{
    zivra_packet *packet = zivra_packet_create_from_buffer(bytes);
    if (!packet)
        return;
    zivra_buffer *again = zivra_packet_serialize(packet);
    require(again != nullptr && again->length == bytes->length);
    zivra_packet *reparsed = zivra_packet_create_from_buffer(again);
    require(reparsed != nullptr);
    parseAndDecode(w, packet);
    zivra_packet_destroy(&reparsed);
    zivra_buffer_destroy(&again);
    zivra_packet_destroy(&packet);
}

void fuzzSignedContent(const FuzzWorld &w, const zivra_buffer *bytes)
{
    // The first content byte picks the version, the rest is the content.
    if (bytes->length < 2)
        return;
    const uint8_t version = ZIVRA_PACKET_VERSION_2 + bytes->bytes[0] % 3;
    zivra_buffer *content = zivra_buffer_copy_section(bytes, 1, bytes->length - 1);
    const zivra_ec_key *key = w.sender->node->signing_key;
    zivra_ecdsa_result *signature =
        content ? w.engine.ec_sign(key, content, zivra_digest_matching_curve(&key->curve)) : nullptr;
    zivra_packet *packet = zivra_packet_create(version, content, signature);
    require(packet != nullptr);
    parseAndDecode(w, packet);
    zivra_packet_destroy(&packet);
}

void fuzzExchangeSet(const FuzzWorld &w, const zivra_buffer *bytes)
{
    zivra_key_exchange_set *set = zivra_key_exchange_set_create_from_buffer(&w.engine, bytes);
    if (!set)
        return;
    zivra_buffer *again = zivra_key_exchange_set_serialize(set);
    require(again != nullptr);
    zivra_key_exchange_set *reparsed = zivra_key_exchange_set_create_from_buffer(&w.engine, again);
    require(reparsed != nullptr);
    zivra_key_exchange *own = zivra_key_exchange_set_find(set, w.receiver->node->identifier);
    zivra_key_exchange_set *copy = zivra_key_exchange_set_copy(set);
    require(copy != nullptr);
    zivra_key_exchange_set_destroy(&copy);
    zivra_key_exchange_destroy(&own);
    zivra_key_exchange_set_destroy(&reparsed);
    zivra_buffer_destroy(&again);
    zivra_key_exchange_set_destroy(&set);
}

void fuzzChain(const FuzzWorld &w, const zivra_buffer *bytes)
{
    zivra_identity_chain *chain = zivra_identity_chain_create_from_buffer(bytes, &w.engine);
    if (!chain)
        return;
    zivra_identity_chain_validate(chain, &w.engine);
    zivra_buffer *again = zivra_identity_chain_serialize(chain);
    if (again) {
        zivra_identity_chain *reparsed = zivra_identity_chain_create_from_buffer(again, &w.engine);
        require(reparsed != nullptr);
        zivra_identity_chain_destroy(&reparsed);
    }
    zivra_identity_chain *copy = zivra_identity_chain_copy(chain);
    require(copy != nullptr);
    zivra_identity_chain_destroy(&copy);
    zivra_buffer_destroy(&again);
    zivra_identity_chain_destroy(&chain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FuzzWorld *world = fuzzWorld();
    require(world != nullptr);
    if (size < 2)
        return 0;
    zivra_buffer *bytes = zivra_buffer_create(data + 1, size - 1);
    if (!bytes)
        return 0;
    switch (data[0] % SelectorCount) {
    case PacketBytes:
        fuzzPacketBytes(*world, bytes);
        break;
    case SignedContent:
        fuzzSignedContent(*world, bytes);
        break;
    case ExchangeSetBytes:
        fuzzExchangeSet(*world, bytes);
        break;
    case ChainBytes:
        fuzzChain(*world, bytes);
        break;
    }
    zivra_buffer_destroy(&bytes);
    return 0;
}
