#include "group_run.h"

#include "run_failure.h"
#include "welcome_with_tree.h"

#include "mls/group/commit.h"
#include "mls/group/key_package.h"
#include "mls/group/welcome.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace PassiveClientGenerator {

using namespace ZivraMls;

namespace {

// Private-use extension type that every member lists, for
// GroupContextExtensions to set and required_capabilities to require.
constexpr ExtensionType kGroupNote = ExtensionType(0xF0A1);

enum class Step { Add, Update, Remove, Extensions, ExternalPsk, ResumptionPsk };

std::string step_name(Step step)
{
    switch (step) {
    case Step::Add:
        return "Add";
    case Step::Update:
        return "Update";
    case Step::Remove:
        return "Remove";
    case Step::Extensions:
        return "GroupContextExtensions";
    case Step::ExternalPsk:
        return "external PSK";
    case Step::ResumptionPsk:
        return "resumption PSK";
    }
    return "?";
}

QString hex(ByteView bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex());
}

Bytes wire(const MLSMessage &message)
{
    return Codec::encodeToBytes(message);
}

// What a receiver gets: the message decoded from its bytes.
MLSMessage from_wire(const Bytes &bytes, const std::string &what)
{
    return take(Codec::decodeFromBytes<MLSMessage>(bytes), "decoding " + what);
}

struct Member
{
    std::string name;
    ClientConfig config;
    std::optional<Group> group;
    // The first epoch this member has (resumption PSKs before it are unknown to it).
    uint64_t joined_epoch = 0;
    bool passive = false;
};

// One proposal of a commit: by value from the committer, or by reference
// from its proposer.
struct Planned
{
    Step step = Step::Add;
    bool by_reference = false;
    Member *proposer = nullptr;
    // Add: the joiner; Update: the proposer; Remove: the member removed.
    Member *subject = nullptr;
    KeyPackage key_package; // Add
    Bytes psk_id; // ExternalPsk
    uint64_t psk_epoch = 0; // ResumptionPsk
};

struct EpochRecord
{
    std::vector<Bytes> proposals;
    Bytes commit;
    std::optional<MLSMessage> welcome;
    // The ratchet tree joiners were given (empty when it is in the Welcome).
    Bytes tree;
    SecretBytes authenticator;
};

class GroupRun
{
public:
    GroupRun(const RunOptions &options, RunStats &stats);
    QJsonObject run();

private:
    std::unique_ptr<Member> new_member(const std::string &name, bool passive = false);
    GeneratedKeyPackage key_package_for(const Member &member) const;

    std::vector<Member *> members() const;
    std::vector<Member *> active_members() const;
    Member &random_active();
    bool coin(double probability = 0.5);
    size_t below(size_t n);

    std::vector<Planned> plan_epoch(Member &committer);
    bool plan_step(Step step, bool by_reference, Member &committer, std::vector<Planned> &plan);
    bool needs_path(const std::vector<Planned> &plan) const;

    Proposal proposal_for(Planned &planned, Member &sender);
    ExtensionList next_extensions(const ExtensionList &current);
    EpochRecord commit_epoch(Member &committer, std::vector<Planned> plan, bool with_path);
    void check_agreement(const Member &committer, const std::string &where) const;

    const RunOptions &m_options;
    RunStats &m_stats;
    std::mt19937_64 m_random;
    std::unique_ptr<CipherSuiteProvider> m_suite;
    bool m_psks = false;
    std::vector<std::pair<Bytes, SecretBytes>> m_external_psks;
    // The members of the current epoch, in joining order.
    std::vector<std::unique_ptr<Member>> m_members;
    // Added by the commit being built; members once they joined.
    std::vector<std::unique_ptr<Member>> m_joining;
    Member *m_passive = nullptr;
    int m_names = 0;
    // The size the run grows towards, so that runs differ in size.
    size_t m_target = 2;
    // Each epoch starts with the next step of this shuffled round, so a run
    // goes through every kind and both ways of carrying it.
    std::vector<std::pair<Step, bool>> m_round;
    size_t m_round_at = 0;
};

