// Riding in battle: a player mounting its battle pet (the token, the pair's record, the FP, the
// vacated slot and the merged statuses), the refusals and their codes, the separation with the split
// of HP and statuses, and the status flag word of the records; called directly and through the
// action dispatch, on a real technique and ride-pet table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_rider.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/setup_config.h"
#include "skill/rebirth.h"
#include "skill/skill_services.h"
#include "support/battle_fixture.h"
#include "test_map_fixture.h"
#include "test_world_fixture.h"

namespace {

using battletest::hex;
using battletest::num;

// The same job number goes into the job row, into both skill level rows and into each player's
// CHAR_MAINJOB, so a change here keeps the tables and the fighters in step.
constexpr int kJob = 1;
constexpr int kRidingSkill = 260;
constexpr int kOtherSkill = 40;
constexpr int kRiderTech = 0x110F;     // the rider's ride technique, 10 FP
constexpr int kRiderPetTech = 0x1110;  // the pet's half of it
constexpr int kOtherTech = 0x700;      // a technique of another skill
constexpr int kRideImage = 101000;     // a pet image the ride-pet table lists
constexpr int kPlainImage = 101001;    // one it does not
constexpr int kPetShownImage = 101500;

// One technique row, level 1 with a cost of 10 FP. The payment tests rest on that cost: 100 FP
// becomes 90, and a rider with 9 cannot ride. The handler name picks the code that the row runs,
// and the option is empty unless given.
std::string tech(const char* handler, int id, int skill, const char* option = "") {
    return worldtest::techRow({.name = "T" + num(id),
                               .id = id,
                               .skill = skill,
                               .level = 1,
                               .forcePoint = 10,
                               .remain = 1,
                               .option = option,
                               .handler = handler});
}

// One int of an array slot: 0 is the rider's slot, 5 the pet's own slot and entry.
struct SlotInt {
    int slot, index, value;
};
// Ints set before a mount and expected after it, with the parameter-change bits of the two.
struct MergeCase {
    const char* what;
    // These bits live in the characters' CHAR_BATTLEFLG and not in the entries, so a SlotInt
    // cannot carry them.
    bool petParams, riderParams;
    // Only the ints listed in `after` are compared, so an int that must stay untouched has to be
    // listed with its old value.
    std::vector<SlotInt> before, after;
};

// Loads a small technique table and a one-row ride-pet table, then lets `pair` seat a rider and
// its pet five array slots apart. A test changes the pair's values, calls BATTLE_Rider with 0 to
// mount or 1 to dismount, and reads the result from the movie text, the two characters and the two
// entries.
class BattleRider : public battletest::BattleFixture {
  protected:
    BattleRider() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        worldtest::setSkillRules();
        // Both halves of the ride belong to the riding skill and the attack to another one, so
        // that a pet choosing the attack differs from a willing pet in its skill.
        readSkillFiles({.jobs = worldtest::jobRow("Rider", kJob),
                        .skills = worldtest::skillRow({"Riding", kRidingSkill, 1, 0, 1}) +
                                  worldtest::skillRow({"Fight", kOtherSkill, 1, 0, 1}),
                        .skillExp = skillExpRow(2),
                        .skillLv = worldtest::tabs({"1", num(kRidingSkill), num(kJob), "10"}) +
                                   worldtest::tabs({"2", num(kOtherSkill), num(kJob), "10"}),
                        .techs = tech("TECH_Rider", kRiderTech, kRidingSkill, "CH:100") +
                                 tech("TECH_RiderPet", kRiderPetTech, kRidingSkill, "CH:100") +
                                 tech("TECH_NormalAttack", kOtherTech, kOtherSkill)});
        // A fatal assertion inside a called helper returns from that helper only, so SetUp has to
        // stop by itself before it builds on tables that were not read.
        if (HasFatalFailure()) return;
        // The table lists kRideImage alone. kPlainImage must stay out of it, since the refusal
        // test uses that image as one that cannot be ridden.
        worldtest::setupFile(SetupConfig.ridepetfile, tmp, "ridepet.txt",
                             worldtest::tabs({num(kRideImage), "100", "190"}));
        ASSERT_EQ(TECH_readRidePetFile(), 1);
        openBareScript();
        // Drops whatever the setup wrote, because the tests compare the whole movie text, and some
        // expect it to be empty.
        clearBuffers();
    }
    // gtest runs TearDown even when SetUp failed fatally, so this free can also come when no
    // ride-pet table was read.
    void TearDown() override {
        TECH_freeRidePetTable();
        BattleFixture::TearDown();
    }
    // Gives players alone the job and the riding skill. Pets and enemies leave at the first line
    // and get their values elsewhere, the pet in `pair`.
    void shapeFighter(Chara* c, BattleEntry*, int kind) override {
        if (kind != CHAR_TYPEPLAYER) return;
        c->data[CHAR_MAINJOB] = kJob;
        c->data[CHAR_JOBANCESTRY] = -1;
        worldtest::setSkillSlot(c, 0, kRidingSkill, 1, 0, {kRiderTech});
    }

