// The technique shop NPC types: their three windows, the purchase and its refusals, the walking and ride
// pet that lose their technique, and the tribe rule of the second type.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/pet.h"
#include "core/setup_config.h"
#include "npc/npc_types.h"
#include "skill/skill_services.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_world_fixture.h"

namespace {

using npctypetest::kEast;
using npctypetest::kWest;
// SetUp writes this into the NPC's base image field, and head() expects the same number at the
// start of each window text.
constexpr int kNpcImage = 14000;
// The kinds that CHAR_WHICHTYPE must hold once become() has made the NPC one of the two shop
// types.
constexpr int kTechshopKind = 49, kTechshopEXKind = 79;

// id, name, comment message id, cost, force points.
struct Tech {
    int id;
    const char* name;
    // 0 leaves the comment column empty: Guard is listed as "Guard|1|15||".
    int comment;
    // The price before the shop's rate is applied, so Guard's 10 sells for 15 at rate 150.
    int cost;
    int fp;
};
// 777 and 999 must stay out of this table: the tests use 777 as the field that ends a list and 999
// as a slot's unknown technique.
const std::vector<Tech> kTechs = {
    {3013, "Bite", 61, 99, 5},   {15002, "Heal", 62, 333, 7}, {4000, "Guard", 0, 10, 1},
    {40333, "Help3", 0, 100, 2}, {40330, "Help0", 0, 100, 2}, {PET_TECH_WALK, "Walk", 0, 50, 0},
    {50, "", 0, 100, 3},
};

// Builds one tab-separated row of 15 columns per technique. The columns go by position: id fourth,
// message id fifth, cost tenth and force points twelfth, so a new column has to keep these places.
std::string techFile() {
    std::string out;
    for (const Tech& t : kTechs) {
        const auto n = [](int v) { return std::to_string(v); };
        out += worldtest::tabs({t.name, "TECH_None", "", n(t.id), n(t.comment), "0", "0", "0", "0", n(t.cost),
                                "0", n(t.fp), "0", "-1", "-1"});
    }
    return out;
}

// Each test starts with the technique table read from a temporary file, message texts 1 to 8 set
// to "m1" to "m8", and nothing sent yet. Tests then choose the shop type with become() and drive
// it through talk() and reply().
class NpcTechshop : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        // The path has to be in SetupConfig before TECH_readTechFile() runs, since that call takes
        // no argument.
        worldtest::setupFile(SetupConfig.techfile, dir_, "tech.txt", techFile());
        // The reader's output is held back and shown only if the read fails.
        testing::internal::CaptureStdout();
        const int read = TECH_readTechFile();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1) << out;
        ASSERT_GE(TECH_getTechIndex(3013), 0);
        npc->data[CHAR_BASEIMAGENUMBER] = kNpcImage;
        // Each text names its own id, so an expected window shows which argument field filled
        // which place.
        for (int id = 1; id <= 8; ++id) msgText(id, "m" + std::to_string(id));
        msgText(61, "bites");
        msgText(62, "heals");
        clearSent();
    }

    // A pet of the level with `slots` technique slots holding `techs` (the rest empty), in `slot` or the
    // first free one.
    Chara* pet(int level, int slots, const std::vector<int>& techs = {}, int slot = -1) {
        Chara* p = newPet(level);
        p->data[CHAR_PET_SLOT] = slots;
        CharaPetSkills* sk = CHAR_getPetSkills(p);
        // All ten entries are written whatever `slots` says, so no entry keeps a value from the
        // pet's creation.
        for (int i = 0; i < 10; ++i) {
            sk->techId[i] = i < static_cast<int>(techs.size()) ? techs[static_cast<size_t>(i)] : -1;
            // Sequence numbers follow the position: techniques {4000, -1, 999} get 1, -1 and 3.
            sk->techSeqNo[i] = sk->techId[i] == -1 ? -1 : i + 1;
        }
        // A chosen slot goes around CHAR_addPet(), so the owner pointer is set by hand here.
        if (slot >= 0) {
            CHAR_setPet(talker, slot, p);
            CHAR_setPtr<Chara>(p, CHAR_PET_OWNER_PTR, talker);
        } else {
            EXPECT_GE(CHAR_addPet(talker, p), 0);
        }
        return p;
    }
    // Runs the three windows: row, pet, slot.
    void buy(int row, int petNo, const std::string& slot) {
        // The talk opens the list, and each reply counts only if the one before brought its
        // window. After a refusal the remaining replies are out of turn and change nothing, so
        // callers can check gold and techniques straight afterwards. The window numbers are those
        // of the first shop type, so this does not serve TechshopEX.
        talk();
        reply(340, NPC_BUTTON_NONE, std::to_string(row).c_str());
        reply(341, NPC_BUTTON_NONE, std::to_string(petNo).c_str());
        reply(342, NPC_BUTTON_NONE, slot.c_str());
    }
    std::string head() const { return std::to_string(kNpcImage) + "|npc|"; }

    testenv::TempDir dir_;
};

