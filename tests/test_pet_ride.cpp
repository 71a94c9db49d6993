// Getting down from a ride pet: the rider's slots and speed, what the pet takes back in battle, the
// riding skill's experience from the steps ridden, the senders, and the walk that ends a ride when
// its steps run out.

#include <gtest/gtest.h>

#include "char/char_item.h"
#include "char/char_services.h"
#include "char/pet.h"
#include "char/char_walk.h"
#include "test_craft_fixture.h"

namespace {

using crafttest::CraftFixture;
using crafttest::kFd;

// Fixture for ending a ride: `mount` writes the riding state straight into the rider and the pet,
// and the tests then get down either by calling `PET_recallWalkingPet` or through a walk or an
// item move that triggers it.
class PetRide : public CraftFixture {
  protected:
    // The player rides a pet of slot 0 that has ridden `steps` steps.
    Chara* mount(int steps) {
        Chara* pet = helper(10);
        // The ride is recorded on both sides, as a slot number on the rider and as a pointer on
        // the pet, so a dismount has to clear both.
        c->data[CHAR_RIDEPET] = 0;
        c->data[CHAR_RIDECOUNT] = steps;
        c->data[CHAR_RIDESTEPS] = 50;
        c->data[CHAR_WALKSPEED] = 140;
        CHAR_setPtr(pet, CHAR_PET_RIDER_PTR, c);
        pet->data[CHAR_HP] = 900;
        pet->data[CHAR_FP] = 18;  // within the lowest maximum the recalculation allows
        // These differ from the pet's own 900 and 18, so a test can tell which pair the pet ended
        // up with.
        pet->data[CHAR_PET_RIDEHP] = 300;
        pet->data[CHAR_PET_RIDEFP] = 12;
        std::snprintf(CHAR_getWalkQueue(c), 16, "%s", "aabb");
        // Drops what the setup sent, so a later "IsSy" can only come from the dismount.
        clearSent();
        return pet;
    }
};

TEST_F(PetRide, DismountingFreesThePetAndTrainsTheRidingSkill) {
    Chara* pet = mount(123);
    PET_recallWalkingPet(c);
    EXPECT_EQ(c->data[CHAR_RIDEPET], -1);
    EXPECT_EQ(c->data[CHAR_WALKSPEED], 100);
    EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), nullptr);
    // Fits one point for each five full steps: 123 / 5 = 24, with the remainder dropped.
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 1), 24) << "123 steps ridden give 24";
    EXPECT_STREQ(CHAR_getWalkQueue(c), "");
    EXPECT_EQ(pet->data[CHAR_FP], 18) << "outside battle the pet keeps its values";
    EXPECT_FALSE(named(kFd, "IsSy").empty()) << "the pet slot is sent";
}

TEST_F(PetRide, InBattleThePetTakesBackItsOwnPart) {
    Chara* pet = mount(0);
    c->data[CHAR_BATTLEMODE] = 3;
    PET_recallWalkingPet(c);
    // The 12 is the ride share set in `mount`, replacing the pet's own 18.
    EXPECT_EQ(pet->data[CHAR_FP], 12);
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 1), 0);
}

TEST_F(PetRide, WithoutARidePetOnlyTheSpeedAndTheRideFieldChange) {
    c->data[CHAR_RIDEPET] = -1;
    c->data[CHAR_WALKSPEED] = 140;
    std::snprintf(CHAR_getWalkQueue(c), 16, "%s", "aabb");
    PET_recallWalkingPet(c);
    EXPECT_EQ(c->data[CHAR_WALKSPEED], 100);
    // The queued steps survive here, while a real dismount empties the queue.
    EXPECT_STREQ(CHAR_getWalkQueue(c), "aabb");
    PET_recallWalkingPet(nullptr);  // no crash
}

TEST_F(PetRide, TheLastRideStepEndsTheRide) {
    Chara* pet = mount(10);
    // Replaces the 50 from `mount`. The first walk uses up the last step and the second takes the
    // count to -1, which is what ends the ride.
    c->data[CHAR_RIDESTEPS] = 1;
    EXPECT_EQ(CHAR_walk(c, 4, 0), CHAR_WALK_DONE);
    EXPECT_EQ(c->data[CHAR_RIDEPET], 0) << "one step left is still a ride";
    EXPECT_EQ(CHAR_walk(c, 4, 0), CHAR_WALK_DONE);
    EXPECT_EQ(c->data[CHAR_RIDESTEPS], -1);
    EXPECT_EQ(c->data[CHAR_RIDEPET], -1) << "below 0 the rider gets down";
    EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), nullptr);
}

TEST_F(PetRide, TakingOffTheCrystalEndsTheRide) {
    crystal(9411);
    const int sword = bagItem(9, 100, 1);
    Chara* pet = mount(25);
    // The ride must start with a crystal on, or the -1 further down would prove nothing.
    ASSERT_GT(CHAR_getCrystalGrade(c), 0);
    EXPECT_EQ(CHAR_moveItem(c, 9, 10, -1), 1) << "a move that keeps the crystal on";
    EXPECT_EQ(c->data[CHAR_RIDEPET], 0);
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, c, 10), sword);

    // Moves the crystal out of its equipment slot into slot 8.
    EXPECT_EQ(CHAR_moveItem(c, CHAR_ITEMSLOT_CRYSTAL, 8, -1), 1);
    EXPECT_EQ(CHAR_getCrystalGrade(c), -1);
    EXPECT_EQ(c->data[CHAR_RIDEPET], -1) << "without a crystal the rider gets down";
    EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), nullptr);
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 1), 5) << "25 steps ridden give 5";
}

}  // namespace