GroupRun::GroupRun(const RunOptions &options, RunStats &stats)
    : m_options(options)
    , m_stats(stats)
    , m_random(options.seed)
{
    expect_that(options.crypto != nullptr, "no crypto provider");
    expect_that(options.max_members >= 2 && options.max_members <= 10, "groups have 2 to 10 members");
    m_suite = options.crypto->cipher_suite_provider(options.cipher_suite);
    expect_that(m_suite != nullptr, "cipher suite " + std::to_string(options.cipher_suite) + " not served");
    m_psks = options.psk_proposals;
    if (m_psks) {
        const size_t count = 2 + below(2);
        for (size_t i = 0; i < count; ++i) {
            Bytes id = take(m_suite->random_bytes(8 + below(9)), "a PSK id");
            SecretBytes secret = take(m_suite->random_bytes(m_suite->kdf_extract_size()), "a PSK");
            m_external_psks.emplace_back(std::move(id), std::move(secret));
        }
    }
    std::vector<Step> steps { Step::Add, Step::Remove, Step::Extensions, Step::Update };
    if (m_psks) {
        steps.push_back(Step::ExternalPsk);
        steps.push_back(Step::ResumptionPsk);
    }
    for (Step step : steps) {
        m_round.emplace_back(step, true);
        if (step != Step::Update)
            m_round.emplace_back(step, false);
    }
    std::shuffle(m_round.begin(), m_round.end(), m_random);
    m_target = options.max_members <= 3 ? options.max_members : 3 + below(options.max_members - 2);
}

bool GroupRun::coin(double probability)
{
    return std::bernoulli_distribution(probability)(m_random);
}

size_t GroupRun::below(size_t n)
{
    return std::uniform_int_distribution<size_t>(0, n - 1)(m_random);
}

std::unique_ptr<Member> GroupRun::new_member(const std::string &name, bool passive)
{
    auto member = std::make_unique<Member>();
    member->name = name;
    member->passive = passive;
    ClientConfig &config = member->config;
    config = ClientConfig::in_memory();
    config.crypto = m_options.crypto;
    SignatureKeyPair keys = take(m_suite->signature_key_generate(), "a signature key");
    config.signer = Signer { SigningIdentity { keys.public_key, Credential::basic(Bytes(name.begin(), name.end())) },
                             m_options.cipher_suite, std::move(keys.secret_key) };
    config.settings.capabilities.versions = { ProtocolVersion::mls10 };
    config.settings.capabilities.cipher_suites = { m_options.cipher_suite };
    config.settings.capabilities.credentials = { CredentialType::basic };
    config.settings.capabilities.extensions = { kGroupNote };
    for (const auto &[id, secret] : m_external_psks)
        expect_ok(config.psk_storage->insert(id, secret), "storing a PSK");
    return member;
}

GeneratedKeyPackage GroupRun::key_package_for(const Member &member) const
{
    // Valid for all time: the recorded Adds are checked whenever the file is replayed.
    return take(generate_key_package(member.config, Lifetime { 0, std::numeric_limits<uint64_t>::max() }),
                "a key package of " + member.name);
}

std::vector<Member *> GroupRun::members() const
{
    std::vector<Member *> all;
    for (const auto &member : m_members)
        all.push_back(member.get());
    return all;
}

std::vector<Member *> GroupRun::active_members() const
{
    std::vector<Member *> active;
    for (const auto &member : m_members) {
        if (!member->passive)
            active.push_back(member.get());
    }
    return active;
}

Member &GroupRun::random_active()
{
    const std::vector<Member *> active = active_members();
    return *active[below(active.size())];
}

bool GroupRun::needs_path(const std::vector<Planned> &plan) const
{
    return plan.empty() || std::any_of(plan.begin(), plan.end(), [](const Planned &planned) {
               return planned.step == Step::Update || planned.step == Step::Remove || planned.step == Step::Extensions;
           });
}

