#include "mls/group/mls_rules.h"

namespace ZivraMls {

Member Member::of(LeafIndex leaf, const LeafNode &node)
{
    return Member { leaf.value, SigningIdentity::of(node), node.capabilities, node.extensions };
}

Roster Roster::from_tree(const RatchetTree &tree)
{
    Roster roster;
    roster.m_members.reserve(tree.member_count());
    for (uint32_t i = 0; i < tree.leaf_count().value; ++i) {
        if (const LeafNode *leaf = tree.leaf_node(LeafIndex(i)))
            roster.m_members.push_back(Member::of(LeafIndex(i), *leaf));
    }
    return roster;
}

MlsResult<const Member *> Roster::member_at(uint32_t leaf_index) const
{
    for (const Member &member : m_members) {
        if (member.index == leaf_index)
            return &member;
    }
    return unexpected(MlsError::make(MlsError::Kind::UnknownSender, "no member at leaf " + std::to_string(leaf_index)));
}

MlsResult<ProposalBundle> DefaultMlsRules::filter_proposals(CommitDirection, const CommitSource &, const Roster &,
                                                            const GroupContext &, ProposalBundle proposals) const
{
    return proposals;
}

} // namespace ZivraMls