    // A rider of level 20 in array slot `slot` (position `bid`), 1000 HP and 100 FP, choosing to ride;
    // its battle pet of level 31 five places behind (position `petBid`), 500 HP and 50 FP, choosing
    // its half of the ride.
    void pair(int slot = 0, int bid = -1, int petBid = -1) {
        rider = fighter(0, slot);
        // A negative `bid` keeps the position the fighter was seated with. Array slot and position
        // are separate numbers: the back row test puts slot 0 at position 5.
        if (bid >= 0) entryOf(rider)->data[BATTLE_ENTRY_BID] = bid;
        // The bar in the name is also the separator of the movie's fields, so the records must
        // show it escaped, as Ri\zder.
        name(rider, "Ri|der");
        rider->data[CHAR_LV] = 20;
        rider->data[CHAR_BASEIMAGENUMBER] = 100010;
        rider->data[CHAR_HEADIMAGE] = 7;
        command(rider, BATTLE_COM_RIDER, -1, kRiderTech);
        pet = petOf(rider, 0);
        // On failure this leaves `pair` but not the calling test, which would go on with a null
        // pet.
        ASSERT_NE(pet, nullptr);
        seat(battle, 0, slot + 5, pet, petBid);
        pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
        pet->data[CHAR_LV] = 31;
        // The two images differ on purpose: the ride-pet table is matched against
        // CHAR_BASEBASEIMAGENUMBER, while the pet's own record after a dismount shows
        // CHAR_BASEIMAGENUMBER.
        pet->data[CHAR_BASEBASEIMAGENUMBER] = kRideImage;
        pet->data[CHAR_BASEIMAGENUMBER] = kPetShownImage;
        pet->data[CHAR_HP] = pet->data[CHAR_MAXHP] = 500;
        pet->data[CHAR_FP] = pet->data[CHAR_MAXFP] = 50;
        // Starts without the parameter-change bit, so that a test finding it after a mount knows
        // it came from the rider or from the test itself.
        pet->data[CHAR_BATTLEFLG] = 0;
        name(pet, "Steed");
        command(pet, BATTLE_COM_RIDER, -1, kRiderPetTech);
        // The mount finds the pet through this index, and the same 0 shows up in CHAR_RIDEPET
        // afterwards. With -1 there is no pet to mount.
        rider->data[CHAR_DEFAULTPET] = 0;
    }
    // The pair's record after a mount, as the movie shows it.
    std::string pairRecord() const {
        // Call it after the mount only, since it reads the pet's current values. Name and images
        // are the rider's, while HP, FP and flag word come from the pet, which holds the pooled
        // values. The level is the average rounded up: 20 and 31 give 52 / 2 = 26, where plain
        // division of 51 would give 25.
        return "Ri\\zder|" + hex(100010) + "|7|" + hex((20 + 31 + 1) / 2) + "|" + hex(pet->data[CHAR_HP]) +
               "|" + hex(pet->data[CHAR_MAXHP]) + "|" + hex(pet->data[CHAR_FP]) + "|" +
               hex(pet->data[CHAR_MAXFP]) + "|" + hex(BATTLE_getEntryFlagWord(pet)) + "|";
    }
    // Goes by array index and ignores BATTLE_ENTRY_BID, so it still reaches the pet's entry after
    // the mount has moved that entry off its position.
    static BattleEntry* slot(int i) { return &BattleArray[0].side[0].entry[i]; }
    // Each case on a fresh pair: the merged ints after the mount.
    void checkMerges(const std::vector<MergeCase>& cases) {
        for (const MergeCase& c : cases) {
            SCOPED_TRACE(c.what);
            // Removes the pair of the case before, so that the new one lands in slots 0 and 5
            // again.
            clearField(Seated::freed);
            pair();
            ASSERT_EQ(entryOf(pet), slot(5));
            for (const SlotInt& i : c.before) slot(i.slot)->data[i.index] = i.value;
            if (c.petParams) pet->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_PARAMCHANGE;
            if (c.riderParams) rider->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_PARAMCHANGE;
            BATTLE_Rider(battle, 0, 0);
            // A refused mount would leave the ints as they were set, and expectations equal to
            // their starting value would then pass without any merge.
            ASSERT_EQ(rider->data[CHAR_RIDEPET], 0);
            for (const SlotInt& i : c.after)
                EXPECT_EQ(slot(i.slot)->data[i.index], i.value) << "slot " << i.slot << " int " << i.index;
        }
    }