bool GroupRun::plan_step(Step step, bool by_reference, Member &committer, std::vector<Planned> &plan)
{
    std::set<const Member *> removed, updating, proposers;
    size_t adds = 0;
    bool resumption = false, extensions = false;
    for (const Planned &planned : plan) {
        if (planned.step == Step::Remove)
            removed.insert(planned.subject);
        if (planned.step == Step::Update)
            updating.insert(planned.subject);
        if (planned.step == Step::Add)
            ++adds;
        resumption = resumption || planned.step == Step::ResumptionPsk;
        extensions = extensions || planned.step == Step::Extensions;
        if (planned.proposer)
            proposers.insert(planned.proposer);
    }
    const size_t size_after = m_members.size() + adds - removed.size();
    // Members that send a proposal stay: neither removed nor sending for a removed one.
    std::vector<Member *> senders;
    for (Member *member : active_members()) {
        if (!removed.count(member))
            senders.push_back(member);
    }

    Planned planned;
    planned.step = step;
    planned.by_reference = by_reference;
    switch (step) {
    case Step::Add: {
        // Joiners would not know a resumption PSK of a group they are not in.
        if (size_after >= m_options.max_members || resumption)
            return false;
        m_joining.push_back(new_member("member-" + std::to_string(++m_names)));
        planned.subject = m_joining.back().get();
        planned.key_package = std::get<KeyPackage>(key_package_for(*planned.subject).key_package.message);
        break;
    }
    case Step::Update: {
        std::vector<Member *> candidates;
        for (Member *member : senders) {
            if (member != &committer && !updating.count(member))
                candidates.push_back(member);
        }
        if (candidates.empty())
            return false;
        // Only by reference: an Update by value would be the committer's own.
        planned.by_reference = true;
        planned.subject = candidates[below(candidates.size())];
        planned.proposer = planned.subject;
        break;
    }
    case Step::Remove: {
        // Once the passive client is in, it and a committer stay.
        if (size_after <= (m_passive ? 2u : 1u))
            return false;
        std::vector<Member *> candidates;
        for (Member *member : senders) {
            if (member != &committer && !updating.count(member) && !proposers.count(member))
                candidates.push_back(member);
        }
        if (candidates.empty())
            return false;
        planned.subject = candidates[below(candidates.size())];
        if (by_reference) {
            std::vector<Member *> others;
            for (Member *member : senders) {
                if (member != planned.subject)
                    others.push_back(member);
            }
            planned.proposer = others[below(others.size())];
        }
        break;
    }
    case Step::Extensions:
        if (extensions)
            return false;
        break;
    case Step::ExternalPsk: {
        std::vector<Bytes> unused;
        for (const auto &[id, secret] : m_external_psks) {
            const bool used = std::any_of(plan.begin(), plan.end(), [&](const Planned &other) {
                return other.step == Step::ExternalPsk && other.psk_id == id;
            });
            if (!used)
                unused.push_back(id);
        }
        if (!m_psks || unused.empty())
            return false;
        planned.psk_id = unused[below(unused.size())];
        break;
    }
    case Step::ResumptionPsk: {
        if (!m_psks || adds > 0)
            return false;
        // An epoch every member has and still keeps.
        const uint64_t current = committer.group->epoch();
        const uint64_t retention = ClientSettings {}.max_epoch_retention;
        uint64_t first = current > retention ? current - retention : 0;
        for (const auto &member : m_members)
            first = std::max(first, member->joined_epoch);
        std::vector<uint64_t> epochs;
        for (uint64_t epoch = first; epoch <= current; ++epoch) {
            const bool used = std::any_of(plan.begin(), plan.end(), [&](const Planned &other) {
                return other.step == Step::ResumptionPsk && other.psk_epoch == epoch;
            });
            if (!used)
                epochs.push_back(epoch);
        }
        if (epochs.empty())
            return false;
        planned.psk_epoch = epochs[below(epochs.size())];
        break;
    }
    }
    if (planned.by_reference && !planned.proposer)
        planned.proposer = senders[below(senders.size())];
    plan.push_back(std::move(planned));
    return true;
}

std::vector<Planned> GroupRun::plan_epoch(Member &committer)
{
    std::vector<Planned> plan;
    // Now and then a commit of nothing but a path.
    if (coin(0.08))
        return plan;
    for (size_t tries = 0; tries < m_round.size(); ++tries) {
        const auto [step, by_reference] = m_round[m_round_at++ % m_round.size()];
        if (plan_step(step, by_reference, committer, plan))
            break;
    }
    if (m_members.size() < m_target && coin(0.6))
        plan_step(Step::Add, coin(), committer, plan);
    const size_t extra = below(3);
    for (size_t i = 0; i < extra; ++i) {
        const auto [step, by_reference] = m_round[below(m_round.size())];
        plan_step(step, by_reference, committer, plan);
    }
    return plan;
}

ExtensionList GroupRun::next_extensions(const ExtensionList &current)
{
    ExtensionList next;
    for (const Extension &extension : current) {
        if (extension.extension_type != kGroupNote && extension.extension_type != ExtensionType::required_capabilities)
            next.push_back(extension);
    }
    if (coin())
        next.push_back(make_extension(ExtensionType::required_capabilities,
                                      RequiredCapabilities { { kGroupNote }, {}, { CredentialType::basic } }));
    next.push_back(Extension { kGroupNote, take(m_suite->random_bytes(1 + below(24)), "a note") });
    return next;
}

