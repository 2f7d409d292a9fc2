// A passive client over vectors/mls/passive-client-welcome.json (every
// suite in it, through the shared vector checks): with the given key
// package and private keys in its stores, and the external PSKs in its PSK
// store, it joins from the Welcome (with the given tree, or the GroupInfo's
// ratchet_tree extension), reaches the initial epoch authenticator, then
// processes each epoch's proposals and commit and reaches that epoch's
// authenticator (the current file has no epochs).
#include "../mls_vector_checks.h"

#include <gtest/gtest.h>

// Every case of the file (see tests/tools/mlsvectors), among them joins
// whose Welcome needs external PSKs and joins that take the tree from the
// GroupInfo's ratchet_tree extension.
TEST(PassiveClient, WelcomeVectors)
{
    const auto report =
        MlsVectors::expect_every_case_passes("passive-client-welcome", MlsVectorChecks::check_passive_client_welcome);
    EXPECT_GT(report.count("joins with external PSKs"), 0);
    EXPECT_GT(report.count("trees from the GroupInfo"), 0);
    EXPECT_GT(report.count("trees given"), 0);
}
