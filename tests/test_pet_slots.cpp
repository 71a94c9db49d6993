// A player's pet slots: swapping two slots with the marks that name them, and the client's swap
// message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "test_char_fixture.h"
#include "test_world_fixture.h"

namespace {

// Fixture with one player whose pets fill slots 0 to 2, leaving slot 3 empty. `pets` keeps the
// original order while `petAt` reads the live slot, so comparing the two shows what a swap moved.
class PetSlots : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        a = bagPlayer(1, "alice", 10, 10);
        for (int s = 0; s < 3; ++s) {
            pets[s] = worldtest::newChara(1, CHAR_TYPEPET);
            ASSERT_TRUE(pets[s]);
            // The returned slot must equal the loop index, since the tests take `pets[s]` to start
            // in slot s.
            ASSERT_EQ(CHAR_addPet(a, pets[s]), s);
        }
        // The marks hold slot numbers, not pets. They start on an empty slot, on none and on an
        // occupied slot, so one swap of 0 and 3 covers all three cases.
        a->data[CHAR_DEFAULTPET] = 3;
        a->data[CHAR_WALKINGPET] = -1;
        a->data[CHAR_RIDEPET] = 0;
        clearSent();
    }
    Chara* petAt(int s) const { return CHAR_getPlayerExt(a)->pets[s]; }

    Chara* a = nullptr;
    Chara* pets[3] = {};
};

TEST_F(PetSlots, SwappingMovesThePetsAndTheMarksFollowThem) {
    ASSERT_EQ(CHAR_swapPetSlot(a, 0, 3), 1);  // slot 3 is empty
    EXPECT_EQ(petAt(3), pets[0]);
    EXPECT_EQ(petAt(0), nullptr);
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], 0);  // the battle mark named slot 3
    EXPECT_EQ(a->data[CHAR_RIDEPET], 3);     // the ride mark named slot 0
    EXPECT_EQ(a->data[CHAR_WALKINGPET], -1);
    const auto issy = named(1, "IsSy");
    // One message for each swapped slot, in the order of the arguments.
    ASSERT_EQ(issy.size(), 2u);
    EXPECT_EQ(chartest::fields(issy[0])[1], "0");
    EXPECT_EQ(chartest::fields(issy[1])[1], "3");
    ASSERT_EQ(CHAR_swapPetSlot(a, 1, 2), 1);
    EXPECT_EQ(petAt(1), pets[2]);
    EXPECT_EQ(petAt(2), pets[1]);
}

TEST_F(PetSlots, BothSlotsAreSentWithThePetsItemsOnlyToARealClient) {
    a->data[CHAR_WALKINGPET] = 1;
    ASSERT_EQ(CHAR_swapPetSlot(a, 1, 2), 1);
    EXPECT_EQ(a->data[CHAR_WALKINGPET], 2);
    // The messages expected for one slot. The full list is this sequence twice, and the comparison
    // also fixes the order.
    const std::vector<std::string> slot = {"IsSy", "AU", "sA", "iKe", "iKe", "iKe", "iKe", "iKe"};
    std::vector<std::string> both = slot;
    both.insert(both.end(), slot.begin(), slot.end());
    EXPECT_EQ(names(1), both);
    clearSent();
    // With this flag set the item messages stop, but both slots are still announced.
    CHAR_getPlayerExt(a)->dummy = 1;
    ASSERT_EQ(CHAR_swapPetSlot(a, 1, 2), 1);
    EXPECT_EQ(a->data[CHAR_WALKINGPET], 1);
    EXPECT_TRUE(named(1, "iKe").empty());
    EXPECT_EQ(named(1, "IsSy").size(), 2u);
}

TEST_F(PetSlots, SwappingIsRefusedInBattleOffRangeAndFromAnEmptySlot) {
    struct Case {
        int a, b;
    };
    // The first slot must hold a pet: {3, 0} is refused although 0 to 3 works above. The others
    // step outside the range on either side.
    for (const Case c : {Case{3, 0}, Case{-1, 0}, Case{0, 5}, Case{5, 0}}) {
        EXPECT_EQ(CHAR_swapPetSlot(a, c.a, c.b), 0) << c.a << "," << c.b;
    }
    // Set only after the loop, so those refusals come from the slots alone; 0 and 1 would
    // otherwise be a valid swap.
    a->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(CHAR_swapPetSlot(a, 0, 1), 0);
    EXPECT_EQ(CHAR_swapPetSlot(nullptr, 0, 1), 0);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(petAt(s), pets[s]);
    EXPECT_TRUE(named(1, "IsSy").empty());
}

TEST_F(PetSlots, TheSwapMessageSwapsOnlyForACharacterInTheWorld) {
    KwelArgs m{};
    // The two slots travel in `ints[1]` and `ints[2]`.
    m.ints[1] = 0;
    m.ints[2] = 1;
    // The same message is handled twice and only the login state differs.
    ConnectTable[1].loginState = LOGIN_NONE;
    kwelproto_Ukuy_recv(1, m);
    EXPECT_EQ(petAt(0), pets[0]);
    ConnectTable[1].loginState = LOGIN_IN_WORLD;
    kwelproto_Ukuy_recv(1, m);
    EXPECT_EQ(petAt(0), pets[1]);
    EXPECT_EQ(petAt(1), pets[0]);
}

}  // namespace
