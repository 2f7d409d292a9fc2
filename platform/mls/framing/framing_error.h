// Why protecting or unprotecting a message failed. The kinds are the ones a
// caller acts on differently: a duplicate (missing generation key) is
// dropped quietly, a wrong epoch may be retried against a kept past epoch,
// everything else is a refused message.
#pragma once

#include "mls/crypto/expected.h"

#include <string>

namespace ZivraMls {

struct FramingError
{
    enum class Kind {
        Malformed, // does not decode, trailing or non-zero padding bytes, fields that contradict each other
        WrongGroup, // group_id is not the group's
        WrongEpoch, // epoch is not the epoch of the state used
        InvalidSender, // a sender type or leaf this wire format or content does not allow, or no key for it
        NotAllowed, // content the wire format may not carry (an application message in a PublicMessage)
        MissingGenerationKey, // the key of that generation is consumed or deleted: a duplicate or too old
        GenerationTooFar, // a generation beyond what the secret tree will ratchet ahead to
        BadMembershipTag,
        BadSignature,
        BadConfirmationTag,
        DecryptionFailed, // sender data or content did not open
        Crypto, // the cipher suite failed (random source, library error)
    };

    Kind kind = Kind::Malformed;
    std::string message;

    static FramingError make(Kind kind, std::string message = {}) { return FramingError { kind, std::move(message) }; }
};

template<typename T>
using FramingResult = Expected<T, FramingError>;

// Short name of a kind, for logs and test output.
const char *framing_error_name(FramingError::Kind kind);

} // namespace ZivraMls
