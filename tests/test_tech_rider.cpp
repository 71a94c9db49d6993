// Riding outside battle: the ride technique mounting the battle pet and dismounting again, each of
// its refusals, and the mount itself (ride speed from the ride-pet table, ride steps, the links and
// what a morph or a walking pet gives up), with the table's interpolation by image.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "skill/rebirth.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "test_craft_fixture.h"

namespace {

using crafttest::CraftFixture;
using crafttest::kFd;
using worldtest::tabs;

// Not the same skill as crafttest::kRiding: this one owns the ride techniques, while the other
// gets a row of its own in the test tables.
constexpr int kRidingSkill = 260;
constexpr int kRideSlot = 2;  // the player's skill slot of the riding skill
constexpr int kRiderTech = 0x110F;
constexpr int kFastRiderTech = 0x1112;  // level 4, "CH:150"
constexpr int kRideImage = 101000;      // speeds 100 and 190
constexpr int kNarrowImage = 101002;    // speeds 10 and 100
// A listed image whose level-1 speed is negative is refused with the same message as an image that
// has no row.
constexpr int kRefusedImage = 101003;   // level-1 speed -1
constexpr int kUnlistedImage = 101004;

// Gives the player a ride skill with two techniques, and the means to create a battle pet that can
// carry him. Most tests go through `ride()`, which checks the crystal, the pet and the price.
// Others call CHAR_setRidePet directly to look at speed, steps and links without those conditions.
// The ride-pet table is global, so it is loaded in SetUp and released in TearDown.
class TechRider : public CraftFixture {
  protected:
    void SetUp() override {
        CraftFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself before it uses a half-built fixture.
        if (HasFatalFailure()) return;
        const auto n = [](int v) { return std::to_string(v); };
        using worldtest::setupFile;
        setupFile(
            SetupConfig.skillfile, tmp, "skill.txt",
            worldtest::skillRow(
                {"Craft", crafttest::kCraft, 2, 10, 1, 5, crafttest::kOperation, crafttest::kJobClass}) +
                worldtest::skillRow({"Riding", crafttest::kRiding, 2, 10, 1, 1, crafttest::kOperation, 0}) +
                worldtest::skillRow({"Ride", kRidingSkill, 1, 10, 1}));
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt",
                  tabs({"1", n(crafttest::kCraft), n(crafttest::kJob), "11"}) +
                      tabs({"2", n(crafttest::kRiding), n(crafttest::kJob), "11"}) +
                      tabs({"3", n(kRidingSkill), n(crafttest::kJob), "11"}));
        // The rows differ in level and in the CH option, which gives the ride steps before loyalty
        // is applied. Both cost 10 force points.
        const auto tech = [](int id, int level, const char* option) {
            return worldtest::techRow({.name = "Ride" + std::to_string(id),
                                       .id = id,
                                       .skill = kRidingSkill,
                                       .level = level,
                                       .forcePoint = 10,
                                       .option = option,
                                       .handler = "TECH_Rider"});
        };
        setupFile(SetupConfig.techfile, tmp, "tech.txt",
                  tech(kRiderTech, 1, "CH:100") + tech(kFastRiderTech, 4, "CH:150"));
        // Reads the skill, skill level and technique files together, so the three must be written
        // before this call.
        ASSERT_TRUE(worldtest::readSkillTables());
        // A row holds the image, the speed at level 1 and the speed at level 10. Levels between
        // them are interpolated.
        setupFile(SetupConfig.ridepetfile, tmp, "ridepet.txt",
                  tabs({n(kRideImage), "100", "190"}) + tabs({n(kNarrowImage), "10", "100"}) +
                      tabs({n(kRefusedImage), "-1", "50"}));
        ASSERT_EQ(TECH_readRidePetFile(), 1);
        // The order gives the place that `ride()` takes: 0 is the level 1 technique, 1 the level 4
        // one.
        worldtest::setSkillSlot(c, kRideSlot, kRidingSkill, 1, 0, {kRiderTech, kFastRiderTech});
        // Pet fields hold slot numbers and 0 is a real slot, so "no pet" has to be written as -1.
        c->data[CHAR_RIDEPET] = -1;
        c->data[CHAR_WALKINGPET] = -1;
        c->data[CHAR_DEFAULTPET] = -1;
        for (int i = 0; i < 4; ++i) c->data[CHAR_PASSIVECOM + i] = -1;  // no passive technique pending
    }
    void TearDown() override {
        // Releases the table before the base fixture cleans up. It may already be empty, because
        // the interpolation test frees it too.
        TECH_freeRidePetTable();
        CraftFixture::TearDown();
    }
    // A pet that knows the mount technique, with the image, made the battle pet.
    Chara* battlePet(int image = kRideImage) {
        Chara* p = helper(10);
        // Passes the failure on, so the calling test can stop at its own ASSERT.
        if (!p) return nullptr;
        // The speed table is looked up by CHAR_BASEBASEIMAGENUMBER. The second image field is set
        // to match, so the pet is consistent.
        p->data[CHAR_BASEBASEIMAGENUMBER] = image;
        p->data[CHAR_BASEIMAGENUMBER] = image;
        p->data[CHAR_HP] = 300;
        p->data[CHAR_FP] = 40;
        // Full loyalty leaves the technique's steps uncut: 100 x 100 / 100 = 100.
        p->data[CHAR_PET_LOYALTY] = 100;
        c->data[CHAR_DEFAULTPET] = CHAR_getPetSlot(p);
        return p;
    }
    // Returns 1 for a mount as well as for a dismount and 0 for a refusal, so tests read
    // CHAR_RIDEPET to tell the first two apart.
    int ride(int techPlace = 0) { return TECH_riderOnField(c, kRideSlot, techPlace); }
    std::vector<std::string> told() const { return systemMessages(kFd); }
    // Wrapped in a vector to compare directly with `told()`, which also proves that no second
    // message was sent.
    static std::vector<std::string> text(int msg) { return {TRANSLATE_getText(msg)}; }
};

