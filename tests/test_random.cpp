// Per-thread generators: inclusive ranges, the standard distribution's exact results, no reseeding.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/random.h"
#include "support/queued_random.h"

namespace {

TEST(Random, EqualBoundsDrawNothing) {
    const std::mt19937 before = UTIL_gameTwister();
    EXPECT_EQ(UTIL_random(5, 5), 5);
    EXPECT_EQ(UTIL_random(-9, -9), -9);
    EXPECT_TRUE(UTIL_gameTwister() == before);
}

TEST(Random, MatchesTheStandardUniformDistribution) {
    struct Range {
        int lo, hi;
    };
    const Range ranges[] = {
        {1, 10},      {0, 1},       {-3, 0},      {0, 99}, {-1000000, 1000000}, {INT_MIN, INT_MAX - 1},
        {0, INT_MAX}, {INT_MIN, 0}, {-5, 1 << 30}};
    for (const Range& r : ranges) {
        UTIL_gameTwister().seed(20240601u);
        std::mt19937 reference(20240601u);
        std::uniform_int_distribution<int> dist(r.lo, r.hi);
        for (int i = 0; i < 2000; ++i) {
            const int v = UTIL_random(r.lo, r.hi);
            ASSERT_EQ(v, dist(reference)) << r.lo << ".." << r.hi << " draw " << i;
        }
    }
}

TEST(Random, ReversedBoundsDrawTheSameRange) {
    UTIL_gameTwister().seed(77u);
    std::vector<int> forward, backward;
    for (int i = 0; i < 200; ++i) forward.push_back(UTIL_random(1, 10));
    UTIL_gameTwister().seed(77u);
    for (int i = 0; i < 200; ++i) backward.push_back(UTIL_random(10, 1));
    EXPECT_EQ(forward, backward);
    std::set<int> seen(forward.begin(), forward.end());
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 10);
}

TEST(Random, FullRangeIsLoPlusTheRawDraw) {
    UTIL_gameTwister().seed(5u);
    std::mt19937 reference(5u);
    for (int i = 0; i < 100; ++i) {
        const uint32_t raw = static_cast<uint32_t>(reference());
        EXPECT_EQ(UTIL_random(INT_MIN, INT_MAX), static_cast<int>(static_cast<uint32_t>(INT_MIN) + raw));
        EXPECT_EQ(UTIL_random(INT_MAX, INT_MIN),
                  static_cast<int>(static_cast<uint32_t>(INT_MIN) + static_cast<uint32_t>(reference())));
    }
}

TEST(Random, RandomToCoversZeroToN) {
    EXPECT_EQ(UTIL_randomTo(0), 0);
    std::set<int> negative, positive;
    for (int i = 0; i < 500; ++i) {
        negative.insert(UTIL_randomTo(-3));
        positive.insert(UTIL_randomTo(2));
    }
    EXPECT_EQ(negative, (std::set<int>{-3, -2, -1, 0}));
    EXPECT_EQ(positive, (std::set<int>{0, 1, 2}));
}

TEST(Random, MinstdStaysInRange) {
    struct Range {
        int a, b;
    };
    const Range ranges[] = {{1, 6}, {6, 1}, {0, 2147483645}, {INT_MIN, INT_MAX}, {-100, -90}};
    for (const Range& r : ranges) {
        const int lo = std::min(r.a, r.b), hi = std::max(r.a, r.b);
        for (int i = 0; i < 500; ++i) {
            const int v = UTIL_randomMinstd(r.a, r.b);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
        }
    }
    std::set<int> dice;
    for (int i = 0; i < 300; ++i) dice.insert(UTIL_randomMinstd(1, 6));
    EXPECT_EQ(dice.size(), 6u);
}

// The engine's state that makes its next output `out` (the multiplier's inverse modulo 2^31 - 1).
uint32_t stateBefore(uint64_t out) {
    const uint64_t m = 2147483647u;
    uint64_t inv = 1, base = 48271, e = m - 2;  // Fermat: 48271^(m-2) is the inverse
    for (; e; e >>= 1, base = base * base % m)
        if (e & 1) inv = inv * base % m;
    return static_cast<uint32_t>(out * inv % m);
}

TEST(Random, MinstdBucketsAreTheSpanOverTheValueCount) {
    // Five values: buckets of (2^31 - 3) / 5 = 429496729 outputs each, so output 429496729 (the 429496728th
    // after the first) still gives the first value and output 429496730 the second.
    UTIL_dungeonMinstd().seed(stateBefore(429496729));
    EXPECT_EQ(UTIL_randomMinstd(0, 4), 0);
    UTIL_dungeonMinstd().seed(stateBefore(429496730));
    EXPECT_EQ(UTIL_randomMinstd(0, 4), 1);
    // The widest span the rejection covers never answers past its upper bound.
    UTIL_dungeonMinstd().seed(stateBefore(2147483646));
    const int v = UTIL_randomMinstd(0, 2147483644);
    EXPECT_LE(v, 2147483644);
}

TEST(Random, ThreadsHaveTheirOwnGenerators) {
    // Drawing on this thread changes nothing on another and the other way round.
    UTIL_gameTwister().seed(99u);
    const std::mt19937 mine = UTIL_gameTwister();
    std::vector<uint32_t> firstDraws[2];
    std::thread workers[2];
    for (int t = 0; t < 2; ++t) {
        workers[t] = std::thread([&firstDraws, t] {
            for (int i = 0; i < 8; ++i) firstDraws[t].push_back(static_cast<uint32_t>(UTIL_gameTwister()()));
            for (int i = 0; i < 100; ++i) UTIL_random(0, 1000);
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_TRUE(UTIL_gameTwister() == mine);
    EXPECT_NE(firstDraws[0], firstDraws[1]);  // each seeded from the random device
}

TEST(Random, SeededOnceThenNeverReseededByDraws) {
    std::thread([] {
        // The first draw seeds; a state set afterwards is kept by the following draws.
        UTIL_random(1, 2);
        UTIL_gameTwister().seed(1234u);
        std::mt19937 reference(1234u);
        std::uniform_int_distribution<int> dist(0, 50);
        for (int i = 0; i < 50; ++i) ASSERT_EQ(UTIL_random(0, 50), dist(reference));
        // The script twister is this thread's own and seeds the standard way.
        UTIL_scriptTwister().seed(42u);
        std::mt19937 script(42u);
        EXPECT_EQ(UTIL_scriptTwister()(), script());
    }).join();
}

TEST(Random, InstalledSourceServesTheDrawsOfItsThreadOnly) {
    const std::mt19937 before = UTIL_gameTwister();
    int other = 0;
    {
        QueuedRandom q;
        q.push(7).push(0).push(3);
        EXPECT_EQ(UTIL_random(10, 1), 7);  // bounds reach the source ordered
        EXPECT_EQ(UTIL_randomTo(-4), 0);
        EXPECT_EQ(UTIL_random(5, 5), 5);  // equal bounds draw nothing, as without a source
        EXPECT_EQ(UTIL_random(0, 99), 3);
        std::thread([&other] { other = UTIL_random(1000, 2000); }).join();
        const std::vector<std::pair<int, int>> want = {{1, 10}, {-4, 0}, {0, 99}};
        EXPECT_EQ(q.asked(), want);
        EXPECT_EQ(q.left(), 0u);
    }
    EXPECT_GE(other, 1000);
    EXPECT_TRUE(UTIL_gameTwister() == before);  // the twister never moved while the source served
    UTIL_random(0, 1);
    EXPECT_FALSE(UTIL_gameTwister() == before);
}

}  // namespace
