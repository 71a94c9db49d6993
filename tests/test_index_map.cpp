// The index map of the data tables and the message texts: the choice between the dense array and
// the hash map, and the keys it ignores.

#include <gtest/gtest.h>

#include "core/index_map.h"

namespace {

TEST(IndexMap, DenseRangeAnswersMinusOneOutsideAndStoresInside) {
    IndexMap m;
    ASSERT_EQ(m.init(100, 10), 1);
    EXPECT_TRUE(m.dense());
    EXPECT_EQ(m.get(99), -1);
    EXPECT_EQ(m.get(100), -1);
    m.set(5, 7);
    m.set(100, 3);  // outside the range: ignored
    m.set(-1, 3);   // negative: never stored
    EXPECT_EQ(m.get(5), 7);
    EXPECT_EQ(m.get(100), -1);
    EXPECT_EQ(m.get(-1), -1);
}

TEST(IndexMap, ModeFollowsTheRangeAgainstTheLimits) {
    const struct {
        int64_t range, entries;
        bool dense;
    } cases[] = {
        {IndexMap::kDenseLimit, 1, true},            // the comparison is strict
        {IndexMap::kDenseLimit + 1, 1, false},       // beyond both limits
        {IndexMap::kDenseLimit + 1, 4000000, true},  // three ints per entry still pay
        {20000000, 10, false},
        {0, 0, true},
    };
    for (const auto& c : cases) {
        IndexMap m;
        ASSERT_EQ(m.init(c.range, c.entries), 1);
        EXPECT_EQ(m.dense(), c.dense) << c.range << " " << c.entries;
    }
}

TEST(IndexMap, SparseKeysLiveInTheHashMap) {
    IndexMap m;
    ASSERT_EQ(m.init(20000000, 10), 1);
    EXPECT_EQ(m.get(19999999), -1);  // empty map
    m.set(19999999, 3);
    m.set(4, 1);
    m.set(4, 2);  // replaced
    m.set(-7, 9);
    EXPECT_EQ(m.get(19999999), 3);
    EXPECT_EQ(m.get(4), 2);
    EXPECT_EQ(m.get(-7), -1);
    EXPECT_EQ(m.get(5), -1);
    // A second init starts empty, in the other mode.
    ASSERT_EQ(m.init(10, 10), 1);
    EXPECT_TRUE(m.dense());
    EXPECT_EQ(m.get(4), -1);
}

TEST(IndexMap, SetupTakesTheHighestKey) {
    IndexMap m;
    ASSERT_TRUE(m.setup(100, 2));
    m.set(100, 1);
    EXPECT_EQ(m.get(100), 1);
    EXPECT_FALSE(m.setup(-1, 0));
    EXPECT_FALSE(m.initialised());
    EXPECT_EQ(m.get(100), -1);
}

}  // namespace