Proposal GroupRun::proposal_for(Planned &planned, Member &sender)
{
    const Group &group = *sender.group;
    switch (planned.step) {
    case Step::Add:
        return Proposal { Add { planned.key_package } };
    case Step::Update:
        throw RunFailure("an Update is proposed with propose_update");
    case Step::Remove:
        return Proposal { Remove { planned.subject->group->own_leaf_index() } };
    case Step::Extensions:
        return Proposal { GroupContextExtensions { next_extensions(group.context().extensions) } };
    case Step::ExternalPsk:
        return take(group.external_psk_proposal(planned.psk_id), "an external PSK proposal");
    case Step::ResumptionPsk:
        return take(group.resumption_psk_proposal(planned.psk_epoch), "a resumption PSK proposal");
    }
    throw RunFailure("unknown step");
}

EpochRecord GroupRun::commit_epoch(Member &committer, std::vector<Planned> plan, bool with_path)
{
    const std::string where = "epoch " + std::to_string(committer.group->epoch()) + ": ";
    EpochRecord record;
    std::set<const Member *> removed;
    for (Planned &planned : plan) {
        if (planned.step == Step::Remove)
            removed.insert(planned.subject);
        m_stats.add(step_name(planned.step) + (planned.by_reference ? " by reference" : " by value"));
        if (planned.step == Step::ResumptionPsk && planned.psk_epoch < committer.group->epoch())
            m_stats.add("resumption PSKs of a past epoch");
        if (!planned.by_reference)
            continue;
        Member &proposer = *planned.proposer;
        const std::string proposing = where + proposer.name + " proposing " + step_name(planned.step);
        const Bytes message = wire(planned.step == Step::Update
                                       ? take(proposer.group->propose_update(), proposing)
                                       : take(proposer.group->propose(proposal_for(planned, proposer)), proposing));
        for (Member *member : members()) {
            if (member == &proposer)
                continue;
            ReceivedMessage got = take(member->group->process_incoming_message(from_wire(message, "a proposal")),
                                       where + member->name + " receiving " + step_name(planned.step));
            expect_that(std::holds_alternative<ProposalReceived>(got.content),
                        where + member->name + " did not take the proposal as one");
        }
        record.proposals.push_back(message);
    }

    CommitBuilder builder = committer.group->commit_builder();
    for (Planned &planned : plan) {
        if (!planned.by_reference)
            builder.add_proposal(proposal_for(planned, committer));
    }
    builder.path_required(with_path);
    builder.allow_empty(plan.empty());
    CommitOutput output = take(builder.build_detached(), where + committer.name + " building the commit");
    expect_that(output.unused_proposals.empty(), where + "the commit left proposals out");
    expect_that(output.pending.applied_proposals.size() == plan.size(),
                where + "the commit covers " + std::to_string(output.pending.applied_proposals.size()) + " of "
                    + std::to_string(plan.size()) + " proposals");
    const auto *framed = std::get_if<PublicMessage>(&output.commit.message);
    const Commit *commit = framed ? std::get_if<Commit>(&framed->content.content) : nullptr;
    expect_that(commit != nullptr, where + "the commit is not a PublicMessage");
    expect_that(commit->path.has_value() == (with_path || needs_path(plan)), where + "the path is not as asked");
    m_stats.add(commit->path ? "commits with a path" : "commits without a path");
    if (plan.empty())
        m_stats.add("commits without proposals");
    expect_ok(committer.group->apply_pending_commit(output.pending), where + committer.name + " applying its commit");
    record.commit = wire(output.commit);

    std::set<const Member *> updating;
    for (const Planned &planned : plan) {
        if (planned.step == Step::Update)
            updating.insert(planned.subject);
    }
    for (Member *member : members()) {
        if (member == &committer)
            continue;
        const Bytes leaf_key = member->group->own_leaf_node().encryption_key;
        ReceivedMessage got = take(member->group->process_incoming_message(from_wire(record.commit, "the commit")),
                                   where + member->name + " processing the commit");
        const auto *received = std::get_if<CommitReceived>(&got.content);
        expect_that(received != nullptr, where + member->name + " did not take the commit as one");
        const bool is_removed = removed.count(member) > 0;
        expect_that((received->effect.kind == CommitEffect::Kind::Removed) == is_removed,
                    where + member->name + (is_removed ? " was not removed" : " was removed"));
        if (updating.count(member))
            expect_that(member->group->own_leaf_node().encryption_key != leaf_key,
                        where + member->name + "'s Update did not take");
    }
    std::erase_if(m_members, [&](const std::unique_ptr<Member> &member) { return removed.count(member.get()) > 0; });

    if (!m_joining.empty()) {
        expect_that(output.welcome.has_value(), where + "no Welcome for the joiners");
        record.tree = take(committer.group->export_ratchet_tree(), where + "exporting the tree");
        record.welcome = output.welcome;
        const bool passive_joins = std::any_of(m_joining.begin(), m_joining.end(),
                                               [](const std::unique_ptr<Member> &member) { return member->passive; });
        if (passive_joins && m_options.tree_in_welcome) {
            std::vector<const ClientConfig *> joiners;
            for (const auto &joiner : m_joining)
                joiners.push_back(&joiner->config);
            record.welcome = welcome_with_tree(*m_suite, *output.welcome, joiners, record.tree,
                                               committer.group->state().signature_secret_key);
            record.tree.clear();
        }
        const Bytes welcome = wire(*record.welcome);
        for (auto &joiner : m_joining) {
            JoinedGroup joined =
                take(join_group(joiner->config, from_wire(welcome, "the Welcome"),
                                record.tree.empty() ? std::nullopt : std::optional<ByteView>(record.tree)),
                     where + joiner->name + " joining");
            joiner->group = std::move(joined.group);
            joiner->joined_epoch = joiner->group->epoch();
            m_members.push_back(std::move(joiner));
        }
        m_joining.clear();
    } else {
        expect_that(!output.welcome.has_value(), where + "a Welcome without joiners");
    }

    check_agreement(committer, where);
    if (m_passive) {
        m_stats.largest_group = std::max(m_stats.largest_group, m_members.size());
        m_stats.smallest_group =
            m_stats.smallest_group ? std::min(m_stats.smallest_group, m_members.size()) : m_members.size();
    }
    for (Member *member : members()) {
        // The passive client keeps only what the vector runner's would.
        if (!member->passive)
            expect_ok(member->group->write_to_storage(), where + member->name + " writing its state");
    }
    record.authenticator = committer.group->epoch_authenticator();
    return record;
}

