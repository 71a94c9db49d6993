// The event commands that give a pet made from an enemy row and take a pet away: levels drawn from the
// row, random lists, notices and their overrides, nothing left over when no pet can be made, and what a
// pet's state asks of its owner when it goes (ground, ride, battle and walking slots).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/enemy.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "map/map_object.h"
#include "support/queued_random.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_world_fixture.h"

namespace {

// The sample's slime: enemy id 1 of base 1, levels 1 to 5; enemy id 2 is of base 2, levels 3 to 8.
constexpr int kSlime = 1;
// A made pet carries the base id in CHAR_PET_ID, while givepet is called with the enemy id, so
// expectations on a pet compare with this value.
constexpr int kSlimeBase = 1;
constexpr int kOther = 2;

// Each test starts with a talker of level 10, one NPC, no pets and the sample enemy rows loaded.
// The tests then run event lines through the inherited run() or runBlock() and compare pet slots,
// entry counts and the lines sent. The counts matter because givepet makes a temporary enemy
// before the pet, and either could be left in use after a refusal.
class EventPet : public eventtest::EventCmdFixture {
  protected:
    void SetUp() override {
        EventCmdFixture::SetUp();
        // Room for five carried pets and more: the fixture's talker and NPC are made again.
        CHAR_ObjectDelete(obj(talker));
        // Map objects refer to their character by index, so both objects go before the character
        // array is torn down.
        CHAR_ObjectDelete(obj(npc));
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(4, 12, 8), 1);
        talker = viewer(1);
        // Tests use this level as a marker: a setlevel after the tested command changes it only if
        // the script got that far.
        talker->data[CHAR_LV] = 10;
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 10);
        std::snprintf(CHAR_getChar(npc, CHAR_NAME), 32, "npc");
        FUNCTION_initTable();
        worldtest::readSampleEnemies();
        // A fixed seed makes draws that no QueuedRandom answers come out the same on every run.
        UTIL_seedThreadRandom(7);
        clearSent();
    }
    void TearDown() override {
        ENEMY_endTables();
        EventCmdFixture::TearDown();
    }
    Chara* petAt(int k) { return CHAR_getPlayerExt(talker)->pets[k]; }
    int petsInUse() const { return CHAR_getListStats(1).taken; }
    // The fixture's NPC sits in this list too, so 1 is the resting value and 2 would mean an enemy
    // was left behind.
    int othersInUse() const { return CHAR_getListStats(2).taken; }
    // A carried pet of the pet id and level in the talker's next free slot, in the given state.
    Chara* carried(int petId, int level, int state = 0) {
        Chara* p = CHAR_takeFreeEntry(1);
        EXPECT_NE(p, nullptr);
        CHAR_initChara(p, CHAR_TYPEPET);
        p->data[CHAR_USE] = 1;
        // No map object yet; the test of a resting pet links one itself.
        p->data[CHAR_OBJINDEX] = -1;
        p->data[CHAR_PET_ID] = petId;
        p->data[CHAR_LV] = level;
        p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = state;
        // The level goes into the name, so pets of different levels can be told apart in a notice.
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "pet%d", level);
        EXPECT_GE(CHAR_addPet(talker, p), 0);
        return p;
    }
    // Reads the name from the pet itself, so it must be called while the pet still exists.
    std::string notice(int id, const Chara* pet) const {
        return TRANSLATE_format(nullptr, 0, id, CHAR_getUseName(pet));
    }
};