    // Set by `pair` and replaced at each call. After clearField they must not be used until `pair`
    // has run again.
    Chara* rider = nullptr;
    Chara* pet = nullptr;
};

TEST_F(BattleRider, MountingWritesTheTokenAndThePairRecordAndPays) {
    pair();
    // The second argument is the rider's battle position, not its array slot, and the third is 0
    // to mount and 1 to dismount.
    BATTLE_Rider(battle, 0, 0);
    // The token holds 1 for a mount, the rider's position after `a`, the pet's after `d` and the
    // result code after `f`. 0x80000 marks success, and only then does a record follow.
    EXPECT_EQ(movie(), "RID|1|a0|d5|f80000|" + pairRecord());
    EXPECT_EQ(rider->data[CHAR_RIDEPET], 0);
    EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), rider);
    EXPECT_EQ(rider->data[CHAR_FP], 90);
    EXPECT_EQ(pet->data[CHAR_FP], 100 + 50 - 10) << "the pooled FP less the cost";
    EXPECT_EQ(pet->data[CHAR_HP], 1000 + 500);
    EXPECT_EQ(rider->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_RIDE);
    // Vacating adds 100 to the position, 5 to 105, so no lookup of position 5 finds the entry
    // while its old column can still be told from the number.
    EXPECT_EQ(slot(5)->data[BATTLE_ENTRY_BID], 105) << "the pet's slot is vacated";
    EXPECT_EQ(BATTLE_getEntryChara(slot(5)), nullptr);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 0), pet) << "the pet stands for the pair";
    EXPECT_EQ(BATTLE_getEntryChara(battle, 5), nullptr);
}

// Both carry the same ride command, and the kind of the acting character decides the direction.
// Only the start of each token is compared here, as other tests check the records in full.
TEST_F(BattleRider, TheDispatchMountsForAPlayerAndDismountsForAPet) {
    pair();
    act(rider, 0);
    EXPECT_EQ(movie().rfind("RID|1|a0|d5|f80000|", 0), 0u) << movie();
    clearBuffers();
    act(pet, 0);
    EXPECT_EQ(movie().rfind("RID|0|a0|d5|f80000|", 0), 0u) << movie();
    EXPECT_EQ(rider->data[CHAR_RIDEPET], -1);
}

