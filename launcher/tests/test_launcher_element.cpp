// ElementHolder: one counted reference taken on acquire and given back exactly once.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "kit_api.h"

// Checks the element reference counting of the kit table and of ElementHolder, which takes one
// reference when built and gives it back on release or destruction. The counts are read from
// outside through KIT_ElementRefCount, so each test starts from a fresh element at count 1 and
// compares with that. The last test covers the table itself, which has to be the same object for
// each caller.
TEST(LauncherElement, NullHandleIsRefused) {
    EXPECT_EQ(LAUNCHER_KitApi()->Element_UseElement(nullptr), KIT_INVALID_HANDLE);
    EXPECT_EQ(LAUNCHER_KitApi()->Element_UnuseElement(nullptr), KIT_INVALID_HANDLE);
    ElementHolder h(nullptr);
    EXPECT_FALSE(h);
    h.release();
    EXPECT_FALSE(h.attribute("window-state", nullptr));
}

TEST(LauncherElement, HoldsOneReferenceForItsScope) {
    HELEMENT root = KIT_ElementCreate({{"window-state", "shown"}});
    ASSERT_EQ(KIT_ElementRefCount(root), 1);
    {
        ElementHolder h(root);
        ASSERT_TRUE(h);
        EXPECT_EQ(KIT_ElementRefCount(root), 2);
        std::string state;
        EXPECT_TRUE(h.attribute("window-state", &state));
        EXPECT_EQ(state, "shown");
        EXPECT_FALSE(h.attribute("window-width", &state));
        h.release();
        EXPECT_EQ(KIT_ElementRefCount(root), 1);
        h.release();  // a second release gives nothing back
        EXPECT_EQ(KIT_ElementRefCount(root), 1);
    }
    EXPECT_EQ(KIT_ElementRefCount(root), 1);
    {
        ElementHolder h(root);
        EXPECT_EQ(KIT_ElementRefCount(root), 2);
    }
    EXPECT_EQ(KIT_ElementRefCount(root), 1);
    // The reference from creation belongs to the test, not to a holder, so it is given back by
    // hand.
    LAUNCHER_KitApi()->Element_UnuseElement(root);
}

TEST(LauncherElement, UnwindingGivesTheReferenceBack) {
    HELEMENT root = KIT_ElementCreate({});
    try {
        ElementHolder h(root);
        ASSERT_EQ(KIT_ElementRefCount(root), 2);
        // The throw leaves the scope without a release call, so only the holder's destructor can
        // bring the count from 2 back to 1.
        throw std::runtime_error("event handling failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(KIT_ElementRefCount(root), 1);
    LAUNCHER_KitApi()->Element_UnuseElement(root);
}

TEST(LauncherElement, KitTableIsOneForAllThreads) {
    const KitApi* seen[8] = {};
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so the array needs no lock; the joins come before the slots
    // are read.
    for (auto& s : seen) threads.emplace_back([&s] { s = LAUNCHER_KitApi(); });
    for (auto& t : threads) t.join();
    for (auto* s : seen) EXPECT_EQ(s, LAUNCHER_KitApi());
}
