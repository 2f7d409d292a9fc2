#include "mls/group/proposal_bundle.h"

namespace ZivraMls {

ProposalBundle::Kind ProposalBundle::kind_of(const Proposal &proposal)
{
    switch (proposal.proposal_type()) {
    case ProposalType::external_init:
        return Kind::ExternalInit;
    case ProposalType::psk:
        return Kind::PreSharedKey;
    case ProposalType::update:
        return Kind::Update;
    case ProposalType::add:
        return Kind::Add;
    case ProposalType::remove:
        return Kind::Remove;
    case ProposalType::reinit:
        return Kind::ReInit;
    case ProposalType::group_context_extensions:
        return Kind::GroupContextExtensions;
    default:
        return Kind::Custom;
    }
}

void ProposalBundle::add(ProposalInfo info)
{
    m_items[size_t(kind_of(info.proposal))].push_back(std::move(info));
}

std::vector<ProposalInfo> ProposalBundle::enumerate() const
{
    std::vector<ProposalInfo> all;
    all.reserve(size());
    for (const auto &items : m_items)
        all.insert(all.end(), items.begin(), items.end());
    return all;
}

std::vector<ProposalInfo> ProposalBundle::remove_if(const std::function<bool(const ProposalInfo &)> &predicate)
{
    std::vector<ProposalInfo> removed;
    for (auto &items : m_items) {
        std::vector<ProposalInfo> kept;
        for (ProposalInfo &info : items) {
            if (predicate(info))
                removed.push_back(std::move(info));
            else
                kept.push_back(std::move(info));
        }
        items = std::move(kept);
    }
    return removed;
}

void ProposalBundle::clear()
{
    for (auto &items : m_items)
        items.clear();
}

size_t ProposalBundle::size() const
{
    size_t count = 0;
    for (const auto &items : m_items)
        count += items.size();
    return count;
}

} // namespace ZivraMls