// 9 FP is one short of the cost. Unlike the refusals that carry a code, this one writes no token
// at all, and nobody pays or moves.
TEST_F(BattleRider, ARiderShortOfTheCostDoesNothing) {
    pair();
    rider->data[CHAR_FP] = 9;
    BATTLE_Rider(battle, 0, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(rider->data[CHAR_FP], 9);
    EXPECT_EQ(pet->data[CHAR_FP], 50);
    EXPECT_EQ(rider->data[CHAR_RIDEPET], -1);
    EXPECT_EQ(slot(5)->data[BATTLE_ENTRY_BID], 5);
}

// The codes add up by bits: 2 for a knocked-out pet and 0x60 for one locked out of commands make
// 0x62 together. A wrong technique or image gives 0. The token ends after the code with no record,
// and the rider keeps its 100 FP.
TEST_F(BattleRider, ARefusedMountWritesItsFailureCode) {
    struct Case {
        const char* what;
        bool down, locked;
        int petTech, image;
        int code;
    };
    const Case cases[] = {
        {"a knocked-out pet that may choose", true, false, kRiderPetTech, kRideImage, 2},
        {"a standing pet locked out of commands", false, true, kRiderPetTech, kRideImage, 0x60},
        {"a knocked-out pet locked out of commands", true, true, kRiderPetTech, kRideImage, 0x62},
        {"a technique of another skill", false, false, kOtherTech, kRideImage, 0},
        {"an image that cannot be ridden", false, false, kRiderPetTech, kPlainImage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField(Seated::freed);
        pair();
        if (c.down) knockOut(pet);
        // Sleep is what takes the pet's commands away here, without knocking it out.
        if (c.locked) entryOf(pet)->data[BATTLE_ENTRY_SLEEP] = 2;
        // CHAR_BATTLECOM3 holds the technique the pet has chosen, so overwriting it after `pair`
        // changes the choice and leaves the ride command itself in place.
        pet->data[CHAR_BATTLECOM3] = c.petTech;
        pet->data[CHAR_BASEBASEIMAGENUMBER] = c.image;
        BATTLE_Rider(battle, 0, 0);
        EXPECT_EQ(movie(), "RID|1|a0|d5|f" + hex(c.code) + "|");
        EXPECT_EQ(rider->data[CHAR_FP], 100);
        EXPECT_EQ(rider->data[CHAR_RIDEPET], -1);
        EXPECT_EQ(slot(5)->data[BATTLE_ENTRY_BID], 5);
    }
}

// These errors go to the captured output and leave the movie empty, whereas a refused mount writes
// a token. The steps share one field, so each undoes or sidesteps the state of the step before.
TEST_F(BattleRider, PointerAndKindErrorsWriteNoToken) {
    pair();
    Chara* other = fighter(0, 1);
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, other);  // already carries someone
    std::string out = maptest::captured([&] { BATTLE_Rider(battle, 0, 0); });
    EXPECT_NE(out.find("Rider Error!  Already Riden!"), std::string::npos) << out;
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr);
    // A dismount at the pet's position, with the rider pointer just cleared, has no player to set
    // down.
    out = maptest::captured([&] { BATTLE_Rider(battle, 5, 1); });
    EXPECT_NE(out.find("Rider Error!  Player Char Pointer Error!"), std::string::npos) << out;
    other->data[CHAR_DEFAULTPET] = -1;
    out = maptest::captured([&] { BATTLE_Rider(battle, 1, 0); });
    EXPECT_NE(out.find("Rider Error!  Pet Char Pointer Error!"), std::string::npos) << out;
    // The first slot of side 1 is position 10, which is why the next call passes 10.
    fighter(1, 0, CHAR_TYPEENEMY);
    out = maptest::captured([&] { BATTLE_Rider(battle, 10, 0); });
    EXPECT_NE(out.find("Rider Error!  Character type is wrong! (2)"), std::string::npos) << out;
    EXPECT_EQ(movie(), "");
}

