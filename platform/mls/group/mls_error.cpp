#include "mls/group/mls_error.h"

namespace ZivraMls {

const char *mls_error_name(MlsError::Kind kind)
{
    using Kind = MlsError::Kind;
    switch (kind) {
    case Kind::Codec:
        return "codec";
    case Kind::ExtensionDecoding:
        return "extension decoding";
    case Kind::Crypto:
        return "crypto";
    case Kind::Tree:
        return "tree";
    case Kind::Framing:
        return "framing";
    case Kind::MissingGenerationKey:
        return "missing generation key";
    case Kind::WrongEpoch:
        return "wrong epoch";
    case Kind::WrongGroup:
        return "wrong group";
    case Kind::UnknownSender:
        return "unknown sender";
    case Kind::NoMatchingKeyPackage:
        return "no matching key package";
    case Kind::RemovingNonMember:
        return "removing non-member";
    case Kind::ExporterDeleted:
        return "exporter deleted";
    case Kind::SignerNotFound:
        return "signer not found";
    case Kind::UnsupportedCipherSuite:
        return "unsupported cipher suite";
    case Kind::UnsupportedProtocolVersion:
        return "unsupported protocol version";
    case Kind::UnexpectedMessageType:
        return "unexpected message type";
    case Kind::MissingExternalPubExtension:
        return "missing external pub extension";
    case Kind::InvalidConfirmationTag:
        return "invalid confirmation tag";
    case Kind::InvalidCommit:
        return "invalid commit";
    case Kind::InvalidProposal:
        return "invalid proposal";
    case Kind::InvalidKeyPackage:
        return "invalid key package";
    case Kind::InvalidGroupInfo:
        return "invalid group info";
    case Kind::IdentityProvider:
        return "identity provider";
    case Kind::RulesRejected:
        return "rules rejected";
    case Kind::CommitRequired:
        return "commit required";
    case Kind::PendingCommitEpochMismatch:
        return "pending commit epoch mismatch";
    case Kind::Storage:
        return "storage";
    case Kind::Serialization:
        return "serialization";
    case Kind::KeyPackageStorage:
        return "key package storage";
    case Kind::GroupStateStorage:
        return "group state storage";
    case Kind::UnknownGroup:
        return "unknown group";
    case Kind::RemovedFromGroup:
        return "removed from group";
    case Kind::PskNotFound:
        return "psk not found";
    case Kind::ResumptionPskExpired:
        return "resumption psk expired";
    case Kind::InvalidPskNonce:
        return "invalid psk nonce";
    case Kind::DuplicatePsk:
        return "duplicate psk";
    case Kind::InvalidPskUsage:
        return "invalid psk usage";
    case Kind::ResumptionMismatch:
        return "resumption mismatch";
    case Kind::GroupReinitialized:
        return "group reinitialized";
    }
    return "unknown";
}

} // namespace ZivraMls
