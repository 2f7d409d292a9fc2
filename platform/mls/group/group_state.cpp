#include "mls/group/group_state.h"

#include <algorithm>

namespace ZivraMls {

namespace {

// Bumped whenever the byte forms below change; a form we do not know is
// refused rather than guessed at. Snapshot format 2 adds the removed flag
// at the end (format 1, without it, reads as not removed); a removed state
// has no secret tree. Format 3 adds the ReInit that ended the group and the
// key pairs of our Updates. Past-epoch format 2 adds the resumption PSK
// (format 1 reads as one whose PSK is gone).
constexpr uint8_t kSnapshotFormat = 3;
constexpr uint8_t kSnapshotFormatWithoutReinit = 2;
constexpr uint8_t kSnapshotFormatWithoutRemoved = 1;
constexpr uint8_t kPastEpochFormat = 2;
constexpr uint8_t kPastEpochFormatWithoutPsk = 1;

MlsError serialization(const std::string &what)
{
    return MlsError::make(MlsError::Kind::Serialization, what);
}

void write_optional_bytes(Codec::Writer &out, const std::optional<Bytes> &value)
{
    out.optional(value.has_value(), [&](Codec::Writer &w) { w.opaque(*value); });
}

std::optional<Bytes> read_optional_bytes(Codec::Reader &in)
{
    std::optional<Bytes> value;
    in.optional([&](Codec::Reader &r) { value = r.opaque(); });
    return value;
}

SecretBytes read_secret(Codec::Reader &in)
{
    return SecretBytes(in.opaque());
}

void write_tree_private(Codec::Writer &out, const TreeKemPrivate &keys)
{
    out.u32(keys.leaf.value);
    out.vector([&](Codec::Writer &items) {
        for (const auto &[node, pair] : keys.keys) {
            items.u32(node);
            items.opaque(pair.secret_key);
            items.opaque(pair.public_key);
        }
    });
    out.vector([&](Codec::Writer &items) {
        for (const auto &[node, secret] : keys.path_secrets) {
            items.u32(node);
            items.opaque(secret);
        }
    });
}

void read_tree_private(Codec::Reader &in, TreeKemPrivate &keys)
{
    keys.leaf = LeafIndex(in.u32());
    in.vector([&](Codec::Reader &items) {
        while (items.ok() && !items.empty()) {
            const uint32_t node = items.u32();
            HpkeKeyPair pair;
            pair.secret_key = read_secret(items);
            pair.public_key = items.opaque();
            keys.keys[node] = std::move(pair);
        }
    });
    in.vector([&](Codec::Reader &items) {
        while (items.ok() && !items.empty()) {
            const uint32_t node = items.u32();
            keys.path_secrets[node] = read_secret(items);
        }
    });
}

void write_epoch_keys(Codec::Writer &out, const EpochKeys &keys)
{
    out.opaque(keys.sender_data_secret);
    out.optional(keys.exporter_secret.has_value(), [&](Codec::Writer &w) { w.opaque(*keys.exporter_secret); });
    out.opaque(keys.external_secret);
    out.opaque(keys.confirmation_key);
    out.opaque(keys.membership_key);
    out.opaque(keys.resumption_psk);
    out.opaque(keys.epoch_authenticator);
    out.opaque(keys.init_secret);
}

void read_epoch_keys(Codec::Reader &in, EpochKeys &keys)
{
    keys.sender_data_secret = read_secret(in);
    keys.exporter_secret.reset();
    in.optional([&](Codec::Reader &r) { keys.exporter_secret = read_secret(r); });
    keys.external_secret = read_secret(in);
    keys.confirmation_key = read_secret(in);
    keys.membership_key = read_secret(in);
    keys.resumption_psk = read_secret(in);
    keys.epoch_authenticator = read_secret(in);
    keys.init_secret = read_secret(in);
}

} // namespace

EpochKeys EpochKeys::from(const EpochSecrets &secrets)
{
    EpochKeys keys;
    keys.sender_data_secret = secrets.sender_data_secret;
    keys.exporter_secret = secrets.exporter_secret;
    keys.external_secret = secrets.external_secret;
    keys.confirmation_key = secrets.confirmation_key;
    keys.membership_key = secrets.membership_key;
    keys.resumption_psk = secrets.resumption_psk;
    keys.epoch_authenticator = secrets.epoch_authenticator;
    keys.init_secret = secrets.init_secret;
    return keys;
}

void ProposalCache::insert(CachedProposal proposal)
{
    if (find(proposal.ref))
        return;
    m_items.push_back(std::move(proposal));
}

const CachedProposal *ProposalCache::find(ByteView ref) const
{
    auto found = std::find_if(m_items.begin(), m_items.end(), [&](const CachedProposal &item) {
        return std::equal(item.ref.begin(), item.ref.end(), ref.begin(), ref.end());
    });
    return found == m_items.end() ? nullptr : &*found;
}

MlsResult<SecretBytes> PastEpoch::encode() const
{
    Codec::Writer out;
    out.u8(kPastEpochFormat);
    out.u64(epoch);
    ZivraMls::encode(out, context);
    out.opaque(secret_tree.encode());
    out.opaque(sender_data_secret);
    out.opaque(membership_key);
    out.vector([&](Codec::Writer &items) {
        for (const auto &key : leaf_signature_keys)
            write_optional_bytes(items, key);
    });
    out.opaque(resumption_psk);
    if (!out.ok())
        return unexpected(serialization("past epoch does not encode"));
    return SecretBytes(out.take());
}

MlsResult<PastEpoch> PastEpoch::decode(ByteView bytes, const CryptoProvider &crypto)
{
    Codec::Reader in(bytes);
    PastEpoch past;
    const uint8_t format = in.u8();
    if (in.ok() && format != kPastEpochFormat && format != kPastEpochFormatWithoutPsk)
        return unexpected(serialization("past epoch of unknown format " + std::to_string(format)));
    past.epoch = in.u64();
    ZivraMls::decode(in, past.context);
    const SecretBytes tree_bytes = read_secret(in);
    past.sender_data_secret = read_secret(in);
    past.membership_key = read_secret(in);
    in.vector([&](Codec::Reader &items) {
        while (items.ok() && !items.empty())
            past.leaf_signature_keys.push_back(read_optional_bytes(items));
    });
    if (format == kPastEpochFormat)
        past.resumption_psk = read_secret(in);
    if (!in.finish())
        return unexpected(serialization("past epoch: " + in.error().message));
    if (past.context.epoch != past.epoch)
        return unexpected(serialization("past epoch: epoch and context disagree"));
    auto suite = crypto.cipher_suite_provider(past.context.cipher_suite);
    if (!suite)
        return unexpected(MlsError::make(MlsError::Kind::UnsupportedCipherSuite,
                                         "unsupported cipher suite " + std::to_string(past.context.cipher_suite)));
    auto tree = SecretTree::decode(*suite, tree_bytes);
    if (!tree)
        return unexpected(serialization("past epoch: " + tree.error().message));
    past.secret_tree = std::move(*tree);
    return past;
}

PastEpoch GroupState::to_past_epoch() const
{
    PastEpoch past;
    past.epoch = context.epoch;
    past.context = context;
    past.secret_tree = secret_tree;
    past.sender_data_secret = keys.sender_data_secret;
    past.membership_key = keys.membership_key;
    past.resumption_psk = keys.resumption_psk;
    past.leaf_signature_keys.resize(tree.leaf_count().value);
    for (uint32_t i = 0; i < tree.leaf_count().value; ++i) {
        if (const LeafNode *leaf = tree.leaf_node(LeafIndex(i)))
            past.leaf_signature_keys[i] = leaf->signature_key;
    }
    return past;
}

GroupState GroupState::removed_copy() const
{
    GroupState gone;
    gone.context = context;
    gone.tree = tree;
    gone.tree_private.leaf = tree_private.leaf;
    gone.interim_transcript_hash = interim_transcript_hash;
    gone.confirmation_tag = confirmation_tag;
    gone.pending_key_package_ref = pending_key_package_ref;
    gone.removed = true;
    gone.reinit = reinit;
    return gone;
}

MlsResult<SecretBytes> GroupState::encode_snapshot() const
{
    auto tree_bytes = tree.to_bytes();
    if (!tree_bytes)
        return unexpected(serialization("ratchet tree does not encode: " + tree_bytes.error().message));

    Codec::Writer out;
    out.u8(kSnapshotFormat);
    ZivraMls::encode(out, context);
    out.opaque(*tree_bytes);
    write_tree_private(out, tree_private);
    out.opaque(interim_transcript_hash);
    out.opaque(confirmation_tag);
    out.opaque(signature_secret_key);
    write_epoch_keys(out, keys);
    out.opaque(removed ? SecretBytes() : secret_tree.encode());
    out.vector([&](Codec::Writer &items) {
        for (const CachedProposal &cached : proposals.items()) {
            items.opaque(cached.ref);
            ZivraMls::encode(items, cached.proposal);
            ZivraMls::encode(items, cached.sender);
        }
    });
    write_optional_bytes(out, pending_key_package_ref);
    out.u8(removed ? 1 : 0);
    out.optional(reinit.has_value(), [&](Codec::Writer &w) { ZivraMls::encode(w, *reinit); });
    out.vector([&](Codec::Writer &items) {
        for (const HpkeKeyPair &pair : update_keys) {
            items.opaque(pair.secret_key);
            items.opaque(pair.public_key);
        }
    });
    if (!out.ok())
        return unexpected(serialization("group state does not encode"));
    return SecretBytes(out.take());
}

MlsResult<GroupState> GroupState::decode_snapshot(ByteView bytes, const CryptoProvider &crypto)
{
    Codec::Reader in(bytes);
    GroupState state;
    const uint8_t format = in.u8();
    if (in.ok() && format != kSnapshotFormat && format != kSnapshotFormatWithoutReinit
        && format != kSnapshotFormatWithoutRemoved)
        return unexpected(serialization("group snapshot of unknown format " + std::to_string(format)));
    ZivraMls::decode(in, state.context);
    const Bytes tree_bytes = in.opaque();
    read_tree_private(in, state.tree_private);
    state.interim_transcript_hash = in.opaque();
    state.confirmation_tag = in.opaque();
    state.signature_secret_key = read_secret(in);
    read_epoch_keys(in, state.keys);
    const SecretBytes secret_tree_bytes = read_secret(in);
    in.vector([&](Codec::Reader &items) {
        while (items.ok() && !items.empty()) {
            CachedProposal cached;
            cached.ref = items.opaque();
            ZivraMls::decode(items, cached.proposal);
            ZivraMls::decode(items, cached.sender);
            if (items.ok())
                state.proposals.insert(std::move(cached));
        }
    });
    state.pending_key_package_ref = read_optional_bytes(in);
    if (format != kSnapshotFormatWithoutRemoved) {
        const uint8_t removed = in.u8();
        if (in.ok() && removed > 1)
            return unexpected(serialization("group snapshot: removed flag " + std::to_string(removed)));
        state.removed = removed == 1;
    }
    if (format == kSnapshotFormat) {
        in.optional([&](Codec::Reader &r) {
            ReInit reinit;
            ZivraMls::decode(r, reinit);
            state.reinit = std::move(reinit);
        });
        in.vector([&](Codec::Reader &items) {
            while (items.ok() && !items.empty()) {
                HpkeKeyPair pair;
                pair.secret_key = read_secret(items);
                pair.public_key = items.opaque();
                state.update_keys.push_back(std::move(pair));
            }
        });
    }
    if (!in.finish())
        return unexpected(serialization("group snapshot: " + in.error().message));

    auto suite = crypto.cipher_suite_provider(state.context.cipher_suite);
    if (!suite)
        return unexpected(MlsError::make(MlsError::Kind::UnsupportedCipherSuite,
                                         "unsupported cipher suite " + std::to_string(state.context.cipher_suite)));
    auto tree = RatchetTree::from_bytes(tree_bytes);
    if (!tree)
        return unexpected(serialization("group snapshot: ratchet tree: " + tree.error().message));
    state.tree = std::move(*tree);
    if (!state.tree.leaf_node(state.tree_private.leaf))
        return unexpected(serialization("group snapshot: own leaf is not in the tree"));
    if (state.removed)
        return state;
    auto secret_tree = SecretTree::decode(*suite, secret_tree_bytes);
    if (!secret_tree)
        return unexpected(serialization("group snapshot: " + secret_tree.error().message));
    state.secret_tree = std::move(*secret_tree);
    return state;
}

} // namespace ZivraMls