TEST_F(EventPet, GivePetDrawsTheLevelFromTheRow) {
    for (const int level : {1, 3, 5}) {
        QueuedRandom random;
        // The first draw is the level; later draws made while building the pet get the fallback 0.
        random.push(level);
        random.setFallback(0);
        // The second command follows without a separator, so it runs only if givepet stops reading
        // right after its id.
        EXPECT_EQ(run("givepet1setlevel+1"), 1) << printed;
        EXPECT_EQ(random.asked().front(), (std::pair<int, int>{1, 5}));
        Chara* pet = petAt(0);
        ASSERT_NE(pet, nullptr);
        EXPECT_EQ(pet->data[CHAR_LV], level);
        EXPECT_EQ(pet->data[CHAR_PET_GETLV], level) << "the level when obtained";
        EXPECT_EQ(pet->data[CHAR_PET_ID], kSlimeBase);
        EXPECT_EQ(systemLines(), std::vector<std::string>{notice(1212, pet)});
        EXPECT_FALSE(named(1, "IsSy").empty());
        EXPECT_EQ(othersInUse(), 1) << "only the NPC: the enemy it was made from is gone";
        // Empties slot 0 again, since the next round looks for its new pet there.
        CHAR_freeChara(CHAR_removePet(talker, 0));
        clearSent();
    }
    EXPECT_EQ(talker->data[CHAR_LV], 13) << "the line went on each time";
}

TEST_F(EventPet, GivePetNoticeOverrideTakesThePetsName) {
    msgText(40, "got %s, 100%% %d");
    EXPECT_EQ(run("givepet1,(40)"), 1) << printed;
    ASSERT_NE(petAt(0), nullptr);
    EXPECT_EQ(systemLines(),
              std::vector<std::string>{std::string("got ") + CHAR_getUseName(petAt(0)) + ", 100% %d"})
        << "only the name goes into the text; other conversions stay as written";
}

// A roll from 1 to the sum of the weights picks the entry whose running total first reaches it.
// With 1%3,2%1 the sum is 4: rolls 1 to 3 give enemy 1 and roll 4 gives enemy 2. An entry without
// a weight counts 1, and one of weight 0 is passed over, so 1%0,2%5 draws from 5 and roll 1
// already gives enemy 2.
TEST_F(EventPet, RandomListsDrawByWeight) {
    struct Case {
        const char* line;
        int roll;
        int total;
        int petId;
    } cases[] = {
        {"givepet(1,2)", 1, 2, kSlimeBase},     {"givepet(1,2)", 2, 2, 2},
        {"givepet(1%3,2%1)", 3, 4, kSlimeBase}, {"givepet(1%3,2%1)", 4, 4, 2},
        {"givepet(1%0,2%5),(40)", 1, 5, 2},
    };
    msgText(40, "%s");
    for (const Case& c : cases) {
        QueuedRandom random;
        random.push(c.roll);
        random.setFallback(0);
        EXPECT_EQ(run(c.line), 1) << c.line << "\n" << printed;
        EXPECT_EQ(random.asked().front(), (std::pair<int, int>{1, c.total})) << c.line;
        ASSERT_NE(petAt(0), nullptr) << c.line;
        EXPECT_EQ(petAt(0)->data[CHAR_PET_ID], c.petId) << c.line;
        CHAR_freeChara(CHAR_removePet(talker, 0));
    }
}

TEST_F(EventPet, GivePetRefusalsLeaveNothingMade) {
    struct Case {
        std::string line;
        // Every message listed must be printed: an undrawable list reports both the failed draw
        // and the command's own error.
        std::vector<int> messages;
    } cases[] = {
        {"givepet", {1107}},
        {"givepetx", {1107}},
        {"givepet1,", {1107}},
        {"givepet1,40", {1107}},
        {"givepet1,(40", {1107}},
        {"givepet(1,2", {1107}},
        {"givepet(1%,2)", {1107}},
        {"givepet()", {1107}},
        {"givepet(1%0,2%0)", {1125, 1107}},  // nothing to draw
        {"givepet(1%-5)", {1107}},           // a negative weight is malformed, as in the item lists
        {"givepet(1%-3,2%1,2%5)", {1107}},
        {"givepet424242", {1108}},  // no such enemy row
    };
    std::string list = "givepet(";
    // One entry more than the limit, so only the length can be what is refused.
    for (int i = 0; i < EVENT_PET_LIST_MAX + 1; ++i) list += (i ? ",1" : "1");
    const Case tooLong{list + ")", {1107}};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(tooLong);
    for (const Case& c : all) {
        EXPECT_EQ(run(c.line), 0) << c.line;
        for (int m : c.messages) EXPECT_TRUE(printedError(m)) << c.line << " " << m << "\n" << printed;
        EXPECT_EQ(petsInUse(), 0) << c.line;
        EXPECT_EQ(othersInUse(), 1) << c.line;
        EXPECT_TRUE(systemLines().empty()) << c.line;
    }
    // A list of exactly the most entries is taken.
    list = "givepet(";
    // All entries name the same enemy, so the outcome does not depend on the draw.
    for (int i = 0; i < EVENT_PET_LIST_MAX; ++i) list += (i ? ",1" : "1");
    EXPECT_EQ(run(list + ")"), 1) << printed;
    EXPECT_NE(petAt(0), nullptr);
}