// Rate 150: 3013 costs 99 x 150 / 100 = 148, 15002 costs 333 x 150 / 100 = 499; a technique without a
// name shows no name column.
constexpr const char* kShopArg = "150|1|2|3|4|5|3013|15002|4000|50|777|40333";

TEST_F(NpcTechshop, TheListShowsEachTechniqueUpToTheFirstFieldThatIsNone) {
    become("Techshop", kShopArg);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], kTechshopKind);
    talk();
    const Window w = last();
    EXPECT_EQ(w.type, 24);
    EXPECT_EQ(w.buttons, 0);
    EXPECT_EQ(w.number, 340);
    EXPECT_EQ(w.object, obj(npc));
    // Guard costs 10 x 150 / 100 = 15 and technique 50 costs 100 x 150 / 100 = 150. The nameless
    // technique starts directly with its force points, 3, and 40333 is missing because 777 before
    // it ended the list.
    EXPECT_EQ(w.text, head() + "m1|m2|m3|Bite|5|148|bites|Heal|7|499|heals|Guard|1|15||3|150|");

    become("Techshop", "100|1|2|3|4|5|777|3013");
    talk();
    // The very first technique field is no technique, so only the three messages remain, without a
    // closing bar.
    EXPECT_EQ(last().text, head() + "m1|m2|m3");
}

TEST_F(NpcTechshop, AFullPurchaseTeachesTheChosenSlotAndTakesThePrice) {
    become("Techshop", kShopArg);
    // Three slots for three situations: a known technique, an empty slot and an id that the table
    // lacks.
    Chara* p = pet(30, 3, {4000, -1, 999});
    talk();
    clearSent();
    reply(340, NPC_BUTTON_NONE, "0");
    Window w = last();
    EXPECT_EQ(w.type, 25);
    EXPECT_EQ(w.number, 341);
    // After the message come the level the technique needs, then the pet's name, level and slot
    // count.
    EXPECT_EQ(w.text, head() + "m4|30|pet30|30|3");
    reply(341, NPC_BUTTON_NONE, "0");
    w = last();
    EXPECT_EQ(w.type, 26);
    EXPECT_EQ(w.number, 342);
    // The middle slot is empty; an id without a technique shows -1.
    EXPECT_EQ(w.text, head() + "m5|Guard|1||||||-1|");
    reply(342, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[1], 3013);
    EXPECT_EQ(CHAR_getPetSkills(p)->techSeqNo[1], 4) << "one above the highest other slot (3)";
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 - 148);
    // The client learns the pet's new techniques and the gold it has left.
    const auto techs = named(1, "OBee");
    ASSERT_EQ(techs.size(), 1u);
    EXPECT_EQ(chartest::decodeInt(chartest::fields(techs[0])[1]), 0) << "the pet's slot";
    const auto status = named(1, "aPc");
    ASSERT_EQ(status.size(), 1u);
    // 852 is 1000 - 148; the payload is unescaped first because it contains the field separator
    // itself.
    EXPECT_EQ(chartest::unescape(chartest::fields(status[0])[1]), chartest::b62(0x8000000) + "|852|");
    EXPECT_EQ(last().number, 340) << "the list comes back after a purchase";

    // Overwriting a slot that holds a technique replaces it.
    buy(1, 0, "0");
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[0], 15002);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 - 148 - 499);
}

