// The tracked allocator: zeroed blocks, exact counts, reports for foreign and released blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "core/translate.h"

namespace {

// Checks the tracked allocator by comparing the totals of bytes and blocks in use before and after
// each operation, and by capturing the console text of calls that are refused. A block is known by
// its address: MyAllocSize gives the recorded size, or -1 for an address without a record. The
// totals belong to the whole process, so a test takes its own baseline and compares differences.
// The file name and line given to each call are invented, which lets a report be matched to one
// exact call. Order matters at the end, where the last test empties the record for everybody.
class AllocTest : public testing::Test {
  protected:
    // The texts matched below must come out with no catalogue at this path, so they do not depend
    // on an installed translation.
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
};

TEST_F(AllocTest, AllocGivesZeroedCountedRecordedBlock) {
    const int64_t bytes = MEMORY_bytesInUse();
    const int blocks = MEMORY_blocksInUse();
    auto* p = static_cast<unsigned char*>(MyAlloc(100, "caller.cpp", 7));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
    // The total grows by the 100 bytes asked for, with no bookkeeping of the allocator counted in.
    EXPECT_EQ(MEMORY_bytesInUse(), bytes + 100);
    EXPECT_EQ(MEMORY_blocksInUse(), blocks + 1);
    EXPECT_EQ(MyAllocSize(p), 100);
    MyFree(p, "caller.cpp", 8);
    EXPECT_EQ(MEMORY_bytesInUse(), bytes);
    EXPECT_EQ(MEMORY_blocksInUse(), blocks);
    // The released address serves only as a key for the lookup; the memory behind it is not read.
    EXPECT_EQ(MyAllocSize(p), -1);
}

TEST_F(AllocTest, SecondFreeIsReportedAndChangesNothing) {
    void* p = MyAlloc(32, "caller.cpp", 1);
    ASSERT_NE(p, nullptr);
    MyFree(p, "caller.cpp", 2);
    const int64_t bytes = MEMORY_bytesInUse();
    const int blocks = MEMORY_blocksInUse();
    testing::internal::CaptureStdout();
    MyFree(p, "caller.cpp", 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Not MyFree Ptr (caller.cpp:3) Add="), std::string::npos) << out;
    EXPECT_EQ(MEMORY_bytesInUse(), bytes);
    EXPECT_EQ(MEMORY_blocksInUse(), blocks);
}

TEST_F(AllocTest, NullAndForeignBlocksAreReportedNeverReleased) {
    testing::internal::CaptureStdout();
    MyFree(nullptr, "caller.cpp", 10);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Not MyFree Ptr (caller.cpp:10)"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    MyFreeIfSet(nullptr, "caller.cpp", 11);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A heap block of someone else must survive a wrong MyFree.
    auto* foreign = static_cast<char*>(std::malloc(16));
    std::strcpy(foreign, "still mine");
    testing::internal::CaptureStdout();
    MyFree(foreign, "caller.cpp", 12);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Not MyFree Ptr (caller.cpp:12)"), std::string::npos) << out;
    // Had the wrong release reached the heap, this read would touch freed memory and the std::free
    // below would release the block twice.
    EXPECT_STREQ(foreign, "still mine");
    std::free(foreign);

    int onStack = 5;
    testing::internal::CaptureStdout();
    MyFree(&onStack, "caller.cpp", 13);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Not MyFree Ptr (caller.cpp:13)"), std::string::npos) << out;
}

TEST_F(AllocTest, ReallocMovesRecordAndKeepsTotalsExact) {
    auto* p = static_cast<unsigned char*>(MyAlloc(100, "caller.cpp", 20));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 100);
    // This baseline already holds the 100 bytes: growing to 300 adds 200, and shrinking to 40
    // later leaves 40 - 100 = -60 against it.
    const int64_t bytes = MEMORY_bytesInUse();
    const int blocks = MEMORY_blocksInUse();
    auto* q = static_cast<unsigned char*>(MyRealloc(p, 300, "caller.cpp", 21));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(MyAllocSize(q), 300);
    // The heap may grow a block in place. Then p is still the live address, and only a moved block
    // leaves an old address without a record.
    if (q != p) {
        EXPECT_EQ(MyAllocSize(p), -1);
    }
    EXPECT_EQ(MEMORY_bytesInUse(), bytes + 200);
    EXPECT_EQ(MEMORY_blocksInUse(), blocks);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], 0xAB) << i;
    for (int i = 100; i < 300; ++i) ASSERT_EQ(q[i], 0) << i;  // the grown part is zeroed too

    q = static_cast<unsigned char*>(MyRealloc(q, 40, "caller.cpp", 22));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(MyAllocSize(q), 40);
    EXPECT_EQ(MEMORY_bytesInUse(), bytes - 60);
    MyFree(q, "caller.cpp", 23);
}

