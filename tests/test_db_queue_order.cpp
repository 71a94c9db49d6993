// The order in which database workers take the queue's jobs: one account's jobs one at a time and in the
// order queued (an older periodic save must not commit after a logout save), other accounts unhindered.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/db_queue.h"
#include "test_job_list_stubs.h"

namespace {

using QueueOrder = dbtest::QueueOrderFixture;

}  // namespace

TEST_F(QueueOrder, OneAccountsJobsWaitForEachOtherOthersPass) {
    queue(0, "alice");  // a periodic save
    queue(1, "ALICE");  // her logout save, the key typed in another case
    queue(2, "bob");
    queue(3, "");  // a job of no account
    EXPECT_EQ(take(), 0);
    // Alice's logout waits while her save runs; bob's job and the system job go first.
    EXPECT_EQ(take(), 2);
    EXPECT_EQ(take(), 3);
    EXPECT_EQ(take(), -1);
    finish(0);
    EXPECT_EQ(take(), 1);
}

TEST_F(QueueOrder, AJobWaitsBehindAnEarlierWaitingJobOfItsAccount) {
    queue(0, "carol");
    queue(1, "dave");
    EXPECT_EQ(take(), 0);
    queue(2, "dave");  // queued after dave's first, which has not started
    queue(3, "carol");
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(take(), -1);  // dave's second waits for his first, carol's second for her first
    finish(1);
    EXPECT_EQ(take(), 2);
    finish(0);
    EXPECT_EQ(take(), 3);
}

// The pair job waits for a running job of either of its accounts; jobs of a third account pass it.
TEST_F(QueueOrder, PairWaitsForEitherAccount) {
    queue(0, "bob", "");     // bob's periodic save
    queue(1, "ann", "BOB");  // the pair
    queue(2, "carl", "");
    queue(3, "ann", "");  // ann's save after the trade
    EXPECT_EQ(take(), 0);
    EXPECT_EQ(take(), 2);  // the pair waits for bob's save, ann's later save for the pair
    EXPECT_EQ(take(), -1);
    JobList_unlink(&nodes[0]);
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(take(), -1);
    JobList_unlink(&nodes[1]);
    EXPECT_EQ(take(), 3);
}