TEST_F(NpcTechshop, EachRefusalKeepsGoldAndTechniquesAndShowsTheListAgain) {
    struct Case {
        const char* what;
        int level;
        int gold;
        int row;
        int petNo;
        std::string slot;
        // True means that slot 0 is filled and gold falls; false means that neither happens.
        bool learns;
    };
    const std::vector<Case> cases = {
        {"3013 needs level 30", 29, 1000, 0, 0, "0", false},
        {"3013 at level 30", 30, 1000, 0, 0, "0", true},
        {"15002 at any level", 1, 1000, 1, 0, "0", true},
        {"4000 needs level 0", 0, 1000, 2, 0, "0", true},
        {"too little gold", 30, 147, 0, 0, "0", false},
        {"just the price", 30, 148, 0, 0, "0", true},
        {"slot equal to the slot count", 30, 1000, 0, 0, "3", false},
        {"negative slot", 30, 1000, 0, 0, "-1", false},
        {"no such pet", 30, 1000, 0, 1, "0", false},
        {"negative pet", 30, 1000, 0, -1, "0", false},
    };
    become("Techshop", kShopArg);
    Chara* p = pet(1, 3);
    for (const Case& c : cases) {
        // One pet serves all cases, so level, gold and techniques are set anew each time;
        // otherwise one successful purchase would make the next refusal look like a sale.
        p->data[CHAR_LV] = c.level;
        talker->data[CHAR_GOLD] = c.gold;
        for (int i = 0; i < 10; ++i) CHAR_getPetSkills(p)->techId[i] = -1;
        clearSent();
        buy(c.row, c.petNo, c.slot);
        // Looking at slot 0 is enough, because each case that should succeed asks for that slot.
        const bool learnt = CHAR_getPetSkills(p)->techId[0] != -1;
        EXPECT_EQ(learnt, c.learns) << c.what;
        EXPECT_EQ(talker->data[CHAR_GOLD] < c.gold, c.learns) << c.what;
        const auto w = windows();
        ASSERT_FALSE(w.empty()) << c.what;
        EXPECT_EQ(w.back().number, c.petNo == 0 ? 340 : 341) << c.what;  // no pet: no technique window
    }

    // A pet that claims more slots than a pet can hold is taught only within those it holds.
    p->data[CHAR_LV] = 30;
    // The pet claims 12 slots but its technique array has 10. Slot 10 passes a check against the
    // claimed count yet lies past the array, while 9 is the last real entry.
    p->data[CHAR_PET_SLOT] = 12;
    talker->data[CHAR_GOLD] = 1000;
    buy(0, 0, "10");
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000) << "nothing taught, nothing paid";
    buy(0, 0, "9");
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[9], 3013);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 - 148);
}

TEST_F(NpcTechshop, OnlyAListedRowCanBeChosen) {
    become("Techshop", kShopArg);
    Chara* p = pet(30, 3);
    // Row 4 is the list's end (777 is no technique): 40333 after it is not for sale; a negative row would
    // read a message field as the id.
    for (const char* row : {"5", "-1", "-6", "4"}) {
        // Each row needs a fresh list. The techniques start at field 6, so row -1 would land on
        // field 5, a message id, and row -6 on field 0, the rate.
        talk();
        clearSent();
        reply(340, NPC_BUTTON_NONE, row);
        EXPECT_EQ(last().number, 340) << row;
    }
    // A row stored by another way is refused at the purchase too.
    talk();
    reply(340, NPC_BUTTON_NONE, "0");
    reply(341, NPC_BUTTON_NONE, "0");
    // The chosen row is kept here between the windows. Changing it after the first reply was
    // accepted gets past that reply's check, so the purchase has to check the row itself: -3 would
    // point at field 3, a message id.
    talker->data[CHAR_WINDOWBUFFER1] = -3;
    reply(342, NPC_BUTTON_NONE, "0");
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[0], -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
}

TEST_F(NpcTechshop, RepliesOutOfTurnOrPast32BitsDoNothing) {
    become("Techshop", kShopArg);
    Chara* p = pet(30, 3);
    reply(342, NPC_BUTTON_NONE, "0");  // unasked
    // A window number of -1 stands for no window sent.
    EXPECT_EQ(last().number, -1);
    talk();
    reply(340, NPC_BUTTON_NONE, "0");
    reply(341, NPC_BUTTON_NONE, "0");
    clearSent();
    // This is 2 to the power of 32, which would become 0 if cut to 32 bits. Slot 0 is a valid
    // choice, so a cut value would buy the technique.
    reply(342, NPC_BUTTON_NONE, "4294967296");
    EXPECT_EQ(last().number, -1);
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[0], -1);
    reply(342, NPC_BUTTON_NONE, "0");  // the window was answered already
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[0], -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
}