TEST_F(AllocTest, FailedReallocLeavesBlockRecorded) {
    void* p = MyAlloc(64, "caller.cpp", 30);
    ASSERT_NE(p, nullptr);
    const int64_t bytes = MEMORY_bytesInUse();
    testing::internal::CaptureStdout();
    // As with the standard realloc, a failure returns null and leaves the old block with the
    // caller, who must still release it.
    void* q = MyRealloc(p, -5, "caller.cpp", 31);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(q, nullptr);
    EXPECT_NE(out.find("realloc failed."), std::string::npos) << out;
    EXPECT_NE(out.find("-5, caller.cpp:31"), std::string::npos) << out;
    EXPECT_EQ(MyAllocSize(p), 64);
    EXPECT_EQ(MEMORY_bytesInUse(), bytes);
    MyFree(p, "caller.cpp", 32);

    // A block this allocator never handed out is not passed to the heap's realloc.
    int onStack[4] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(MyRealloc(onStack, 100, "caller.cpp", 33), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("realloc failed."), std::string::npos);
}

TEST_F(AllocTest, NegativeSizeCannotAllocate) {
    const int64_t bytes = MEMORY_bytesInUse();
    const int blocks = MEMORY_blocksInUse();
    testing::internal::CaptureStdout();
    void* p = MyAlloc(-1, "caller.cpp", 40);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(out.find("Can't Allocate MyAlloc(caller.cpp:40) "), std::string::npos) << out;
    EXPECT_EQ(MEMORY_bytesInUse(), bytes);
    EXPECT_EQ(MEMORY_blocksInUse(), blocks);
}

TEST_F(AllocTest, PushAllocRefusesKnownAddress) {
    void* p = MyAlloc(8, "caller.cpp", 50);
    ASSERT_NE(p, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(PushAlloc(p, 8), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PushAlloc failed dup key."), std::string::npos) << out;
    EXPECT_EQ(MyAllocSize(p), 8);

    // Popped, the block is unknown; pushed again, it is known and can be released normally.
    BUF_popAlloc(p);
    EXPECT_EQ(MyAllocSize(p), -1);
    // Popping drops the record but not the memory. Without this push the MyFree below would refuse
    // the address and the block would leak.
    EXPECT_EQ(PushAlloc(p, 8), 1);
    MyFree(p, "caller.cpp", 51);
    EXPECT_EQ(MyAllocSize(p), -1);
}

TEST_F(AllocTest, ConcurrentAllocAndFreeKeepCountsExact) {
    const int64_t bytes = MEMORY_bytesInUse();
    const int blocks = MEMORY_blocksInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<void*> held;
            for (int i = 0; i < 2000; ++i) {
                held.push_back(MyAlloc(16 + (i % 7) + t, __FILE__, __LINE__));
                // Each thread keeps at most eight blocks between rounds, so allocations and
                // releases of the four threads interleave. The sizes run from 16 to 25 bytes (16 +
                // 0..6 + 0..3), so a release credited with another block's size would show in the
                // byte total.
                if (held.size() > 8) {
                    MyFree(held.front(), __FILE__, __LINE__);
                    held.erase(held.begin());
                }
            }
            for (void* p : held) MyFree(p, __FILE__, __LINE__);
        });
    }
    // The totals are compared only after every thread has released what it held.
    for (auto& th : threads) th.join();
    EXPECT_EQ(MEMORY_bytesInUse(), bytes);
    EXPECT_EQ(MEMORY_blocksInUse(), blocks);
}

TEST_F(AllocTest, InitLockOnlyOnce) {
    // The 1 needs a process in which no earlier test has set up the lock.
    EXPECT_EQ(MEMORY_initLock(), 1);
    EXPECT_EQ(MEMORY_initLock(), 0);
}

// Runs last in this program: it releases every recorded block.
TEST_F(AllocTest, FreeAllReleasesAndForgetsEveryBlock) {
    void* a = MyAlloc(10, "caller.cpp", 60);
    void* b = MyAlloc(20, "caller.cpp", 61);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    BUF_freeAllAlloc();
    // Both pointers dangle from here on and are used only as lookup keys.
    EXPECT_EQ(MyAllocSize(a), -1);
    EXPECT_EQ(MyAllocSize(b), -1);
    // A late release is only reported, so it cannot free the block a second time.
    testing::internal::CaptureStdout();
    MyFree(a, "caller.cpp", 62);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Not MyFree Ptr (caller.cpp:62)"),
              std::string::npos);
}

}  // namespace