TEST_F(TechRider, TheTechniqueMountsTheBattlePetAndPays) {
    crystal(9411);
    Chara* p = battlePet();
    ASSERT_NE(p, nullptr);
    const int fp = c->data[CHAR_FP];
    EXPECT_EQ(ride(), 1);
    EXPECT_EQ(c->data[CHAR_RIDEPET], CHAR_getPetSlot(p));
    EXPECT_EQ(CHAR_getPtr<Chara>(p, CHAR_PET_RIDER_PTR), c);
    EXPECT_EQ(c->data[CHAR_FP], fp - 10);
    EXPECT_EQ(c->data[CHAR_BATTLECOM3], kRiderTech);
    EXPECT_EQ(c->data[CHAR_WALKSPEED], 100) << "the level-1 speed";
    EXPECT_EQ(c->data[CHAR_RIDESTEPS], 100);
    // The mount copies the pet's current hit points and force points, set by `battlePet()`, into
    // the pet's ride fields.
    EXPECT_EQ(p->data[CHAR_PET_RIDEHP], 300);
    EXPECT_EQ(p->data[CHAR_PET_RIDEFP], 40);
    EXPECT_TRUE(told().empty());
    EXPECT_FALSE(named(kFd, "aPc").empty()) << "the status goes to the player";

    // The same call toggles: with a pet already ridden it clears the link on both sides, the
    // player's slot number and the pet's rider pointer.
    EXPECT_EQ(ride(), 1) << "used again it dismounts";
    EXPECT_EQ(c->data[CHAR_RIDEPET], -1);
    EXPECT_EQ(CHAR_getPtr<Chara>(p, CHAR_PET_RIDER_PTR), nullptr);
    EXPECT_EQ(c->data[CHAR_FP], fp - 10) << "dismounting is free";
}

TEST_F(TechRider, DismountingNeedsNoForcePoints) {
    crystal(9411);
    ASSERT_NE(battlePet(), nullptr);
    ASSERT_EQ(ride(), 1);
    // The mount took 10 points. With none left a second mount would be refused, so the 1 below can
    // only come from the dismount.
    c->data[CHAR_FP] = 0;
    EXPECT_EQ(ride(), 1);
    EXPECT_EQ(c->data[CHAR_RIDEPET], -1);
}

TEST_F(TechRider, EachRefusalTellsThePlayerWhy) {
    struct Case {
        const char* what;
        bool crystal;
        int image;  // 0: no battle pet
        bool mountTech;
        int message;
    };
    // Each row breaks one condition and leaves the others met, so the message number identifies
    // the check that refused.
    const Case cases[] = {
        {"no crystal", false, kRideImage, true, 1514},
        {"no battle pet", true, 0, true, 1515},
        {"a pet without the mount technique", true, kRideImage, false, 1516},
        {"an image the table refuses", true, kRefusedImage, true, 1517},
        {"an image the table does not list", true, kUnlistedImage, true, 1517},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // GoogleTest rebuilds the fixture per test, not per row. Doing it by hand keeps the
        // crystal, pet and messages of one row out of the next.
        TearDown();
        SetUp();
        if (k.crystal) crystal(9411);
        if (k.image) {
            Chara* p = battlePet(k.image);
            ASSERT_NE(p, nullptr);
            // Clears the technique in the pet's first place, where the test pet holds the mount
            // technique.
            if (!k.mountTech) CHAR_getPetSkills(p)->techId[0] = -1;
        }
        const int fp = c->data[CHAR_FP];
        EXPECT_EQ(ride(), 0);
        EXPECT_EQ(told(), text(k.message));
        EXPECT_EQ(c->data[CHAR_RIDEPET], -1);
        EXPECT_EQ(c->data[CHAR_FP], fp);
    }
}

