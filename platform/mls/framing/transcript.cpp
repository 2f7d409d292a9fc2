#include "mls/framing/transcript.h"
#include "mls/framing/framing_p.h"

namespace ZivraMls {

using namespace FramingDetail;
using Kind = FramingError::Kind;

FramingResult<Bytes> confirmed_transcript_hash_input(const AuthenticatedContent &commit)
{
    if (commit.content.content_type() != ContentType::commit)
        return unexpected(FramingError::make(Kind::NotAllowed, "transcript hashes cover commits only"));
    auto input = confirmed_transcript_hash_input_bytes(commit);
    if (!input)
        return unexpected(from_codec(input.error(), "ConfirmedTranscriptHashInput"));
    return std::move(input).value();
}

FramingResult<Bytes> confirmed_transcript_hash(const CipherSuiteProvider &suite,
                                               ByteView interim_transcript_hash_before,
                                               const AuthenticatedContent &commit)
{
    if (commit.content.content_type() != ContentType::commit)
        return unexpected(FramingError::make(Kind::NotAllowed, "transcript hashes cover commits only"));
    // Hash(interim || input), written in one go.
    auto input = confirmed_transcript_hash_input_bytes(commit, interim_transcript_hash_before);
    if (!input)
        return unexpected(from_codec(input.error(), "ConfirmedTranscriptHashInput"));
    auto digest = suite.hash(*input);
    if (!digest)
        return unexpected(from_crypto(digest.error(), "transcript hash"));
    return std::move(digest).value();
}

FramingResult<Bytes> interim_transcript_hash(const CipherSuiteProvider &suite, ByteView confirmed_transcript_hash,
                                             ByteView confirmation_tag)
{
    auto input = interim_transcript_hash_input_bytes(confirmation_tag);
    if (!input)
        return unexpected(from_codec(input.error(), "InterimTranscriptHashInput"));
    return hash_concat(suite, confirmed_transcript_hash, *input);
}

FramingResult<TranscriptHashes> update_transcript_hashes(const CipherSuiteProvider &suite,
                                                         ByteView interim_transcript_hash_before,
                                                         const AuthenticatedContent &commit)
{
    if (!commit.auth.confirmation_tag)
        return unexpected(FramingError::make(Kind::Malformed, "commit without a confirmation tag"));
    auto confirmed = confirmed_transcript_hash(suite, interim_transcript_hash_before, commit);
    if (!confirmed)
        return unexpected(confirmed.error());
    auto interim = interim_transcript_hash(suite, *confirmed, *commit.auth.confirmation_tag);
    if (!interim)
        return unexpected(interim.error());
    return TranscriptHashes { std::move(confirmed).value(), std::move(interim).value() };
}

FramingResult<Bytes> confirmation_tag(const CipherSuiteProvider &suite, ByteView confirmation_key,
                                      ByteView confirmed_transcript_hash)
{
    auto tag = suite.mac(confirmation_key, confirmed_transcript_hash);
    if (!tag)
        return unexpected(from_crypto(tag.error(), "confirmation tag"));
    // A tag travels in the clear once sent; it stops being secret here.
    return Bytes(tag->begin(), tag->end());
}

FramingResult<void> verify_confirmation_tag(const CipherSuiteProvider &suite, ByteView confirmation_key,
                                            ByteView confirmed_transcript_hash, ByteView tag)
{
    auto expected = suite.mac(confirmation_key, confirmed_transcript_hash);
    if (!expected)
        return unexpected(from_crypto(expected.error(), "confirmation tag"));
    if (!equal_tags(*expected, tag))
        return unexpected(FramingError::make(Kind::BadConfirmationTag));
    return {};
}

} // namespace ZivraMls