void GroupRun::check_agreement(const Member &committer, const std::string &where) const
{
    const Group &expected = *committer.group;
    std::set<uint32_t> leaves;
    for (const auto &member : m_members) {
        const Group &group = *member->group;
        expect_that(group.epoch() == expected.epoch(),
                    where + member->name + " is in epoch " + std::to_string(group.epoch()) + ", the committer in "
                        + std::to_string(expected.epoch()));
        expect_that(group.epoch_authenticator() == expected.epoch_authenticator(),
                    where + member->name + " ends with another epoch authenticator than the committer");
        expect_that(group.context() == expected.context() && group.state().tree == expected.state().tree,
                    where + member->name + " ends with another group context or tree than the committer");
        expect_that(leaves.insert(group.own_leaf_index()).second, where + "two members on one leaf");
    }
    expect_that(leaves.size() == expected.roster().members().size(), where + "the roster is not the members");
}

QJsonObject GroupRun::run()
{
    // The group before the passive client: its creator and up to three
    // members added at once, then a few epochs of anything.
    m_members.push_back(new_member("member-0"));
    Member &creator = *m_members.front();
    ExtensionList extensions;
    if (coin())
        extensions.push_back(Extension { kGroupNote, take(m_suite->random_bytes(8), "a note") });
    const Bytes group_id = take(m_suite->random_bytes(16), "a group id");
    creator.group = take(Group::create(creator.config, group_id, extensions), "creating the group");
    const size_t first_members = 1 + below(std::min<size_t>(4, m_options.max_members - 1));
    std::vector<Planned> plan;
    while (m_members.size() + plan.size() < first_members && plan_step(Step::Add, false, creator, plan)) { }
    if (!plan.empty())
        commit_epoch(creator, std::move(plan), coin());
    for (size_t i = below(3); i > 0; --i) {
        Member &committer = random_active();
        std::vector<Planned> epoch_plan = plan_epoch(committer);
        const bool with_path = coin() || needs_path(epoch_plan);
        commit_epoch(committer, std::move(epoch_plan), with_path);
    }

    // The passive client joins, by value or by reference, maybe with
    // another joiner, an external PSK (its Welcome then carries it) or a
    // Remove.
    while (m_members.size() >= m_options.max_members) {
        Member &committer = random_active();
        std::vector<Planned> removal;
        if (!plan_step(Step::Remove, coin(), committer, removal))
            throw RunFailure("no room for the passive client");
        commit_epoch(committer, std::move(removal), true);
    }
    m_joining.push_back(new_member("passive-client", true));
    Member *passive = m_joining.back().get();
    const GeneratedKeyPackage package = key_package_for(*passive);
    const std::optional<KeyPackageData> record =
        take(passive->config.key_package_storage->get(package.reference), "the passive client's key package record");
    expect_that(record.has_value(), "the passive client's key package is not stored");
    Member &adder = random_active();
    std::vector<Planned> join;
    Planned add;
    add.step = Step::Add;
    add.by_reference = coin();
    add.subject = passive;
    add.key_package = std::get<KeyPackage>(package.key_package.message);
    if (add.by_reference)
        add.proposer = active_members()[below(active_members().size())];
    join.push_back(std::move(add));
    if (coin(0.3))
        plan_step(Step::Add, coin(), adder, join);
    if (m_psks && coin(0.4))
        plan_step(Step::ExternalPsk, coin(), adder, join);
    if (coin(0.2))
        plan_step(Step::Remove, coin(), adder, join);
    const bool join_with_path = coin() || needs_path(join);
    const bool join_with_psk =
        std::any_of(join.begin(), join.end(), [](const Planned &planned) { return planned.step == Step::ExternalPsk; });
    const EpochRecord joined = commit_epoch(adder, std::move(join), join_with_path);
    m_passive = passive;
    m_stats.largest_group = std::max(m_stats.largest_group, m_members.size());
    m_stats.smallest_group =
        m_stats.smallest_group ? std::min(m_stats.smallest_group, m_members.size()) : m_members.size();
    expect_that(std::any_of(m_members.begin(), m_members.end(),
                            [&](const std::unique_ptr<Member> &member) { return member.get() == m_passive; }),
                "the passive client did not join");
    m_stats.add(joined.tree.empty() ? "Welcomes with the ratchet tree" : "Welcomes without the ratchet tree");
    if (join_with_psk)
        m_stats.add("Welcomes with a PSK");

    QJsonObject out;
    out["cipher_suite"] = int(m_options.cipher_suite);
    QJsonArray psks;
    for (const auto &[id, secret] : m_external_psks)
        psks.append(QJsonObject { { "psk_id", hex(id) }, { "psk", hex(secret) } });
    out["external_psks"] = psks;
    out["key_package"] = hex(wire(package.key_package));
    out["signature_priv"] = hex(passive->config.signer->signature_secret_key);
    out["encryption_priv"] = hex(record->leaf_private_key);
    out["init_priv"] = hex(record->init_private_key);
    out["welcome"] = hex(wire(*joined.welcome));
    out["ratchet_tree"] = joined.tree.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(hex(joined.tree));
    out["initial_epoch_authenticator"] = hex(joined.authenticator);

    QJsonArray epochs;
    std::set<uint32_t> committers;
    for (int e = 0; e < m_options.epochs; ++e) {
        Member &committer = random_active();
        committers.insert(committer.group->own_leaf_index());
        std::vector<Planned> epoch_plan = plan_epoch(committer);
        const bool with_path = coin() || needs_path(epoch_plan);
        const EpochRecord epoch = commit_epoch(committer, std::move(epoch_plan), with_path);
        QJsonArray proposals;
        for (const Bytes &proposal : epoch.proposals)
            proposals.append(hex(proposal));
        epochs.append(QJsonObject { { "proposals", proposals },
                                    { "commit", hex(epoch.commit) },
                                    { "epoch_authenticator", hex(epoch.authenticator) } });
    }
    out["epochs"] = epochs;
    m_stats.add("epochs", m_options.epochs);
    m_stats.add("different committers", int(committers.size()));
    return out;
}

} // namespace

int RunStats::count(const std::string &name) const
{
    const auto found = counts.find(name);
    return found == counts.end() ? 0 : found->second;
}

QJsonObject record_run(const RunOptions &options, RunStats &stats)
{
    GroupRun run(options, stats);
    return run.run();
}

} // namespace PassiveClientGenerator
