// Tree math against vectors/mls/tree-math.json, plus the derived walks
// (direct path, copath, common ancestor) checked against their definitions.
#include "mls/tree/tree_math.h"

#include "../mls_vector_checks.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ZivraMls;

namespace {

// Every case of vectors/mls/tree-math.json (see tests/tools/mlsvectors).
TEST(TreeMath, WorkingGroupVectors)
{
    MlsVectors::expect_every_case_passes("tree-math", MlsVectorChecks::check_tree_math);
}

// Every pair of nodes of a 32-leaf tree: the common ancestor is the first
// node the two upward walks share, the copath is the walk's siblings, and
// leaf <-> node conversion round-trips.
TEST(TreeMath, WalksAgreeWithParentLinks)
{
    const LeafCount n(32);
    const uint32_t width = node_width(n);
    for (uint32_t i = 0; i < width; ++i) {
        const NodeIndex x(i);
        std::vector<NodeIndex> up { x };
        const std::vector<NodeIndex> path = direct_path(x, n);
        up.insert(up.end(), path.begin(), path.end());
        ASSERT_EQ(up.back(), root(n));

        const std::vector<NodeIndex> co = copath(x, n);
        ASSERT_EQ(co.size(), path.size());
        for (size_t k = 0; k < co.size(); ++k)
            EXPECT_EQ(co[k], *sibling(up[k], n));

        for (uint32_t j = 0; j < width; ++j) {
            const NodeIndex y(j);
            std::vector<NodeIndex> upY { y };
            const std::vector<NodeIndex> pathY = direct_path(y, n);
            upY.insert(upY.end(), pathY.begin(), pathY.end());
            const auto shared = std::find_first_of(up.begin(), up.end(), upY.begin(), upY.end());
            ASSERT_NE(shared, up.end());
            EXPECT_EQ(common_ancestor(x, y), *shared) << i << " " << j;
            EXPECT_EQ(is_in_subtree(x, y), std::find(upY.begin(), upY.end(), x) != upY.end()) << i << " " << j;
        }
        if (is_leaf(x)) {
            EXPECT_EQ(to_node(to_leaf(x)), x);
        }
    }
    EXPECT_EQ(full_leaf_count(5), LeafCount(8));
    EXPECT_EQ(full_leaf_count(8), LeafCount(8));
    EXPECT_EQ(full_leaf_count(0), LeafCount(1));
    EXPECT_TRUE(direct_path(root(n), n).empty());
    EXPECT_EQ(parent(NodeIndex(width), n), std::nullopt);
}

} // namespace