// A healthy pet takes one ailment from the rider: poison 3 and drunkenness 4 leave only poison 3.
// A pet with an ailment keeps its kind and takes the longer time of that kind, so poison 2 against
// 5 gives 5, while a drunk pet stays at 2 and gains no poison.
TEST_F(BattleRider, TheMountMergesTheAilmentsIntoThePetsEntry) {
    struct Case {
        const char* what;
        int riderPoison, riderDrunk, petPoison, petDrunk;
        int poison, drunk;
    };
    const Case cases[] = {
        {"a poisoned rider on a healthy pet", 3, 0, 0, 0, 3, 0},
        {"the first of the rider's ailments is taken", 3, 4, 0, 0, 3, 0},
        {"a poisoned pet keeps the longer poison", 5, 0, 2, 0, 5, 0},
        {"a drunk pet ignores the rider's poison", 5, 0, 0, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField(Seated::freed);
        pair();
        entryOf(rider)->data[BATTLE_ENTRY_POISON] = c.riderPoison;
        entryOf(rider)->data[BATTLE_ENTRY_DRUNK] = c.riderDrunk;
        entryOf(pet)->data[BATTLE_ENTRY_POISON] = c.petPoison;
        entryOf(pet)->data[BATTLE_ENTRY_DRUNK] = c.petDrunk;
        BATTLE_Rider(battle, 0, 0);
        const BattleEntry* p = entryOf(pet);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->data[BATTLE_ENTRY_POISON], c.poison);
        EXPECT_EQ(p->data[BATTLE_ENTRY_DRUNK], c.drunk);
    }
}

// The merge runs in both directions. Barriers and parameter changes move from the rider's slot
// into the pet's entry, the change bit with them, but the damage raise of 6 moves from the pet's
// entry into the rider's slot.
TEST_F(BattleRider, TheMountMergesBarriersDamageUpAndParameters) {
    pair();
    BattleEntry* r = entryOf(rider);
    BattleEntry* p = entryOf(pet);
    r->data[BATTLE_ENTRY_ATKREFLECT] = 3;
    r->data[BATTLE_ENTRY_MAGABSORB] = 2;
    r->data[BATTLE_ENTRY_ATTRREVERSE] = 4;
    p->data[BATTLE_ENTRY_DAMAGEUP1] = 6;
    rider->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_PARAMCHANGE;
    r->data[BATTLE_ENTRY_ATKUP] = 15;
    BATTLE_Rider(battle, 0, 0);
    EXPECT_EQ(p->data[BATTLE_ENTRY_ATKREFLECT], 3) << "a pet without barriers takes the rider's";
    EXPECT_EQ(p->data[BATTLE_ENTRY_MAGABSORB], 2);
    EXPECT_EQ(p->data[BATTLE_ENTRY_ATTRREVERSE], 4);
    EXPECT_EQ(r->data[BATTLE_ENTRY_DAMAGEUP1], 6) << "the rider's slot keeps the larger damage raise";
    EXPECT_NE(pet->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_PARAMCHANGE, 0);
    EXPECT_EQ(p->data[BATTLE_ENTRY_ATKUP], 15);
}

