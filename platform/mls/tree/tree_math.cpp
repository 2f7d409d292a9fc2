#include "mls/tree/tree_math.h"

#include <bit>

namespace ZivraMls {

LeafCount full_leaf_count(uint32_t n)
{
    if (n <= 1)
        return LeafCount(1);
    return LeafCount(std::bit_ceil(n));
}

uint32_t node_width(LeafCount n)
{
    return n.value == 0 ? 0 : 2 * (n.value - 1) + 1;
}

uint32_t level(NodeIndex x)
{
    return uint32_t(std::countr_one(x.value));
}

NodeIndex root(LeafCount n)
{
    const uint32_t width = node_width(n);
    if (width == 0)
        return NodeIndex(0);
    // The highest power of two not above the width, less one.
    return NodeIndex(std::bit_floor(width) - 1);
}

std::optional<NodeIndex> left(NodeIndex x)
{
    const uint32_t k = level(x);
    if (k == 0)
        return std::nullopt;
    return NodeIndex(x.value ^ (uint32_t(1) << (k - 1)));
}

std::optional<NodeIndex> right(NodeIndex x)
{
    const uint32_t k = level(x);
    if (k == 0)
        return std::nullopt;
    return NodeIndex(x.value ^ (uint32_t(3) << (k - 1)));
}

std::optional<NodeIndex> parent(NodeIndex x, LeafCount n)
{
    if (x.value >= node_width(n) || x == root(n))
        return std::nullopt;
    const uint32_t k = level(x);
    const uint32_t b = (x.value >> (k + 1)) & 1;
    return NodeIndex((x.value | (uint32_t(1) << k)) ^ (b << (k + 1)));
}

std::optional<NodeIndex> sibling(NodeIndex x, LeafCount n)
{
    const std::optional<NodeIndex> p = parent(x, n);
    if (!p)
        return std::nullopt;
    return x < *p ? right(*p) : left(*p);
}

std::vector<NodeIndex> direct_path(NodeIndex x, LeafCount n)
{
    std::vector<NodeIndex> path;
    for (std::optional<NodeIndex> p = parent(x, n); p; p = parent(*p, n))
        path.push_back(*p);
    return path;
}

std::vector<NodeIndex> copath(NodeIndex x, LeafCount n)
{
    std::vector<NodeIndex> result;
    if (x.value >= node_width(n))
        return result;
    for (NodeIndex node = x; node != root(n);) {
        result.push_back(*sibling(node, n));
        node = *parent(node, n);
    }
    return result;
}

NodeIndex common_ancestor(NodeIndex x, NodeIndex y)
{
    // One node may be above the other: then it is the ancestor.
    const uint32_t lx = level(x) + 1;
    const uint32_t ly = level(y) + 1;
    if (lx <= ly && (uint64_t(x.value) >> ly) == (uint64_t(y.value) >> ly))
        return y;
    if (ly <= lx && (uint64_t(x.value) >> lx) == (uint64_t(y.value) >> lx))
        return x;

    // Otherwise the ancestor is the shared prefix followed by 0 and ones.
    uint64_t a = x.value;
    uint64_t b = y.value;
    uint32_t k = 0;
    while (a != b) {
        a >>= 1;
        b >>= 1;
        ++k;
    }
    return NodeIndex(uint32_t((a << k) + (uint64_t(1) << (k - 1)) - 1));
}

LeafIndex first_leaf(NodeIndex x)
{
    const uint32_t k = level(x);
    // Clearing the k trailing ones gives the leftmost node index below x.
    return to_leaf(NodeIndex(x.value & ~((uint32_t(1) << k) - 1)));
}

uint32_t leaf_span(NodeIndex x)
{
    return uint32_t(1) << level(x);
}

bool is_in_subtree(NodeIndex ancestor, NodeIndex below)
{
    const uint32_t k = level(ancestor);
    const uint64_t low = uint64_t(ancestor.value) - ((uint64_t(1) << k) - 1);
    const uint64_t high = uint64_t(ancestor.value) + ((uint64_t(1) << k) - 1);
    return below.value >= low && below.value <= high;
}

} // namespace ZivraMls
