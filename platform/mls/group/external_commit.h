// Joining a group by external commit (RFC 9420 §12.4.3.2) from its
// GroupInfo: the joiner derives the init secret from the GroupInfo's
// external_pub, commits with a path that places its new leaf, and is a
// member of the next epoch at once - there is no pending step.
//
// Beyond RFC 9420, and as the SDK needs: the commit may cover proposals the
// joiner was handed (PublicMessage proposals of the GroupInfo's epoch; their
// signatures are checked, membership tags cannot be) by reference, and may
// carry one custom proposal by value. As RFC 9420 §12.2 allows, it may
// carry external PSKs by value (members must hold them too).
//
//   ExternalCommitBuilder builder(config);
//   builder.with_tree(tree_bytes).with_removal(old_leaf);
//   auto joined = builder.build(group_info_message);
//   if (!joined && joined.error().kind == MlsError::Kind::RemovingNonMember) ... // retry without
//   send(joined->commit);
#pragma once

#include "mls/group/client_config.h"
#include "mls/group/group.h"
#include "mls/group/mls_error.h"
#include "mls/messages/messages.h"

#include <optional>
#include <vector>

namespace ZivraMls {

struct ExternalCommitOutput
{
    Group group; // at the GroupInfo's epoch + 1, with us as a member
    MLSMessage commit; // PublicMessage of the GroupInfo's epoch, sender new_member_commit
};

class ExternalCommitBuilder
{
public:
    // The config's signer unless one is given here.
    explicit ExternalCommitBuilder(ClientConfig config, std::optional<Signer> signer = std::nullopt);

    // A PublicMessage proposal of the GroupInfo's epoch, covered by
    // reference; held in the new group's view of that epoch. Several keep
    // their order.
    ExternalCommitBuilder &with_received_proposal(MLSMessage proposal);
    // Removes this leaf (our own old one) in the same commit.
    ExternalCommitBuilder &with_removal(uint32_t leaf_index);
    // Carried by value after the ExternalInit.
    ExternalCommitBuilder &with_custom_proposal(Proposal proposal);
    // A PreSharedKey proposal of this external PSK (which the PSK store
    // must hold, PskNotFound otherwise) with a fresh nonce, by value after
    // the custom proposal. Several keep their order.
    ExternalCommitBuilder &with_external_psk(Bytes psk_id);
    // The ratchet_tree extension's body; wins over the GroupInfo's extension.
    ExternalCommitBuilder &with_tree(Bytes ratchet_tree);
    ExternalCommitBuilder &authenticated_data(Bytes data);

    // Version 1 (UnsupportedProtocolVersion), a GroupInfo message
    // (UnexpectedMessageType), a served suite (UnsupportedCipherSuite),
    // external_pub present (MissingExternalPubExtension), the GroupInfo and
    // tree checked as a joiner; the removal must name a member
    // (RemovingNonMember); a received proposal must be a proposal of the
    // group's epoch (UnexpectedMessageType, WrongGroup, WrongEpoch) whose
    // sender is known (UnknownSender) and signed it (Framing). The rules see
    // the commit with source NewMember on Send.
    MlsResult<ExternalCommitOutput> build(const MLSMessage &group_info) const;

private:
    ClientConfig m_config;
    std::optional<Signer> m_signer;
    std::vector<MLSMessage> m_received;
    std::optional<uint32_t> m_removal;
    std::optional<Proposal> m_custom;
    std::vector<Bytes> m_external_psks;
    std::optional<Bytes> m_tree;
    Bytes m_authenticated_data;
};

} // namespace ZivraMls
