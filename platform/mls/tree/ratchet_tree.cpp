// The tree's shape and its edits; hashing is in tree_hash.cpp, the checks
// in tree_validation.cpp.
#include "mls/tree/ratchet_tree.h"
#include "mls/tree/tree_hash_cache_p.h"

#include <algorithm>

namespace ZivraMls {

namespace {

std::shared_ptr<const Node> shared(Node node)
{
    return std::make_shared<const Node>(std::move(node));
}

} // namespace

RatchetTree::RatchetTree()
    : m_cache(std::make_unique<HashCache>())
{ }

RatchetTree::RatchetTree(const RatchetTree &other)
    : m_leaf_count(other.m_leaf_count), m_nodes(other.m_nodes), m_cache(std::make_unique<HashCache>(*other.m_cache))
{ }

RatchetTree::RatchetTree(RatchetTree &&other) noexcept
    : m_leaf_count(other.m_leaf_count), m_nodes(std::move(other.m_nodes)), m_cache(std::move(other.m_cache))
{
    other.m_leaf_count = LeafCount(0);
    other.m_nodes.clear();
    other.m_cache = std::make_unique<HashCache>();
}

RatchetTree &RatchetTree::operator=(const RatchetTree &other)
{
    if (this != &other) {
        RatchetTree copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RatchetTree &RatchetTree::operator=(RatchetTree &&other) noexcept
{
    if (this != &other) {
        m_leaf_count = other.m_leaf_count;
        m_nodes = std::move(other.m_nodes);
        m_cache = std::move(other.m_cache);
        other.m_leaf_count = LeafCount(0);
        other.m_nodes.clear();
        other.m_cache = std::make_unique<HashCache>();
    }
    return *this;
}

RatchetTree::~RatchetTree() = default;

TreeResult<RatchetTree> RatchetTree::from_nodes(RatchetTreeNodes nodes)
{
    if (nodes.empty())
        return unexpected(TreeError::make(TreeError::Kind::Malformed, "tree without nodes"));
    if (!nodes.back())
        return unexpected(TreeError::make(TreeError::Kind::Malformed, "tree ends with a blank node"));
    if (nodes.size() > node_width(LeafCount(kMaxLeafCount)))
        return unexpected(TreeError::make(TreeError::Kind::Malformed, "tree too large"));
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i])
            continue;
        const bool leafSlot = is_leaf(NodeIndex(uint32_t(i)));
        if (leafSlot != (nodes[i]->node_type() == NodeType::leaf))
            return unexpected(TreeError::make(TreeError::Kind::Malformed,
                                              "node " + std::to_string(i) + " is of the wrong type for its place"));
    }

    RatchetTree tree;
    // Leaves needed to hold every node: node i lies under leaf i / 2.
    const uint32_t leavesHeld = uint32_t(nodes.size() / 2 + 1);
    tree.m_leaf_count = full_leaf_count(leavesHeld);
    tree.m_nodes.reserve(node_width(tree.m_leaf_count));
    for (std::optional<Node> &node : nodes)
        tree.m_nodes.push_back(node ? shared(std::move(*node)) : nullptr);
    tree.m_nodes.resize(node_width(tree.m_leaf_count));
    tree.m_cache->reset(tree.m_nodes.size());
    return tree;
}

TreeResult<RatchetTree> RatchetTree::from_bytes(ByteView encoded)
{
    CodecResult<RatchetTreeNodes> nodes = Codec::decodeFromBytes<RatchetTreeNodes>(encoded);
    if (!nodes)
        return unexpected(TreeError::make(TreeError::Kind::Malformed, nodes.error().message));
    return from_nodes(std::move(*nodes));
}

size_t RatchetTree::extension_size() const
{
    size_t end = m_nodes.size();
    while (end > 0 && !m_nodes[end - 1])
        --end;
    return end;
}

RatchetTreeNodes RatchetTree::to_nodes() const
{
    RatchetTreeNodes nodes;
    const size_t end = extension_size();
    nodes.reserve(end);
    for (size_t i = 0; i < end; ++i)
        nodes.push_back(m_nodes[i] ? std::optional<Node>(*m_nodes[i]) : std::nullopt);
    return nodes;
}

