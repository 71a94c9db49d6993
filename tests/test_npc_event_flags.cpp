// The flags and counters event scripts keep: where each family stores a number (the player block or a
// store word under its key), which store is saved, set, clear and test, and the byte-wide counters.

#include <gtest/gtest.h>

#include <string>

#include "char/char_data.h"
#include "ext/ext_data.h"
#include "npc/npc_event.h"
#include "test_char_fixture.h"

namespace {

// Each test starts from one new player, writes flags or counters by number through the NPC
// functions, then checks the result twice: through the matching getter and by looking directly at
// the player block or the store word. The direct look pins down the storage place, which a setter
// and getter agreeing on a wrong place would otherwise hide. Flag numbers split into a word, n /
// 32, and a bit, n % 32; counters take one number each.
class EventFlags : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        p = player(1, "hero", 10, 10);
    }
    // A missing key reads as 0 here, just like a stored 0, so tests that must tell the two apart
    // call ExtData_find instead.
    int saved(const char* key) const { return ExtData_getInt(CHAR_getExtData(p), key); }
    int unsaved(const char* key) const { return ExtData_getInt(CHAR_getWorkStore(p), key); }
    Chara* p = nullptr;
};

using Setter = void (*)(Chara*, int);
using Getter = int (*)(Chara*, int);

TEST_F(EventFlags, EachFamilyKeepsItsNumbersInTheBlockThenInItsStore) {
    struct Case {
        const char* family;
        Setter set, clear;
        Getter get;
        int n;
        // The suffix is the word index n / 32, counted from flag 0 and not from the start of the
        // store: 512 gives 16, 300 gives 9.
        const char* key;  // null: kept in the player block
        bool savedStore;
    };
    const Case cases[] = {
        {"global", NPC_setGlobalFlag, NPC_clearGlobalFlag, NPC_getGlobalFlag, 511, nullptr, true},
        {"global", NPC_setGlobalFlag, NPC_clearGlobalFlag, NPC_getGlobalFlag, 512, "GlobalFlag16", true},
        {"T", NPC_setGlobalFlagT, NPC_clearGlobalFlagT, NPC_getGlobalFlagT, 255, nullptr, true},
        {"T", NPC_setGlobalFlagT, NPC_clearGlobalFlagT, NPC_getGlobalFlagT, 256, "GlobalFlagT8", true},
        {"local", NPC_setLocalFlag, NPC_clearLocalFlag, NPC_getLocalFlag, 255, nullptr, false},
        {"local", NPC_setLocalFlag, NPC_clearLocalFlag, NPC_getLocalFlag, 300, "LocalFlag9", false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.family) + " " + std::to_string(c.n);
        // For 300 this is bit 12, so 4096; 255 and 511 sit on bit 31, the last of their word.
        const int bit = 1 << (c.n % 32);
        ASSERT_EQ(c.get(p, c.n), 0) << what;
        c.set(p, c.n);
        EXPECT_EQ(c.get(p, c.n), bit) << what;  // the bit's value, not 1
        EXPECT_EQ(c.get(p, c.n + 1), 0) << what;
        if (c.key) {
            EXPECT_EQ(c.savedStore ? saved(c.key) : unsaved(c.key), bit) << what;
            EXPECT_EQ(c.savedStore ? unsaved(c.key) : saved(c.key), 0) << what;  // never in the other store
        }
        // The neighbour is set before the clear so that a clear wiping the whole word shows up.
        // From 300 it shares the word; from 511 it is 512, the first number in the store.
        c.set(p, c.n + 1);
        c.clear(p, c.n);
        EXPECT_EQ(c.get(p, c.n), 0) << what;
        EXPECT_NE(c.get(p, c.n + 1), 0) << what;  // the word's other bits stay
        // Leaves the player without flags for the next case: 512, set here as the neighbour of
        // 511, must read 0 when its own case begins.
        c.clear(p, c.n + 1);
    }
    // The block words of the low numbers.
    NPC_setGlobalFlagT(p, 33);
    EXPECT_EQ(NPC_getGlobalFlagT(p, 33), 2);
    EXPECT_EQ(CHAR_getPlayerExt(p)->globalFlagsT[1], 2);
    NPC_setLocalFlag(p, 31);
    EXPECT_EQ(CHAR_getPlayerExt(p)->localFlags[0], INT32_MIN);
    NPC_setGlobalFlag(p, 5);
    NPC_clearGlobalFlag(p, 5);
    EXPECT_EQ(CHAR_getPlayerExt(p)->globalFlags[0], 0);
}

