// The order in which database workers take the queue's jobs: one account's jobs one at a time and in the
// order queued (an older periodic save must not commit after a logout save), other accounts unhindered.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/db_queue.h"
#include "test_job_list_stubs.h"

namespace {

using dbtest::NoCond;
using dbtest::NoLock;

class QueueOrder : public ::testing::Test {
  protected:
    std::vector<DbJob> nodes = std::vector<DbJob>(8);
    JobLists<DbJob> lists;
    NoLock lock;
    NoCond cond;

    void SetUp() override { lists.reset(); }

    // A waiting job of the account, and of the second one for a job of two players.
    DbJob* queue(int id, const char* account, const char* account2 = "") {
        DbJob& j = nodes[static_cast<size_t>(id)];
        j = DbJob{};
        j.id = id;
        std::snprintf(j.cdkey, sizeof j.cdkey, "%s", account);
        std::snprintf(j.cdkey2, sizeof j.cdkey2, "%s", account2);
        j.state = 1;
        lists.waiting.append(&j);
        return &j;
    }
    // What the next worker takes (-1 none), as the queue's own take does.
    int take() {
        NoLock cl;
        DbJob* j = JobQueue_takeWaiting(lock, lists, cl, cond, 0, DB_noEarlierJobOfAccount);
        return j ? j->id : -1;
    }
    void finish(int id) {
        JobList_unlink(&nodes[static_cast<size_t>(id)]);
        nodes[static_cast<size_t>(id)].state = 3;
        lists.done.append(&nodes[static_cast<size_t>(id)]);
    }
};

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
