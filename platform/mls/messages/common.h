// What every wire structure shares: byte strings, the codec, and the two
// numbers that recur in all of them (RFC 9420 §6, §5.1).
//
// Each structure T has
//   void encode(Codec::Writer &, const T &);
//   void decode(Codec::Reader &, T &);
// in namespace ZivraMls, so Codec::encodeToBytes(value) and
// Codec::decodeFromBytes<T>(bytes) work on it. Decoding is strict: unknown
// values of enums that select a body are refused, optional flags are 0 or
// 1, vectors are used up exactly and lengths are in their shortest form.
// Encoding a value whose tag and body disagree (a key_package leaf without
// a lifetime, a commit without a confirmation tag) marks the writer failed;
// Codec::encodeToBytesChecked reports it.
#pragma once

#include "mls/codec/tls_codec.h"
#include "mls/crypto/openssl_ptr.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ZivraMls {

using Crypto::Bytes;
using Crypto::SecretBytes;
using ByteView = std::span<const uint8_t>;
using Codec::CodecError;
using Codec::CodecResult;

// Open registry: values other than mls10 are kept (capabilities list them);
// MLSMessage refuses anything but mls10.
enum class ProtocolVersion : uint16_t {
    reserved = 0,
    mls10 = 1,
};

using CipherSuite = uint16_t;

// Open registry (RFC 9420 §12.1): types other than these seven are custom
// proposals, the 16-bit type followed by an opaque<V> body (the SDK uses
// 65013 and 65200).
enum class ProposalType : uint16_t {
    reserved = 0,
    add = 1,
    update = 2,
    remove = 3,
    psk = 4,
    reinit = 5,
    external_init = 6,
    group_context_extensions = 7,
};

void encode(Codec::Writer &out, ProtocolVersion value);
void decode(Codec::Reader &in, ProtocolVersion &value);
void encode(Codec::Writer &out, ProposalType value);
void decode(Codec::Reader &in, ProposalType &value);

} // namespace ZivraMls