TreeResult<Bytes> RatchetTree::to_bytes() const
{
    // The encoding of to_nodes(), written from the shared nodes without
    // copying them first.
    const size_t end = extension_size();
    CodecResult<Bytes> encoded = Codec::encodeSized([&](Codec::Writer &out) {
        out.vector([&](Codec::Writer &items) {
            for (size_t i = 0; i < end; ++i)
                items.optional(m_nodes[i] != nullptr, [&](Codec::Writer &item) { encode(item, *m_nodes[i]); });
        });
    });
    if (!encoded)
        return unexpected(TreeError::make(TreeError::Kind::Malformed, encoded.error().message));
    return std::move(*encoded);
}

bool RatchetTree::operator==(const RatchetTree &other) const
{
    return std::equal(m_nodes.begin(), m_nodes.end(), other.m_nodes.begin(), other.m_nodes.end(),
                      [](const std::shared_ptr<const Node> &a, const std::shared_ptr<const Node> &b) {
                          return a == b || (a && b && *a == *b);
                      });
}

uint32_t RatchetTree::member_count() const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_nodes.size(); i += 2)
        count += m_nodes[i] ? 1 : 0;
    return count;
}

const Node *RatchetTree::node(NodeIndex x) const
{
    return has_node(x) ? m_nodes[x.value].get() : nullptr;
}

const LeafNode *RatchetTree::leaf_node(LeafIndex leaf) const
{
    // 2 * leaf wraps around in 32 bits from 2^31 on: bound the leaf itself.
    if (leaf.value >= m_leaf_count.value)
        return nullptr;
    const Node *n = node(to_node(leaf));
    return n ? n->leaf_node() : nullptr;
}

const ParentNode *RatchetTree::parent_node(NodeIndex x) const
{
    const Node *n = node(x);
    return n ? n->parent_node() : nullptr;
}

const HPKEPublicKey *RatchetTree::encryption_key(NodeIndex x) const
{
    const Node *n = node(x);
    if (!n)
        return nullptr;
    if (const LeafNode *leaf = n->leaf_node())
        return &leaf->encryption_key;
    return &n->parent_node()->encryption_key;
}

std::optional<LeafIndex> RatchetTree::find_leaf(const std::function<bool(LeafIndex, const LeafNode &)> &match) const
{
    for (uint32_t i = 0; i < m_leaf_count.value; ++i) {
        const LeafNode *leaf = leaf_node(LeafIndex(i));
        if (leaf && match(LeafIndex(i), *leaf))
            return LeafIndex(i);
    }
    return std::nullopt;
}

void RatchetTree::resize_leaves(LeafCount count)
{
    // The array form keeps every node's index when the width changes, so
    // remembered hashes of the nodes that stay remain right; only the new
    // root's and the dropped nodes' change.
    m_leaf_count = count;
    m_nodes.resize(node_width(count));
    m_cache->resize(m_nodes.size());
    if (count.value > 0)
        m_cache->forget(root(count));
}

void RatchetTree::changed(NodeIndex x)
{
    m_cache->forget(x);
    for (NodeIndex p : direct_path(x, m_leaf_count))
        m_cache->forget(p);
}

LeafIndex RatchetTree::add_leaf(LeafNode leaf)
{
    std::optional<LeafIndex> slot;
    for (uint32_t i = 0; i < m_leaf_count.value && !slot; ++i) {
        if (!m_nodes[to_node(LeafIndex(i)).value])
            slot = LeafIndex(i);
    }
    if (!slot) {
        slot = LeafIndex(m_leaf_count.value);
        resize_leaves(LeafCount(m_leaf_count.value == 0 ? 1 : m_leaf_count.value * 2));
    }

    const NodeIndex x = to_node(*slot);
    m_nodes[x.value] = shared(Node { std::move(leaf) });
    for (NodeIndex p : direct_path(x, m_leaf_count)) {
        if (const ParentNode *parent = parent_node(p)) {
            ParentNode above = *parent;
            above.unmerged_leaves.push_back(slot->value);
            m_nodes[p.value] = shared(Node { std::move(above) });
        }
    }
    changed(x);
    return *slot;
}