// The pair's recovery is kept in two places, the turns in the pet's slot and the amount in the
// rider's. The pet's own turns win even when fewer, 2 over 4, but the larger amount wins, 30000
// over 10000. Amnesia counts as an ailment of the pet, so the rider's poison is not taken.
TEST_F(BattleRider, TheMountMergesAmnesiaConfusionAndRecovery) {
    checkMerges({
        {"a pet with amnesia: the rider's slot keeps the longer amnesia",
         false,
         false,
         {{5, BATTLE_ENTRY_AMNESIAFLAG, 1},
          {5, BATTLE_ENTRY_AMNESIA, 4},
          {0, BATTLE_ENTRY_AMNESIA, 1},
          {0, BATTLE_ENTRY_POISON, 3}},
         {{0, BATTLE_ENTRY_AMNESIA, 4}, {5, BATTLE_ENTRY_AMNESIAFLAG, 1}, {5, BATTLE_ENTRY_POISON, 0}}},
        {"a confused pet keeps the longer confusion",
         false,
         false,
         {{5, BATTLE_ENTRY_CONFUSION, 2}, {0, BATTLE_ENTRY_CONFUSION, 5}},
         {{5, BATTLE_ENTRY_CONFUSION, 5}}},
        {"only the rider recovers: the pet takes its turns",
         false,
         false,
         {{0, BATTLE_ENTRY_RECOVERYTURN, 3}, {0, BATTLE_ENTRY_RECOVERY, 20000}},
         {{5, BATTLE_ENTRY_RECOVERYTURN, 3}, {0, BATTLE_ENTRY_RECOVERY, 20000}}},
        {"the pet recovers more: the rider's slot takes the pet's amount",
         false,
         false,
         {{5, BATTLE_ENTRY_RECOVERYTURN, 2},
          {5, BATTLE_ENTRY_RECOVERY, 30000},
          {0, BATTLE_ENTRY_RECOVERYTURN, 4},
          {0, BATTLE_ENTRY_RECOVERY, 10000}},
         {{5, BATTLE_ENTRY_RECOVERYTURN, 2}, {0, BATTLE_ENTRY_RECOVERY, 30000}}},
    });
}

// A barrier of the pet keeps the rider's reflection out. If the pet alone nullifies, its magic
// damage 7 replaces the rider's 9 although it is smaller; if both do, the larger numbers win, 5
// and 9. When both hold parameter changes the pet's stand: ATKUP stays 5 against 10, and turns 1
// and 2 overwrite 7 and 8.
TEST_F(BattleRider, TheMountMergesNullifyAndHeldParameters) {
    checkMerges({
        {"a nullifying pet, the rider without: the pet's magic damage",
         false,
         false,
         {{5, BATTLE_ENTRY_ATKNULLIFY, 2},
          {5, BATTLE_ENTRY_MAGICDAMAGE, 7},
          {0, BATTLE_ENTRY_MAGICDAMAGE, 9},
          {0, BATTLE_ENTRY_ATKREFLECT, 3}},
         {{0, BATTLE_ENTRY_MAGICDAMAGE, 7},
          {5, BATTLE_ENTRY_ATKNULLIFY, 2},
          {5, BATTLE_ENTRY_ATKREFLECT, 0}}},
        {"both nullify: the larger counter and magic damage",
         false,
         false,
         {{5, BATTLE_ENTRY_ATKNULLIFY, 2},
          {5, BATTLE_ENTRY_MAGICDAMAGE, 7},
          {0, BATTLE_ENTRY_MAGICDAMAGE, 9},
          {0, BATTLE_ENTRY_ATKNULLIFY, 5}},
         {{0, BATTLE_ENTRY_MAGICDAMAGE, 9}, {5, BATTLE_ENTRY_ATKNULLIFY, 5}}},
        {"both hold changes: the rider's slot takes the pet's change turns",
         true,
         true,
         {{5, BATTLE_ENTRY_ATKUP, 5},
          {0, BATTLE_ENTRY_ATKUP, 10},
          {5, BATTLE_ENTRY_PARAMETERUPDOWN1, 1},
          {5, BATTLE_ENTRY_PARAMETERUPDOWN2, 2},
          {0, BATTLE_ENTRY_PARAMETERUPDOWN1, 7},
          {0, BATTLE_ENTRY_PARAMETERUPDOWN2, 8}},
         {{5, BATTLE_ENTRY_ATKUP, 5},
          {0, BATTLE_ENTRY_PARAMETERUPDOWN1, 1},
          {0, BATTLE_ENTRY_PARAMETERUPDOWN2, 2}}},
    });
}