TEST_F(NpcTechshop, CloseGoesBackOneWindow) {
    become("Techshop", kShopArg);
    pet(30, 3);
    talk();
    reply(340, NPC_BUTTON_NONE, "1");
    clearSent();
    reply(341, NPC_BUTTON_CLOSE, "");
    EXPECT_EQ(last().number, 340);
    reply(340, NPC_BUTTON_NONE, "1");
    reply(341, NPC_BUTTON_NONE, "0");
    clearSent();
    reply(342, NPC_BUTTON_CLOSE, "");
    const Window w = last();
    EXPECT_EQ(w.number, 341);
    // Going back keeps the chosen row: the window still shows the level for row 1, technique
    // 15002.
    EXPECT_EQ(w.text, head() + "m4|0|pet30|30|3") << "15002 needs level 0";
}

TEST_F(NpcTechshop, ThePetIsCountedAmongTheOccupiedSlots) {
    become("Techshop", kShopArg);
    Chara* second = pet(30, 2, {}, 2);
    Chara* fourth = pet(31, 2, {}, 4);
    // With pets in slots 2 and 4 only, choice 1 means the second occupied slot, which is 4. Taken
    // as a raw slot number, 1 would be empty.
    buy(0, 1, "0");
    EXPECT_EQ(CHAR_getPetSkills(fourth)->techId[0], 3013);
    EXPECT_EQ(CHAR_getPetSkills(second)->techId[0], -1);
    // A negative choice names no pet, the lowest one included.
    for (const int n : {-1, INT_MIN}) {
        buy(0, n, "0");
        EXPECT_EQ(CHAR_getPetSkills(second)->techId[0], -1) << n;
    }
}

TEST_F(NpcTechshop, AWalkingPetThatLosesItsWalkingTechniqueStopsWalking) {
    become("Techshop", kShopArg);
    Chara* p = pet(30, 2, {PET_TECH_WALK});
    talker->data[CHAR_WALKINGPET] = 0;
    // 0x10 is the bit that must go when the walk ends; 0x1 is there to prove that other bits
    // survive.
    p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0x10 | 0x1;
    clearSent();
    buy(0, 0, "0");
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[0], 3013);
    // The field holds the walking pet's slot, and -1 means that no pet walks.
    EXPECT_EQ(talker->data[CHAR_WALKINGPET], -1);
    EXPECT_EQ(p->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0x1);
    const auto state = named(1, "IsSy");
    ASSERT_EQ(state.size(), 1u) << "the pet's state is sent again";
    EXPECT_EQ(chartest::decodeInt(chartest::fields(state[0])[1]), 0);

    // Taught into another slot, the walking technique stays and so does the walk.
    Chara* q = pet(30, 2, {PET_TECH_WALK});
    talker->data[CHAR_WALKINGPET] = 1;
    q->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0x10;
    buy(0, 1, "1");
    EXPECT_EQ(talker->data[CHAR_WALKINGPET], 1);
    EXPECT_EQ(q->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0x10);
}

TEST_F(NpcTechshop, ARidePetWithoutAPetHelpTechniqueIsLeft) {
    become("Techshop", kShopArg);
    // Slot 0 holds the pet's only help technique. Filling slot 1 leaves the rider mounted, and
    // overwriting slot 0 removes the last reason to ride.
    pet(30, 2, {PET_TECH_HELP_FIRST});
    talker->data[CHAR_RIDEPET] = 0;
    buy(0, 0, "1");
    EXPECT_EQ(talker->data[CHAR_RIDEPET], 0) << "the help technique stays in slot 0";
    buy(0, 0, "0");
    EXPECT_EQ(talker->data[CHAR_RIDEPET], -1);
}

TEST_F(NpcTechshop, ANegativeRateSellsNothing) {
    become("Techshop", "-50|1|2|3|4|5|3013");
    Chara* p = pet(30, 2);
    talk();
    // 99 x -50 / 100 is -49.5, cut toward zero to -49. The list still shows this price.
    EXPECT_EQ(last().text, head() + "m1|m2|m3|Bite|5|-49|bites");
    buy(0, 0, "0");
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[0], -1);
    // Charging -49 would raise the gold to 1049, so the purchase must be refused.
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
}

// TechshopEX: rate, tribe, list texts 2-4, pet texts 5, 7 (also the wrong-tribe notice) and 8, the
// technique window's text 6, techniques from field 9.
constexpr const char* kExArg = "150|3|2|3|4|5|6|7|8|15002|40333|40330";

