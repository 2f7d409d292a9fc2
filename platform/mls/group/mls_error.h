// Why a group operation failed. The kinds are the ones a caller tells apart
// (a duplicate message, a Welcome for none of our key packages, a removal of
// a non-member, a deleted exporter, a refusal by the rules); the message
// says what happened in words. A failed operation leaves the group as it was.
#pragma once

#include "mls/codec/tls_codec.h"
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/expected.h"
#include "mls/framing/framing_error.h"
#include "mls/keyschedule/secret_tree.h"
#include "mls/storage/storage_error.h"
#include "mls/tree/ratchet_tree.h"

#include <any>
#include <memory>
#include <optional>
#include <string>

namespace ZivraMls {

struct MlsError
{
    enum class Kind {
        Codec, // bytes that do not decode, or a value that cannot be encoded
        ExtensionDecoding, // an extension body that does not decode
        Crypto, // the cipher suite failed
        Tree, // a ratchet tree or update path refused (see tree_kind)
        Framing, // a message refused by its protection (see framing_kind)
        MissingGenerationKey, // the message's key is used or deleted: a duplicate or replay
        WrongEpoch,
        WrongGroup,
        UnknownSender,
        NoMatchingKeyPackage, // a Welcome for none of our key packages
        RemovingNonMember,
        ExporterDeleted,
        SignerNotFound,
        UnsupportedCipherSuite,
        UnsupportedProtocolVersion,
        UnexpectedMessageType,
        MissingExternalPubExtension,
        InvalidConfirmationTag,
        InvalidCommit,
        InvalidProposal,
        InvalidKeyPackage,
        InvalidGroupInfo,
        IdentityProvider, // the provider's own text in message
        RulesRejected, // the rules' text in message, their error object in payload
        CommitRequired, // application message refused while proposals are cached
        PendingCommitEpochMismatch,
        Storage,
        Serialization, // a snapshot, record or pending commit that does not encode or decode
        KeyPackageStorage,
        GroupStateStorage,
        UnknownGroup,
        RemovedFromGroup, // a commit removed us: the group can no longer be used
        PskNotFound, // an external PSK not in the store, or a resumption PSK of a group or epoch we never held
        ResumptionPskExpired, // a resumption PSK of an epoch no longer kept
        InvalidPskNonce, // a psk_nonce that is not Nh bytes long
        DuplicatePsk, // the same PreSharedKeyID twice in one commit or Welcome
        InvalidPskUsage, // a reserved type or usage, or reinit/branch outside a successor group's start
        ResumptionMismatch, // a successor group that does not match the group its PSK resumes
        GroupReinitialized, // a ReInit ended the group: only its successor may follow
    };

    Kind kind = Kind::Crypto;
    std::string message;
    // The lower layer's kind, when the error came from there.
    std::optional<FramingError::Kind> framing_kind;
    std::optional<TreeError::Kind> tree_kind;
    std::optional<StorageError::Kind> storage_kind;
    // RulesRejected: whatever the rules want to hand back to their caller
    // (the SDK's chat error). IdentityProvider may use it as well.
    std::any payload;

    static MlsError make(Kind kind, std::string message = {}) { return MlsError { kind, std::move(message) }; }

    static MlsError from_codec(const Codec::CodecError &error, const std::string &what)
    {
        return make(Kind::Codec, what + ": " + error.message);
    }
    static MlsError from_crypto(const CryptoError &error, const std::string &what)
    {
        return make(Kind::Crypto, what + ": " + error.message);
    }
    static MlsError from_tree(const TreeError &error, const std::string &what)
    {
        MlsError result = make(Kind::Tree, what + ": " + error.message);
        result.tree_kind = error.kind;
        return result;
    }
    // Duplicates, wrong group and wrong epoch keep their own kinds; the rest
    // is Framing with the framing kind attached.
    static MlsError from_framing(const FramingError &error, const std::string &what)
    {
        Kind kind = Kind::Framing;
        switch (error.kind) {
        case FramingError::Kind::MissingGenerationKey:
            kind = Kind::MissingGenerationKey;
            break;
        case FramingError::Kind::WrongEpoch:
            kind = Kind::WrongEpoch;
            break;
        case FramingError::Kind::WrongGroup:
            kind = Kind::WrongGroup;
            break;
        case FramingError::Kind::BadConfirmationTag:
            kind = Kind::InvalidConfirmationTag;
            break;
        default:
            break;
        }
        MlsError result = make(kind, what + ": " + std::string(framing_error_name(error.kind)) + ": " + error.message);
        result.framing_kind = error.kind;
        return result;
    }
    static MlsError from_secret_tree(const SecretTreeError &error, const std::string &what)
    {
        const Kind kind = error.kind == SecretTreeError::Kind::MissingGenerationKey ? Kind::MissingGenerationKey
            : error.kind == SecretTreeError::Kind::UnknownLeaf                      ? Kind::UnknownSender
                                                                                    : Kind::Crypto;
        return make(kind, what + ": " + error.message);
    }
    // kind is Storage, KeyPackageStorage or GroupStateStorage: which store failed.
    static MlsError from_storage(Kind kind, const StorageError &error, const std::string &what)
    {
        MlsError result = make(kind, what + ": " + error.message);
        result.storage_kind = error.kind;
        return result;
    }
};

template<typename T>
using MlsResult = Expected<T, MlsError>;

// Short name of a kind, for logs and test output.
const char *mls_error_name(MlsError::Kind kind);

} // namespace ZivraMls