TEST_F(BattleRider, DismountingWithoutAParameterChangeClearsTheRidersChanges) {
    pair();
    BATTLE_Rider(battle, 0, 0);
    ASSERT_EQ(rider->data[CHAR_RIDEPET], 0);
    // Set after the mount on purpose, since a bit set before it would be merged into the pet. Now
    // only the rider has it, and the dismount follows the pet: it clears the rider's bit and raise
    // and the change turns in both slots.
    rider->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_PARAMCHANGE;
    slot(0)->data[BATTLE_ENTRY_DEFUP] = 4;
    slot(0)->data[BATTLE_ENTRY_PARAMETERUPDOWN1] = 3;
    slot(5)->data[BATTLE_ENTRY_PARAMETERUPDOWN2] = 2;
    BATTLE_Rider(battle, 0, 1);
    EXPECT_EQ(rider->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_PARAMCHANGE, 0);
    EXPECT_EQ(slot(0)->data[BATTLE_ENTRY_DEFUP], 0);
    EXPECT_EQ(slot(0)->data[BATTLE_ENTRY_PARAMETERUPDOWN1], 0);
    EXPECT_EQ(slot(5)->data[BATTLE_ENTRY_PARAMETERUPDOWN2], 0);
}

// The pet's share is set aside first and the rider gets the rest: 1500 HP less the 300 lost leaves
// 1200, of which 700 go to the rider, and 140 FP leave it 90. The poison went to the pet's entry
// at the mount and is copied back, so both end with 3.
TEST_F(BattleRider, DismountingSplitsHpAndHandsTheRiderThePairsStatuses) {
    pair();
    entryOf(rider)->data[BATTLE_ENTRY_POISON] = 3;
    BATTLE_Rider(battle, 0, 0);
    ASSERT_EQ(rider->data[CHAR_RIDEPET], 0);
    pet->data[CHAR_HP] = 1200;  // the pair lost 300
    clearBuffers();
    BATTLE_Rider(battle, 0, 1);
    EXPECT_EQ(rider->data[CHAR_HP], 1200 - 500);
    EXPECT_EQ(rider->data[CHAR_FP], 140 - 50);
    EXPECT_EQ(rider->data[CHAR_RIDEPET], -1);
    EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), nullptr);
    EXPECT_EQ(slot(5)->data[BATTLE_ENTRY_BID], 5) << "the pet stands in its column again";
    EXPECT_EQ(BATTLE_getEntryChara(battle, 5), pet);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 0), rider);
    EXPECT_EQ(rider->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
    EXPECT_EQ(pet->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
    EXPECT_EQ(entryOf(rider)->data[BATTLE_ENTRY_POISON], 3);
    EXPECT_EQ(entryOf(pet)->data[BATTLE_ENTRY_POISON], 3) << "the pet keeps the pair's statuses";
    // Apart again, each shows its own level, 20 and 31, in place of the average, and the rider's
    // record comes before the pet's.
    const std::string riderRecord =
        "Ri\\zder|" + hex(100010) + "|7|" + hex(20) + "|" + hex(700) + "|" + hex(rider->data[CHAR_MAXHP]) +
        "|" + hex(90) + "|" + hex(rider->data[CHAR_MAXFP]) + "|" + hex(BATTLE_getEntryFlagWord(rider)) + "|";
    const std::string petRecord = "Steed|" + hex(kPetShownImage) + "|" + hex(31) + "|" +
                                  hex(pet->data[CHAR_HP]) + "|" + hex(pet->data[CHAR_MAXHP]) + "|" +
                                  hex(pet->data[CHAR_FP]) + "|" + hex(pet->data[CHAR_MAXFP]) + "|" +
                                  hex(BATTLE_getEntryFlagWord(pet)) + "|";
    EXPECT_EQ(movie(), "RID|0|a0|d5|f80000|" + riderRecord + petRecord);
}

// 300 less the pet's 500 would be -200. The rider's HP stops at 0 and it is knocked out, while the
// pet stays up.
TEST_F(BattleRider, APairBelowThePetsShareLeavesTheRiderKnockedOut) {
    pair();
    BATTLE_Rider(battle, 0, 0);
    pet->data[CHAR_HP] = 300;  // below the pet's own 500
    BATTLE_Rider(battle, 0, 1);
    EXPECT_EQ(rider->data[CHAR_HP], 0);
    EXPECT_TRUE(down(rider));
    EXPECT_FALSE(down(pet));
}

TEST_F(BattleRider, ARiderInTheBackRowMergesWithThePetsOwnSlot) {
    // After a position change the rider stands at position 5 and its pet at position 0.
    pair(0, 5, 0);
    BATTLE_Rider(battle, 5, 0);
    EXPECT_EQ(movie().rfind("RID|1|a5|d0|f80000|", 0), 0u) << movie();
    EXPECT_EQ(slot(5)->data[BATTLE_ENTRY_BID], 100) << "the pet's own slot is vacated";
    // Asking by entry still gives the rider, while asking by position 5 gives the pet that stands
    // for the pair.
    EXPECT_EQ(BATTLE_getEntryChara(slot(0)), rider) << "the rider keeps its slot";
    EXPECT_EQ(BATTLE_getEntryChara(battle, 5), pet);
    clearBuffers();
    BATTLE_Rider(battle, 5, 1);
    EXPECT_EQ(movie().rfind("RID|0|a5|d0|f80000|", 0), 0u) << movie();
    // The dismount takes the 100 off again, 100 to 0, so the pet returns to its front position and
    // not to the number of its array slot.
    EXPECT_EQ(slot(5)->data[BATTLE_ENTRY_BID], 0);
    EXPECT_EQ(BATTLE_getEntryChara(slot(5)), pet);
}

// The kind comes first: 0x4 for a player and also for a ridden pet, since it stands for its rider,
// and 0x8 for a pet without one. Of poison and sleep only poison's 0x10 shows.
TEST_F(BattleRider, TheFlagWordShowsKindAilmentsParametersAndAttributes) {
    Chara* p = fighter(0, 0);
    Chara* q = fighter(0, 1, CHAR_TYPEPET);
    BattleEntry* e = entryOf(p);
    EXPECT_EQ(BATTLE_getEntryFlagWord(p), 0x4);
    EXPECT_EQ(BATTLE_getEntryFlagWord(q), 0x8) << "a pet nobody rides";
    CHAR_setPtr<Chara>(q, CHAR_PET_RIDER_PTR, p);
    EXPECT_EQ(BATTLE_getEntryFlagWord(q), 0x4) << "a ridden pet";
    CHAR_setPtr<Chara>(q, CHAR_PET_RIDER_PTR, nullptr);
    e->data[BATTLE_ENTRY_POISON] = 2;
    e->data[BATTLE_ENTRY_SLEEP] = 1;
    EXPECT_EQ(BATTLE_getEntryFlagWord(p), 0x4 | 0x10) << "only the first ailment";
    // Each of these six values adds one bit of its own, a lowered parameter as well as a raised
    // one, which brings the word to 0x404B814.
    e->data[BATTLE_ENTRY_DEFUP] = -3;
    e->data[BATTLE_ENTRY_AGLUP] = 3;
    e->data[BATTLE_ENTRY_DAMAGEUP1] = 1;
    e->data[BATTLE_ENTRY_ATTRREVERSE] = 2;
    p->data[CHAR_CURRENTFIRE] = 10;
    p->data[CHAR_MORPHSTEPS] = 5;
    EXPECT_EQ(BATTLE_getEntryFlagWord(p),
              0x4 | 0x10 | 0x8000 | 0x40000 | 0x1000 | 0x800 | 0x4000000 | 0x2000);
    // The knockout puts 0x2 in the place of the ailment's 0x10 and leaves the other bits, giving
    // 0x404B806.
    knockOut(p);
    EXPECT_EQ(BATTLE_getEntryFlagWord(p), 0x4 | 0x2 | 0x8000 | 0x40000 | 0x1000 | 0x800 | 0x4000000 | 0x2000)
        << "a knocked-out fighter shows no ailment";
    EXPECT_EQ(BATTLE_getEntryFlagWord(nullptr), 0);
}

}  // namespace