TEST_F(NpcTechshop, TheSecondTypeShowsTribesAndTeachesOnlyItsTribe) {
    become("TechshopEX", kExArg);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], kTechshopEXKind);
    // This pet has the shop's tribe but is one level short of the 30 that 40333 needs; the next
    // one has the level but the wrong tribe. Each refusal below therefore has a single cause.
    Chara* p = pet(29, 3);
    p->data[CHAR_TRIBE] = 3;
    Chara* other = pet(30, 1);
    other->data[CHAR_TRIBE] = 4;
    talk();
    Window w = last();
    EXPECT_EQ(w.type, 42);
    EXPECT_EQ(w.number, 420);
    EXPECT_EQ(w.text, head() + "m2|m3|m4|Heal|7|499|heals|Help3|2|150||Help0|2|150|");
    reply(420, NPC_BUTTON_NONE, "1");
    w = last();
    EXPECT_EQ(w.type, 43);
    EXPECT_EQ(w.number, 421);
    // The level needed and the shop's tribe, 30 and 3, come first. Each pet then gives name,
    // level, slot count, tribe and whether it can be ridden.
    EXPECT_EQ(w.text, head() + "m5|m7|m8|30|3|pet29|29|3|3|0|pet30|30|1|4|0");
    reply(421, NPC_BUTTON_NONE, "0");
    w = last();
    EXPECT_EQ(w.type, 44);
    EXPECT_EQ(w.number, 422);
    // Each slot takes three columns, so three empty slots make 3 x 3 = 9 bars.
    EXPECT_EQ(w.text, head() + "m6" + std::string(9, '|'));
    reply(422, NPC_BUTTON_NONE, "0");
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[0], -1) << "40333 needs level 30";
    // The refusal brought the list back, so the next choice can follow without another talk.
    EXPECT_EQ(last().number, 420);

    // The level-30 pet is of another tribe: told, not taught.
    reply(420, NPC_BUTTON_NONE, "1");
    reply(421, NPC_BUTTON_NONE, "1");
    clearSent();
    reply(422, NPC_BUTTON_NONE, "0");
    EXPECT_EQ(CHAR_getPetSkills(other)->techId[0], -1);
    // Message 7 does double duty: a text of the pet window and the notice for a pet of the wrong
    // tribe.
    EXPECT_EQ(systemLines(), std::vector<std::string>{"m7"});
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);

    // 40330 needs level 0: the tribe's pet learns it.
    talk();
    reply(420, NPC_BUTTON_NONE, "2");
    reply(421, NPC_BUTTON_NONE, "0");
    reply(422, NPC_BUTTON_NONE, "2");
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[2], 40330);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 - 150);
}

TEST_F(NpcTechshop, AFarOrTurnedAwayPlayerIsNotAnswered) {
    become("Techshop", kShopArg);
    talker->data[CHAR_DIR] = kWest;  // looks away, but stands next to it
    talk();
    EXPECT_EQ(last().number, -1);
    talker->data[CHAR_DIR] = kEast;
    talk();
    EXPECT_EQ(last().number, 340);

    // A reply is answered from up to 2 cells away whichever way the player looks, not from 3.
    pet(30, 2);
    talker->data[CHAR_DIR] = kWest;
    // Two cells is the last distance that is answered; the next step outward to 3 must end the
    // dialogue.
    talker->data[CHAR_X] = npc->data[CHAR_X] - 2;
    reply(340, NPC_BUTTON_NONE, "0");
    EXPECT_EQ(last().number, 341);
    talker->data[CHAR_X] = npc->data[CHAR_X] - 3;
    reply(341, NPC_BUTTON_NONE, "0");
    EXPECT_EQ(last().number, -1);
}

TEST_F(NpcTechshop, TheRideColumnTellsWhetherThePetsImageCanBeRidden) {
    // Three situations for the ride column: 101000 has a usable row, 101002 has a row with -1, and
    // 101001 has no row at all. Only the first gives 1.
    worldtest::setupFile(SetupConfig.ridepetfile, dir_, "ridepet.txt",
                         worldtest::tabs({"101000", "100", "190"}) + worldtest::tabs({"101002", "-1", "0"}));
    testing::internal::CaptureStdout();
    const int read = TECH_readRidePetFile();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(read, 1);
    become("TechshopEX", kExArg);
    const int images[] = {101000, 101002, 101001};
    // The pets take the first free slots, so the window lists them in the order of the images.
    for (int image : images) pet(5, 1)->data[CHAR_BASEBASEIMAGENUMBER] = image;
    talk();
    reply(420, NPC_BUTTON_NONE, "0");
    EXPECT_EQ(last().text, head() + "m5|m7|m8|0|3|pet5|5|1|0|1|pet5|5|1|0|0|pet5|5|1|0|0");
}

