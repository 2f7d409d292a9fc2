// The psk_secret of RFC 9420 §8.4: the pre-shared keys a commit names,
// chained in order into one secret that enters the key schedule.
//
//   psk_extracted[i] = Extract(0, psk[i])
//   psk_input[i]     = ExpandWithLabel(psk_extracted[i], "derived psk",
//                                      PSKLabel { id[i], i, n }, Nh)
//   psk_secret[i+1]  = Extract(psk_input[i], psk_secret[i]), psk_secret[0] = 0
//
// Where the PSK values come from (storage, resumption) is the caller's
// matter; this is the computation only.
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/messages/proposals.h"

#include <span>

namespace ZivraMls {

struct PskWithSecret
{
    PreSharedKeyID id;
    SecretBytes psk;
};

// The zero vector of Nh bytes for an empty list. Fails (Codec) for more
// PSKs than a uint16 counts or an id that does not encode.
CryptoResult<SecretBytes> derive_psk_secret(const CipherSuiteProvider &suite, std::span<const PskWithSecret> psks);

} // namespace ZivraMls