TreeResult<void> RatchetTree::update_leaf(LeafIndex leaf, LeafNode replacement)
{
    if (!leaf_node(leaf))
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "update of a blank leaf"));
    blank_direct_path(leaf);
    m_nodes[to_node(leaf).value] = shared(Node { std::move(replacement) });
    changed(to_node(leaf));
    return {};
}

TreeResult<void> RatchetTree::remove_leaf(LeafIndex leaf)
{
    if (!leaf_node(leaf))
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "removal of a blank leaf"));
    m_nodes[to_node(leaf).value].reset();
    blank_direct_path(leaf);
    changed(to_node(leaf));

    // Halve while the right half holds no leaf; the parents there are blank
    // already, since every removal blanks its whole direct path.
    while (m_leaf_count.value > 1) {
        const uint32_t half = m_leaf_count.value / 2;
        bool rightBlank = true;
        for (uint32_t i = half; i < m_leaf_count.value && rightBlank; ++i)
            rightBlank = !m_nodes[to_node(LeafIndex(i)).value];
        if (!rightBlank)
            break;
        resize_leaves(LeafCount(half));
    }
    return {};
}

void RatchetTree::blank_direct_path(LeafIndex leaf)
{
    for (NodeIndex p : direct_path(leaf, m_leaf_count)) {
        m_nodes[p.value].reset();
        m_cache->forget(p);
    }
}

void RatchetTree::set_parent_node(NodeIndex x, ParentNode parent)
{
    if (!has_node(x) || is_leaf(x))
        return;
    m_nodes[x.value] = shared(Node { std::move(parent) });
    changed(x);
}

TreeResult<void> RatchetTree::set_leaf_node(LeafIndex leaf, LeafNode node)
{
    if (leaf.value >= m_leaf_count.value)
        return unexpected(TreeError::make(TreeError::Kind::NoSuchLeaf, "leaf outside the tree"));
    m_nodes[to_node(leaf).value] = shared(Node { std::move(node) });
    changed(to_node(leaf));
    return {};
}

std::vector<NodeIndex> RatchetTree::resolution(NodeIndex x, const std::vector<LeafIndex> &exclude) const
{
    std::vector<NodeIndex> result;
    if (!has_node(x))
        return result;
    const auto excluded = [&](uint32_t leaf) {
        return std::find(exclude.begin(), exclude.end(), LeafIndex(leaf)) != exclude.end();
    };
    const std::function<void(NodeIndex)> walk = [&](NodeIndex n) {
        const Node *content = m_nodes[n.value].get();
        if (!content) {
            if (!is_leaf(n)) {
                walk(*left(n));
                walk(*right(n));
            }
            return;
        }
        if (is_leaf(n)) {
            if (!excluded(to_leaf(n).value))
                result.push_back(n);
            return;
        }
        result.push_back(n);
        for (uint32_t u : content->parent_node()->unmerged_leaves) {
            if (!excluded(u))
                result.push_back(to_node(LeafIndex(u)));
        }
    };
    walk(x);
    return result;
}

RatchetTree::FilteredPath RatchetTree::filtered_path(LeafIndex leaf) const
{
    FilteredPath result;
    const std::vector<NodeIndex> path = direct_path(leaf, m_leaf_count);
    const std::vector<NodeIndex> co = copath(leaf, m_leaf_count);
    for (size_t i = 0; i < path.size(); ++i) {
        if (!resolution(co[i]).empty()) {
            result.direct_path.push_back(path[i]);
            result.copath.push_back(co[i]);
        }
    }
    return result;
}

std::vector<NodeIndex> RatchetTree::filtered_direct_path(LeafIndex leaf) const
{
    return filtered_path(leaf).direct_path;
}

std::vector<NodeIndex> RatchetTree::filtered_copath(LeafIndex leaf) const
{
    return filtered_path(leaf).copath;
}

} // namespace ZivraMls