TEST_F(TechRider, TooFewForcePointsRefuseSilently) {
    crystal(9411);
    ASSERT_NE(battlePet(), nullptr);
    // One point below the price of 10. Unlike the refusals above, this one sends no message.
    c->data[CHAR_FP] = 9;
    EXPECT_EQ(ride(), 0);
    EXPECT_TRUE(told().empty());
    EXPECT_EQ(c->data[CHAR_RIDEPET], -1);
    EXPECT_EQ(c->data[CHAR_FP], 9);
}

TEST_F(TechRider, TheMountReadsSpeedAndStepsFromTheTechnique) {
    Chara* p = battlePet();
    ASSERT_NE(p, nullptr);
    p->data[CHAR_PET_LOYALTY] = 50;
    EXPECT_EQ(CHAR_setRidePet(c, CHAR_getPetSlot(p), kFastRiderTech), 1);
    // Level 4 is three of the nine steps from level 1 to level 10: 100 + (190 - 100) x 3 / 9 =
    // 130.
    EXPECT_EQ(c->data[CHAR_WALKSPEED], 130) << "level 4 between 100 and 190";
    // The technique's "CH:150" is scaled by a loyalty of 50 per cent, giving 75 steps.
    EXPECT_EQ(c->data[CHAR_RIDESTEPS], 150 * 50 / 100);
    EXPECT_EQ(c->data[CHAR_RIDECOUNT], 0);
}

TEST_F(TechRider, ALowLoyaltyStillCarriesAFifth) {
    Chara* p = battlePet();
    ASSERT_NE(p, nullptr);
    // A loyalty of 5 would leave 5 steps, but the share is held at 20 per cent, so 100 x 20 / 100
    // = 20.
    p->data[CHAR_PET_LOYALTY] = 5;
    EXPECT_EQ(CHAR_setRidePet(c, CHAR_getPetSlot(p), -1), 1);
    EXPECT_EQ(c->data[CHAR_RIDESTEPS], 20) << "100 steps at the least share of 20";
    EXPECT_EQ(c->data[CHAR_WALKSPEED], 100) << "an unknown technique rides at level 1";
}

TEST_F(TechRider, TheMountEndsAMorphAndAWalk) {
    Chara* walker = helper(5);
    ASSERT_NE(walker, nullptr);
    // Two bits are set so the test can see that the mount clears 16 and keeps 2.
    walker->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 16 | 2;
    c->data[CHAR_WALKINGPET] = CHAR_getPetSlot(walker);
    c->data[CHAR_MORPHSTEPS] = 30;
    c->data[CHAR_OTHERFLG] |= CHAR_OTHERFLG_MORPHLOOK;
    // The look from before the morph. Ending the morph must write it back as the player's base
    // image.
    c->data[CHAR_ORIGINALIMAGENUMBER] = 100050;
    Chara* p = battlePet();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CHAR_setRidePet(c, CHAR_getPetSlot(p), kRiderTech), 1);
    EXPECT_EQ(c->data[CHAR_MORPHSTEPS], 0);
    EXPECT_EQ(c->data[CHAR_OTHERFLG] & CHAR_OTHERFLG_MORPHLOOK, 0);
    EXPECT_EQ(c->data[CHAR_BASEBASEIMAGENUMBER], 100050);
    EXPECT_EQ(c->data[CHAR_WALKINGPET], -1);
    EXPECT_EQ(walker->data[CHAR_PET_DEPARTUREBATTLESTATUS], 2);
}

TEST_F(TechRider, TheMountNeedsAPlayerAndAPet) {
    EXPECT_EQ(CHAR_setRidePet(c, 0, kRiderTech), 0) << "an empty pet slot";
    EXPECT_EQ(CHAR_setRidePet(c, 5, kRiderTech), 0);
    EXPECT_EQ(CHAR_setRidePet(nullptr, 0, kRiderTech), 0);
    EXPECT_EQ(c->data[CHAR_RIDEPET], -1);
}

TEST_F(TechRider, TheTableInterpolatesByImageAndLevel) {
    Chara* p = battlePet(kNarrowImage);
    ASSERT_NE(p, nullptr);
    struct Case {
        int level, value;
    };
    // From 10 to 100 over nine steps, level 5 gives 10 + 90 x 4 / 9 = 50. Level 15 is held at the
    // level 10 value, and 0 and -3 at the level 1 value.
    for (const Case& k :
         {Case{1, 10}, Case{5, 50}, Case{10, 100}, Case{15, 100}, Case{0, 10}, Case{-3, 10}}) {
        SCOPED_TRACE(k.level);
        EXPECT_EQ(CHAR_interpolateByImage(p, k.level), k.value);
    }
    p->data[CHAR_BASEBASEIMAGENUMBER] = kUnlistedImage;
    EXPECT_EQ(CHAR_interpolateByImage(p, 1), -1);
    TECH_freeRidePetTable();
    // Back to a listed image, so the -1 that follows comes from the freed table and not from the
    // image.
    p->data[CHAR_BASEBASEIMAGENUMBER] = kNarrowImage;
    EXPECT_EQ(CHAR_interpolateByImage(p, 1), -1) << "an empty table";
}

}  // namespace
