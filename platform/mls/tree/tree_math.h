// Index arithmetic of the ratchet tree in its array representation
// (RFC 9420 Appendix C): leaves at even node indices, parents at odd ones,
// and a tree that is always full, its leaf count a power of two.
//
// Leaf and node indices are distinct types so that one is never passed
// where the other is meant; LeafCount is the width of the tree in leaves.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace ZivraMls {

struct LeafIndex
{
    uint32_t value = 0;

    constexpr LeafIndex() = default;
    constexpr explicit LeafIndex(uint32_t v)
        : value(v)
    { }
    friend constexpr auto operator<=>(LeafIndex, LeafIndex) = default;
};

struct NodeIndex
{
    uint32_t value = 0;

    constexpr NodeIndex() = default;
    constexpr explicit NodeIndex(uint32_t v)
        : value(v)
    { }
    friend constexpr auto operator<=>(NodeIndex, NodeIndex) = default;
};

struct LeafCount
{
    uint32_t value = 0;

    constexpr LeafCount() = default;
    constexpr explicit LeafCount(uint32_t v)
        : value(v)
    { }
    friend constexpr auto operator<=>(LeafCount, LeafCount) = default;
};

// Largest leaf count a tree may have: its node width must fit in uint32.
constexpr uint32_t kMaxLeafCount = uint32_t(1) << 30;

// Smallest power of two at least n (1 for n = 0): the width of a full tree
// holding n leaves.
LeafCount full_leaf_count(uint32_t n);

// Number of nodes of a tree of n leaves: 2n - 1 (0 for n = 0).
uint32_t node_width(LeafCount n);

constexpr bool is_leaf(NodeIndex x) { return (x.value & 1) == 0; }
constexpr NodeIndex to_node(LeafIndex leaf) { return NodeIndex(leaf.value * 2); }
// x must be a leaf.
constexpr LeafIndex to_leaf(NodeIndex x) { return LeafIndex(x.value / 2); }

// Height above the leaves: 0 for a leaf, the number of trailing one bits
// otherwise.
uint32_t level(NodeIndex x);

// The root of a (full) tree of n leaves; n must be at least 1.
NodeIndex root(LeafCount n);

// Children of a parent node; nullopt for a leaf.
std::optional<NodeIndex> left(NodeIndex x);
std::optional<NodeIndex> right(NodeIndex x);

// The parent and sibling within a tree of n leaves; nullopt for the root
// and for a node outside the tree.
std::optional<NodeIndex> parent(NodeIndex x, LeafCount n);
std::optional<NodeIndex> sibling(NodeIndex x, LeafCount n);

// The nodes from x's parent up to the root, in that order (empty for the
// root itself).
std::vector<NodeIndex> direct_path(NodeIndex x, LeafCount n);
inline std::vector<NodeIndex> direct_path(LeafIndex leaf, LeafCount n) { return direct_path(to_node(leaf), n); }

// The siblings of x and of each node of its direct path except the root.
std::vector<NodeIndex> copath(NodeIndex x, LeafCount n);
inline std::vector<NodeIndex> copath(LeafIndex leaf, LeafCount n) { return copath(to_node(leaf), n); }

// The lowest node that has both x and y below it (or is one of them).
NodeIndex common_ancestor(NodeIndex x, NodeIndex y);
inline NodeIndex common_ancestor(LeafIndex x, LeafIndex y) { return common_ancestor(to_node(x), to_node(y)); }

// Whether node `below` lies in the subtree rooted at `ancestor` (a node is
// in its own subtree).
bool is_in_subtree(NodeIndex ancestor, NodeIndex below);

// The leaves under x, from left to right: [first, first + count).
LeafIndex first_leaf(NodeIndex x);
uint32_t leaf_span(NodeIndex x);

} // namespace ZivraMls