TEST_F(EventPet, FivePetsLeaveNoEnemyAndNoPetInUse) {
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) carried(kSlimeBase, 1);
    const int pets = petsInUse();
    // Had the block gone on after the refusal, the talker would be level 44 instead of 10.
    open("givepet1\nsetlevel44\n");
    EXPECT_EQ(runBlock(), 0);
    EXPECT_TRUE(printedError(1108)) << printed;
    EXPECT_EQ(talker->data[CHAR_LV], 10) << "the block stopped";
    EXPECT_EQ(petsInUse(), pets);
    EXPECT_EQ(othersInUse(), 1) << "no enemy left over";
    // A pet as talker has no pet slots at all.
    talker->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    // The talker's type is now pet, so this refusal comes from having no slots rather than from
    // full ones.
    EXPECT_EQ(run("givepet1"), 0);
    EXPECT_TRUE(printedError(1108));
    EXPECT_EQ(othersInUse(), 1);
}

// killpeth takes a lower level bound and killpetl an upper one, and the first matching slot wins.
// For killpeth10,20 slot 0 has the wrong id, slot 1 is level 15 and too low, and slot 2 at level
// 25 goes. In killpeth10,5,30 the 30 replaces the 5, so only slot 3 at level 35 fits.
TEST_F(EventPet, KillPetChoosesByIdAndLevelBound) {
    struct Case {
        const char* line;
        int gone;  // the slot whose pet goes
    } cases[] = {
        {"killpeth10,20", 2},       // the first of id 10 of level 20 or more
        {"killpetl10,20", 1},       // the first of level 20 or less
        {"killpeth10", 1},          // bound 1
        {"killpetl10", 1},          // bound 9999
        {"killpeth10,5,30", 3},     // the later bound counts
        {"killpetl10,(40),25", 1},  // an override among the fields
    };
    msgText(40, "gave %s");
    for (const Case& c : cases) {
        // All slots are emptied first so that the four new pets land in slots 0 to 3, which the
        // expected numbers rely on.
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k)
            if (petAt(k)) CHAR_freeChara(CHAR_removePet(talker, k));
        carried(11, 50);  // 0: another id
        carried(10, 15);  // 1
        carried(10, 25);  // 2
        carried(10, 35);  // 3
        Chara* gone = petAt(c.gone);
        // Copied before the command runs, because the pet and its name are gone afterwards.
        const std::string name = CHAR_getUseName(gone);
        clearSent();
        EXPECT_EQ(run(std::string(c.line) + "setlevel+1"), 1) << c.line << "\n" << printed;
        EXPECT_EQ(petAt(c.gone), nullptr) << c.line;
        for (int k = 0; k < 4; ++k)
            if (k != c.gone) {
                EXPECT_NE(petAt(k), nullptr) << c.line << " " << k;
            }
        const std::string expected = std::string(c.line).find("(40)") != std::string::npos
                                         ? "gave " + name
                                         : std::string(TRANSLATE_format(nullptr, 0, 1213, name.c_str()));
        EXPECT_EQ(systemLines(), std::vector<std::string>{expected}) << c.line;
        EXPECT_EQ(petsInUse(), 3) << c.line;
    }
}