TEST_F(EventFlags, ClearingAMissingStoreWordWritesZero) {
    ASSERT_EQ(ExtData_find(CHAR_getExtData(p), "GlobalFlag20"), nullptr);
    // 650 is word 20, bit 10. Clearing creates the key with value 0, unlike a counter set to 0,
    // which removes its key.
    NPC_clearGlobalFlag(p, 650);
    ASSERT_NE(ExtData_find(CHAR_getExtData(p), "GlobalFlag20"), nullptr);
    EXPECT_EQ(saved("GlobalFlag20"), 0);
    NPC_clearLocalFlag(p, 256);
    EXPECT_NE(ExtData_find(CHAR_getWorkStore(p), "LocalFlag8"), nullptr);
}

TEST_F(EventFlags, EndEventsBeyondTheSlotsUseTheSavedStore) {
    // 1023 is 31 * 32 + 31, the top bit of the last slot; 1024 opens word 32 at bit 0.
    NPC_setEndEvent(p, 1023);
    EXPECT_EQ(static_cast<uint32_t>(p->data[CHAR_ENDEVENT + 31]), 1u << 31);
    NPC_setEndEvent(p, 1024);
    EXPECT_EQ(saved("EndEvent32"), 1);
    EXPECT_EQ(NPC_getEndEvent(p, 1024), 1);
}

TEST_F(EventFlags, LocalCountersAreSignedBytesAndTheStoreBeyondThem) {
    struct Case {
        int n, start, add, expected;
    } cases[] = {
        {5, 250, 10, 4},  // 250 is the byte -6
        {0, 127, 1, -128}, {31, -1, 1, 0}, {3, 0, -129, 127}, {7, 1000, 0, -24},
    };
    for (const Case& c : cases) {
        NPC_setLocalCounter(p, c.n, c.start);
        NPC_setLocalCounter(p, c.n, NPC_getLocalCounter(p, c.n) + c.add);
        EXPECT_EQ(NPC_getLocalCounter(p, c.n), c.expected) << c.n << " " << c.start;
    }
    ExtData* work = CHAR_getWorkStore(p);
    EXPECT_EQ(NPC_getLocalCounter(p, 32), 0);
    NPC_setLocalCounter(p, 32, NPC_getLocalCounter(p, 32) + 3);
    EXPECT_EQ(unsaved("LocalCounter32"), 3);
    EXPECT_EQ(NPC_getLocalCounter(p, 32), 3);
    NPC_setLocalCounter(p, 32, 100000);  // the store keeps whole integers
    EXPECT_EQ(NPC_getLocalCounter(p, 32), 100000);
    NPC_setLocalCounter(p, 32, 0);
    EXPECT_EQ(ExtData_find(work, "LocalCounter32"), nullptr);  // 0 removes the key
    EXPECT_EQ(ExtData_find(CHAR_getExtData(p), "LocalCounter32"), nullptr);
}

TEST_F(EventFlags, OtherCharactersAndBadNumbersKeepNothing) {
    // A character that is not a player and a null pointer get the same treatment: writes are
    // dropped and reads give 0.
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 3, 3);
    for (Chara* c : {npc, static_cast<Chara*>(nullptr)}) {
        NPC_setLocalFlag(c, 3);
        EXPECT_EQ(NPC_getLocalFlag(c, 3), 0);
        NPC_setGlobalFlagT(c, 3);
        EXPECT_EQ(NPC_getGlobalFlagT(c, 3), 0);
        NPC_setLocalCounter(c, 3, 9);
        EXPECT_EQ(NPC_getLocalCounter(c, 3), 0);
    }
    // In C++ -1 / 32 is 0, so without a range check a negative flag number would reach word 0.
    NPC_setLocalFlag(p, -1);
    NPC_setLocalCounter(p, -1, 5);
    EXPECT_EQ(NPC_getLocalFlag(p, -1), 0);
    EXPECT_EQ(NPC_getLocalCounter(p, -1), 0);
}

}  // namespace
