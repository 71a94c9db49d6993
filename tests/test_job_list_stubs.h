#pragma once
// The lock and the condition that tests of the job lists drive them with on one thread: nothing to
// lock, and a wait that returns at once.

namespace dbtest {

struct NoLock {
    void lock() {}
    void unlock() {}
};
struct NoCond {
    void waitMs(NoLock&, int) {}
};

}  // namespace dbtest