// Malformed lines report 1109 for killpeth and 1111 for killpetl; a well-formed line that matches
// no pet reports 1110 for both. The bounds 16 and 14 miss the level 15 pet by one on either side.
TEST_F(EventPet, KillPetRefusals) {
    carried(10, 15);
    struct Case {
        const char* line;
        int message;
    } cases[] = {
        {"killpeth", 1109},      {"killpethx", 1109},     {"killpeth10,", 1109},
        {"killpeth10,x", 1109},  {"killpetl", 1111},      {"killpetl10,(4", 1111},
        {"killpeth10,16", 1110}, {"killpetl10,14", 1110}, {"killpeth11", 1110},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), 0) << c.line;
        EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
        // The one pet has to survive each case, as the following cases are run against it.
        EXPECT_NE(petAt(0), nullptr) << c.line;
    }
}

TEST_F(EventPet, APetsStateIsUndoneAtItsOwnerWhenItGoes) {
    // The last argument is the pet's state: 3 resting on the ground, 2 in battle, 0x10 walking and
    // 1 ridden. Each pet has its own id so that a command can pick exactly one.
    Chara* resting = carried(10, 10, 3);
    ObjectRecord o{};
    o.type = OBJTYPE_CHARA;
    o.index = resting->data[CHAR_INDEX];
    o.mapid = MAPSET_NORMAL;
    o.floor = kFloorA;
    o.x = 20;
    o.y = 20;
    const int object = OBJECT_addObject(&o);
    // The link goes both ways: the object holds the pet's index and the pet holds the object's,
    // which is how the command can find what to take off the ground.
    resting->data[CHAR_OBJINDEX] = object;
    Chara* fighting = carried(20, 10, 2);
    Chara* walking = carried(30, 10, 0x10);
    Chara* ridden = carried(40, 10, 1);
    // These slot numbers follow the order of the carried() calls above: fighting is in slot 1,
    // walking in 2 and ridden in 3.
    talker->data[CHAR_DEFAULTPET] = 1;
    talker->data[CHAR_WALKINGPET] = 2;
    talker->data[CHAR_RIDEPET] = 3;
    Chara* other = viewer(2);  // stands beside the talker and sees it again
    (void)other;

    EXPECT_EQ(run("killpeth10"), 1) << printed;
    EXPECT_NE(OBJECT_getType(object), OBJTYPE_CHARA) << "taken off the ground first";
    EXPECT_EQ(petAt(0), nullptr);

    EXPECT_EQ(run("killpeth20"), 1);
    EXPECT_EQ(talker->data[CHAR_DEFAULTPET], -1) << "the battle pet slot is cleared";
    EXPECT_EQ(talker->data[CHAR_WALKINGPET], 2);

    // Drops what was sent so far, so that anything the second player receives below stems from the
    // walking pet's going.
    clearSent();
    EXPECT_EQ(run("killpetl30"), 1);
    EXPECT_EQ(talker->data[CHAR_WALKINGPET], -1) << "the walking pet slot is cleared";
    EXPECT_FALSE(sent(2).empty()) << "the player is shown again to those around";

    // The rider gets off its mount (the dismount itself is the ride services' business) and the pet goes.
    EXPECT_EQ(run("killpeth40"), 1);
    EXPECT_EQ(petAt(3), nullptr);
    EXPECT_EQ(petsInUse(), 0);
    (void)fighting;
    (void)walking;
    (void)ridden;
    const std::vector<std::string> isSy = named(1, "IsSy");
    EXPECT_FALSE(isSy.empty());
}

// Lines cut off inside a list, weight, count or override, and numbers beyond the int range. Two
// weights of 2147483647 each fit an int, but their sum of 4294967294 does not.
TEST_F(EventPet, BrokenLinesNeverReadOutsideTheLine) {
    const std::string lines[] = {
        "givepet(",
        "givepet(1%",
        "givepet(1,",
        "givepet-",
        "givepet1,(",
        "killpeth-",
        "killpeth1,",
        "killpeth1,(",
        "killpetl1,(+",
        "givepet(99999999999%99999999999)",
        "givepet(1%2147483647,2%2147483647)",
    };
    for (const std::string& line : lines) {
        // The answer is left unchecked; what counts is that each line returns and, after all of
        // them, that no enemy is still in use.
        run(line);
        SUCCEED() << line;
    }
    EXPECT_EQ(othersInUse(), 1);
}

}  // namespace
