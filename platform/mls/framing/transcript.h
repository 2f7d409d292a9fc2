// Transcript hashes and the confirmation tag (RFC 9420 §8.2, §6.1).
//
//   confirmed[n] = Hash(interim[n-1] || ConfirmedTranscriptHashInput)
//   interim[n]   = Hash(confirmed[n] || InterimTranscriptHashInput)
//   confirmation_tag = MAC(confirmation_key, confirmed[n])
//
// ConfirmedTranscriptHashInput is { wire_format, content, signature } of the
// commit's AuthenticatedContent; InterimTranscriptHashInput is
// { MAC confirmation_tag }. A group's first epoch starts from an empty
// confirmed hash; its interim hash is interim_transcript_hash("", tag).
#pragma once

#include "mls/crypto/cipher_suite.h"
#include "mls/framing/framing_error.h"
#include "mls/messages/framing.h"

namespace ZivraMls {

struct TranscriptHashes
{
    Bytes confirmed_transcript_hash;
    Bytes interim_transcript_hash;
};

// The encoded ConfirmedTranscriptHashInput of a commit.
FramingResult<Bytes> confirmed_transcript_hash_input(const AuthenticatedContent &commit);

// Hash(interim_before || ConfirmedTranscriptHashInput). The content must be
// a commit.
FramingResult<Bytes> confirmed_transcript_hash(const CipherSuiteProvider &suite,
                                               ByteView interim_transcript_hash_before,
                                               const AuthenticatedContent &commit);

// Hash(confirmed || InterimTranscriptHashInput { confirmation_tag }).
FramingResult<Bytes> interim_transcript_hash(const CipherSuiteProvider &suite, ByteView confirmed_transcript_hash,
                                             ByteView confirmation_tag);

// Both hashes after a commit whose auth carries its confirmation tag.
FramingResult<TranscriptHashes> update_transcript_hashes(const CipherSuiteProvider &suite,
                                                         ByteView interim_transcript_hash_before,
                                                         const AuthenticatedContent &commit);

// MAC(confirmation_key, confirmed_transcript_hash).
FramingResult<Bytes> confirmation_tag(const CipherSuiteProvider &suite, ByteView confirmation_key,
                                      ByteView confirmed_transcript_hash);

// Recomputes the tag and compares in constant time; BadConfirmationTag
// when it differs (a length mismatch included).
FramingResult<void> verify_confirmation_tag(const CipherSuiteProvider &suite, ByteView confirmation_key,
                                            ByteView confirmed_transcript_hash, ByteView tag);

} // namespace ZivraMls