// Random replies, right and wrong windows, buttons, rows, pets and slots: gold only falls, by a listed
// price, when a technique went in, and never below 0.
TEST_F(NpcTechshop, ASeededRunOfBadRepliesOnlyEverSellsAtTheListedPrice) {
    // The fixed seed repeats the same replies on each run, so a failing step can be reproduced.
    std::mt19937 rng(34);
    const int seqNos[] = {340, 341, 342, 420, 421, 422, 0, -1, 2147483647};
    const int buttons[] = {0, 2, 1, 4, 8, -1};
    // The first five texts are plain choices and the first four buttons go with them for replies
    // to the window on screen. Wild replies draw from the whole of both arrays, so the order of
    // the entries matters.
    const char* texts[] = {"0", "1", "2", "3", "4", "-1", "9", "", "x", "4294967296", "1|2", "-2147483648"};
    // Both shops use rate 150: 148 is for 3013, 499 for 15002, 15 for 4000, and 150 for the three
    // techniques that cost 100.
    const std::vector<int64_t> prices = {148, 499, 15, 150};
    // The third pet claims 12 slots, more than the array holds, and gets tribe 3 below so that the
    // second shop can teach it.
    Chara* pets[] = {pet(30, 3), pet(1, 10, {PET_TECH_WALK}), pet(40, 12)};
    pets[2]->data[CHAR_TRIBE] = 3;
    int sold = 0;
    for (int round = 0; round < 2; ++round) {
        become(round == 0 ? "Techshop" : "TechshopEX", round == 0 ? kShopArg : kExArg);
        int open = -1;
        for (int step = 0; step < 400; ++step) {
            // Gold from 0 to 599 leaves some prices in reach and others not. It is refilled before
            // the step's starting gold is read, so a refill never counts as a payment.
            if (step % 25 == 0) talker->data[CHAR_GOLD] = static_cast<int>(rng() % 600);
            if (step % 50 == 0) talker->data[CHAR_WALKINGPET] = 1;
            // A copy of all ten entries of each pet, beyond the claimed slots too, so a write to a
            // wrong place shows up.
            int before[3][10];
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 10; ++i) before[k][i] = CHAR_getPetSkills(pets[k])->techId[i];
            const int64_t gold = talker->data[CHAR_GOLD];
            if (rng() % 5 == 0) {
                talk();
            } else {
                // Most replies answer the window on screen, mostly with a choice.
                const bool onScreen = open >= 0 && rng() % 4 != 0;
                const int seqNo = onScreen ? open : seqNos[rng() % std::size(seqNos)];
                const int button = buttons[rng() % (onScreen ? 4 : std::size(buttons))];
                // For a window on screen any button except 2 becomes 0, so about three in four of
                // these replies carry a choice.
                reply(seqNo, onScreen && button != 2 ? 0 : button,
                      texts[rng() % (onScreen ? 5 : std::size(texts))]);
            }
            int changed = 0;
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 10; ++i) changed += before[k][i] != CHAR_getPetSkills(pets[k])->techId[i];
            // A gain in gold would make this negative, which matches neither 0 nor a listed price.
            const int64_t paid = gold - talker->data[CHAR_GOLD];
            EXPECT_GE(talker->data[CHAR_GOLD], 0);
            // One reply may fill one slot of one pet at the most.
            EXPECT_LE(changed, 1);
            if (changed == 0) {
                EXPECT_EQ(paid, 0) << "step " << step;
            } else {
                ++sold;
                EXPECT_NE(std::find(prices.begin(), prices.end(), paid), prices.end()) << paid;
            }
            const auto w = windows();
            // The newest window is the one on screen. If a step sends none, the old number stays,
            // so later replies may also answer a window that is already used up.
            if (!w.empty()) open = w.back().number;
            clearSent();
        }
    }
    // Without a single sale the price checks above would pass without having tested anything.
    EXPECT_GT(sold, 0);
}

}  // namespace
