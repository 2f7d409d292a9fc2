// The proposals a commit covers, as the rules hook sees and changes them:
// each with its sender and where it came from (in the commit by value, by
// reference to a cached proposal, or added by the rules). Enumeration goes
// kind by kind in a fixed order - custom, ExternalInit, PreSharedKey,
// Update, Add, Remove, ReInit, GroupContextExtensions - and within a kind
// in insertion order.
#pragma once

#include "mls/messages/messages.h"

#include <array>
#include <cstddef>
#include <functional>
#include <variant>
#include <vector>

namespace ZivraMls {

struct ProposalSource
{
    struct ByValue
    {
        bool operator==(const ByValue &) const = default;
    };
    struct ByReference
    {
        ProposalRef ref;
        bool operator==(const ByReference &) const = default;
    };
    struct RulesAdded
    {
        bool operator==(const RulesAdded &) const = default;
    };

    std::variant<ByValue, ByReference, RulesAdded> value;

    static ProposalSource by_value() { return { ByValue {} }; }
    static ProposalSource by_reference(ProposalRef ref) { return { ByReference { std::move(ref) } }; }
    static ProposalSource rules_added() { return { RulesAdded {} }; }

    bool is_by_value() const { return std::holds_alternative<ByValue>(value); }
    bool is_by_reference() const { return std::holds_alternative<ByReference>(value); }
    bool is_rules_added() const { return std::holds_alternative<RulesAdded>(value); }
    // The reference of a by-reference proposal, null otherwise.
    const ProposalRef *reference() const
    {
        const auto *ref = std::get_if<ByReference>(&value);
        return ref ? &ref->ref : nullptr;
    }

    bool operator==(const ProposalSource &) const = default;
};

struct ProposalInfo
{
    Proposal proposal;
    Sender sender;
    ProposalSource source;

    bool operator==(const ProposalInfo &) const = default;
};

class ProposalBundle
{
public:
    // The kinds in enumeration order.
    enum class Kind : uint8_t {
        Custom,
        ExternalInit,
        PreSharedKey,
        Update,
        Add,
        Remove,
        ReInit,
        GroupContextExtensions,
    };
    static constexpr size_t kKindCount = 8;

    static Kind kind_of(const Proposal &proposal);

    // Filed under its kind, after the ones of that kind already there.
    void add(ProposalInfo info);

    // Every proposal in the fixed order.
    std::vector<ProposalInfo> enumerate() const;
    // Drops every proposal for which predicate is true; returns them in
    // enumeration order.
    std::vector<ProposalInfo> remove_if(const std::function<bool(const ProposalInfo &)> &predicate);
    void clear();

    size_t size() const;
    bool empty() const { return size() == 0; }

    const std::vector<ProposalInfo> &of_kind(Kind kind) const { return m_items[size_t(kind)]; }
    const std::vector<ProposalInfo> &custom_proposals() const { return of_kind(Kind::Custom); }
    const std::vector<ProposalInfo> &external_inits() const { return of_kind(Kind::ExternalInit); }
    const std::vector<ProposalInfo> &psks() const { return of_kind(Kind::PreSharedKey); }
    const std::vector<ProposalInfo> &updates() const { return of_kind(Kind::Update); }
    const std::vector<ProposalInfo> &adds() const { return of_kind(Kind::Add); }
    const std::vector<ProposalInfo> &removes() const { return of_kind(Kind::Remove); }
    const std::vector<ProposalInfo> &reinits() const { return of_kind(Kind::ReInit); }
    const std::vector<ProposalInfo> &group_context_extensions() const { return of_kind(Kind::GroupContextExtensions); }

    bool operator==(const ProposalBundle &) const = default;

private:
    std::array<std::vector<ProposalInfo>, kKindCount> m_items;
};

} // namespace ZivraMls
