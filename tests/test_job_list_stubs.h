#pragma once
// The lock and the condition that tests of the job lists drive them with on one thread: nothing to
// lock, and a wait that returns at once; and a fixture of eight queue jobs taken as the workers take them.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "db/db_queue.h"

namespace dbtest {

struct NoLock {
    void lock() {}
    void unlock() {}
};
struct NoCond {
    void waitMs(NoLock&, int) {}
};

class QueueOrderFixture : public ::testing::Test {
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

}  // namespace dbtest
