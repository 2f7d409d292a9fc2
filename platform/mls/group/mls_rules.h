// The application's say over commits and messages: which proposals a commit
// covers (it may drop, refuse or add some, on sending and on receiving
// alike), how application messages are padded, and what commits carry.
#pragma once

#include "mls/framing/message_protection.h"
#include "mls/group/identity_provider.h"
#include "mls/group/mls_error.h"
#include "mls/group/proposal_bundle.h"
#include "mls/tree/ratchet_tree.h"

#include <variant>
#include <vector>

namespace ZivraMls {

struct Member
{
    uint32_t index = 0; // leaf index
    SigningIdentity signing_identity;
    Capabilities capabilities;
    ExtensionList extensions;

    static Member of(LeafIndex leaf, const LeafNode &node);

    bool operator==(const Member &) const = default;
};

// The members of one epoch, by leaf index.
class Roster
{
public:
    Roster() = default;
    static Roster from_tree(const RatchetTree &tree);

    // In leaf order, blank leaves left out.
    const std::vector<Member> &members() const & { return m_members; }
    // A temporary roster hands its members over, so a loop over
    // group.roster().members() never reads a destroyed roster.
    std::vector<Member> members() && { return std::move(m_members); }
    // UnknownSender for a blank leaf or one outside the tree.
    MlsResult<const Member *> member_at(uint32_t leaf_index) const;

    bool operator==(const Roster &) const = default;

private:
    std::vector<Member> m_members;
};

enum class CommitDirection { Send, Receive };

// Who commits: a member (by its leaf before the commit), or a joiner by
// external commit.
struct CommitSource
{
    struct ExistingMember
    {
        uint32_t leaf_index = 0;
        SigningIdentity signing_identity;
    };
    struct NewMember
    {
        SigningIdentity signing_identity;
    };

    std::variant<ExistingMember, NewMember> value;

    static CommitSource existing_member(uint32_t leaf_index, SigningIdentity identity)
    {
        return { ExistingMember { leaf_index, std::move(identity) } };
    }
    static CommitSource new_member(SigningIdentity identity) { return { NewMember { std::move(identity) } }; }
};

struct EncryptionOptions
{
    PaddingPolicy padding = PaddingPolicy::Padme;
    // Commits and proposals as PrivateMessage instead of PublicMessage.
    bool encrypt_control_messages = false;
};

struct CommitOptions
{
    // Every commit carries an update path, even where RFC 9420 does not ask for one.
    bool path_required = false;
    // A commit without proposals may be built (it then carries a path).
    bool allow_empty = false;
};

class MlsRules
{
public:
    virtual ~MlsRules() = default;

    // The proposals the commit is to cover. On Send a refused by-reference
    // proposal is dropped (it ends up unused), an error refuses the commit;
    // proposals the rules add carry source RulesAdded.
    virtual MlsResult<ProposalBundle> filter_proposals(CommitDirection direction, const CommitSource &source,
                                                       const Roster &roster, const GroupContext &context,
                                                       ProposalBundle proposals) const = 0;
    virtual EncryptionOptions encryption_options() const { return {}; }
    virtual CommitOptions commit_options() const { return {}; }
};

// Passes every bundle through; Padmé padding; commits in the clear.
class DefaultMlsRules final : public MlsRules
{
public:
    MlsResult<ProposalBundle> filter_proposals(CommitDirection direction, const CommitSource &source,
                                               const Roster &roster, const GroupContext &context,
                                               ProposalBundle proposals) const override;
};

} // namespace ZivraMls
