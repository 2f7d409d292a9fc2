// Fixed identities shared by the fuzz target and its seed generator, so that
// seed packets verify and decode inside the fuzzer.
#pragma once

#include "zivra_crypto_engine.h"
#include "zivra_ec.h"
#include "zivra_identity.h"
#include "zivra_key_exchange.h"
#include "zivra_node.h"
#include "zivra_packet.h"
#include "zivra_payload.h"

struct FuzzWorld
{
    zivra_crypto_engine engine;
    zivra_identity_chain *sender; // with private keys
    zivra_identity_chain *receiver; // with private keys
    zivra_ec_key *receiverEphemeral; // private
    zivra_buffer *receiverDeviceId;
    zivra_node *receiverNode; // as a sender sees it: public keys only
    zivra_node *otherNode; // a second recipient, public keys only
};

// Built once; null when the library cannot make the fixed keys.
const FuzzWorld *fuzzWorld();

// The header key of a sender chain: SHA-256 over its root and node identifiers.
zivra_cipher_key *fuzzHeaderKey(zivra_cipher cipher, const zivra_identity_chain *sender,
                                const zivra_crypto_engine *engine);
