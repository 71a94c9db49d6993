// Items that change their user or his battle pet, on the real character and item tables: the stat
// reset and shifts, the pet's stats, the metamorphosis and the changed look, fame, skill experience,
// the time card, the stat pill, the stat-gain announcement of skills, and what the bomb and IuBA do
// outside a battle.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "skill/skill_services.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

// Calls item use handlers directly on one player and compares what they leave behind: character
// data, the item's units or durability, and the packets sent to the player's connection. A test
// puts an item into a bag slot, sets the fields the handler reads, calls it with user, target,
// slot and -1, then checks the result. The user, his slots, the global item table and the list of
// sent packets outlive a single call. Loops over cases therefore clear the packets first and
// remove an item the handler left, so that one case can't spoil the next.
constexpr int kFd = 1;
constexpr int kSlot = 8;  // the first bag slot
constexpr int kTypeOther = 26;
constexpr int kWarrior = 10, kBlade = 1, kAxe = 2;

// The battle fixture supplies the world and its default rules; this class adds one player and the
// helpers to equip him and read his messages. ItemSkillExp derives from it, so the state SetUp
// leaves is the starting state there too.
class ItemChange : public battletest::BattleFixture {
  protected:
    ItemChange() : BattleFixture({.defaultRules = true}) {}
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        // Cells of a 20 by 20 floor run from 0 to 19 each way, so a coordinate such as the 50 in
        // the horn test lies outside it.
        floors.emplace_back(777, "arena", 20, 20);
    }
    void SetUp() override {
        // The base set-up comes first because the player is placed in the world it builds. The
        // sent packets are dropped last, so a test sees just what its own calls cause.
        BattleFixture::SetUp();
        user = bagPlayer(kFd, "hero", 10, 10);
        clearSent();
    }
    // An item of the user's first bag slot with the handler's argument.
    int give(const char* arg = "", int remain = 1, int slot = kSlot) {
        // Puts the item's index into the slot and records the user as its owner; the seeded run
        // later checks one link against the other. There is no step for an item already in the
        // slot, so a caller that reuses a slot unsets and deletes the old item first. With the
        // default single unit, spending it empties the slot.
        const int item = worldtest::makeItem(20100, kTypeOther, remain, 10);
        ITEM_setChar(item, ITEMSET_ARGUMENT, arg);
        CHAR_setItemIndex(__FILE__, __LINE__, user, slot, item);
        ITEM_setCharPointer(item, user);
        return item;
    }
    // Gives the index into the item table, or -1 for an empty slot. The slot number isn't checked,
    // so it must be a real one.
    int slotItem(int slot = kSlot) const { return user->data[CHAR_ITEMINDEX + slot]; }
    // The values follow the order of the five numbers in a change argument. They are hundredths of
    // a point: 1000 stands for 10 points, and an argument of 1 adds 100. A shorter list leaves the
    // remaining stats as they were; more than five values would run past the array.
    void setStats(std::initializer_list<int> v) {
        const int slots[5] = {CHAR_VITAL, CHAR_STR, CHAR_TOUGH, CHAR_QUICK, CHAR_MAGIC};
        int i = 0;
        for (int s : v) user->data[slots[i++]] = s;
    }
    // The texts told without a speaker (their "P|" head left off).
    static std::vector<std::string> talked(int fd = kFd) {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match at the very beginning only, so a "P|"
        // further inside a text isn't cut off. A text without that head is returned whole.
        for (const auto& z : zdr(fd)) out.push_back(z.text.rfind("P|", 0) == 0 ? z.text.substr(2) : z.text);
        return out;
    }
    // Builds the expected text through the same translation call as the game, so a test depends on
    // the text's id and number and not on its wording.
    static std::string fmt(int id, int value) {
        char text[512];
        TRANSLATE_format(text, sizeof text, id, value);
        return text;
    }
    // The same for a text that takes a string; the two are kept apart because the argument's type
    // must fit the placeholder in the text.
    static std::string fmtText(int id, const char* value) {
        char text[512];
        TRANSLATE_format(text, sizeof text, id, value);
        return text;
    }

    // Null until SetUp has run. The tests pass it as both the user and the target of a handler.
    Chara* user = nullptr;
};

// ---- stat reset and shifts ----------------------------------------------------------------------

TEST_F(ItemChange, ResetTurnsTheStatsIntoFreePointsAndUsesOneUnit) {
    // Each stat is turned into points on its own and rounded down: 1550, 1000, 999, 800 and 200
    // give 15 + 10 + 9 + 8 + 2 = 44. Dividing their sum, 4549, would give 45, so these values tell
    // the two ways apart. The three points already held must be added to, not replaced.
    setStats({1550, 1000, 999, 800, 200});
    user->data[CHAR_LEVELUPPOINT] = 3;
    const int item = give("", 2);
    ITEM_useResetStatus(user, user, kSlot, -1);
    EXPECT_EQ(user->data[CHAR_LEVELUPPOINT], 3 + 44);
    for (int s : {CHAR_VITAL, CHAR_STR, CHAR_TOUGH, CHAR_QUICK, CHAR_MAGIC}) EXPECT_EQ(user->data[s], 0);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1);
    // Changing the data alone wouldn't reach the client, so both packets must go out as well.
    EXPECT_FALSE(named(kFd, "kg").empty());
    EXPECT_FALSE(named(kFd, "aPc").empty());
    EXPECT_EQ(talked(), std::vector<std::string>{text(543)});
    EXPECT_EQ(zdr(kFd).at(0).color, 4);
    EXPECT_EQ(text(543), testenv::gbk("您的能力点数已归零，请重新分配。"));
}

// A change is made as a whole or not at all. A refusal by the game rules is told to the player; an
// argument that can't be read tells him nothing and writes an error to the console. In both cases
// the stack of three stays, while a success takes all of it.
TEST_F(ItemChange, ChangeStatusRefusesOrMakesTheChange) {
    struct Case {
        const char* what;
        const char* arg;
        std::vector<int> after;  // the five stats, or empty when nothing changes
        std::vector<std::string> said;
    };
    // From 1000, 1000, 1000, 1000 and 0, "30,0,0,0,0" would lift vital to 4000 of a new total of
    // 7000, above the half of 3500. "0,0,0,0,-1" would take magic to -100. The fitting change ends
    // at a total of 4200 with 1100 as its highest stat. Its texts come in stat order, a loss is
    // told as a positive 2, and unchanged stats are left out.
    const Case cases[] = {
        {"above half of the new total", "30,0,0,0,0", {}, {text(1050)}},
        {"below zero", "0,0,0,0,-1", {}, {text(1051)}},
        {"a fitting change",
         "1,-2,0,0,3",
         {1100, 800, 1000, 1000, 300},
         {fmt(1054, 1), fmt(1053, 2), fmt(1060, 3)}},
        {"two numbers", "1,2", {}, {}},
        {"a number beyond 32 bits", "1,0,0,0,99999999999", {}, {}},
        {"letters", "a,b,c,d,e", {}, {}},
        {"nothing", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, because the fitting change leaves other values and the rows
        // after it expect 1000.
        setStats({1000, 1000, 1000, 1000, 0});
        clearSent();
        const int item = give(c.arg, 3);
        testing::internal::CaptureStdout();
        ITEM_useChangeStatus(user, user, kSlot, -1);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(talked(), c.said);
        if (c.after.empty()) {
            EXPECT_EQ(slotItem(), item);
            EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 3);
            // In the row beyond 32 bits the first number, 1, is readable by itself. A handler that
            // applied numbers while still reading the rest would show 1100 here.
            EXPECT_EQ(user->data[CHAR_VITAL], 1000);
            if (c.said.empty()) {
                EXPECT_NE(console.find("Err!! useChangeStatus"), std::string::npos) << console;
            }
            // The slot lets go of the item before it is deleted, so it isn't left with the index
            // of a dead entry.
            CHAR_unsetItem(__FILE__, __LINE__, user, kSlot);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        } else {
            EXPECT_EQ(slotItem(), -1);  // the whole stack
            EXPECT_FALSE(ITEM_itemArray[item].used);
            const int slots[5] = {CHAR_VITAL, CHAR_STR, CHAR_TOUGH, CHAR_QUICK, CHAR_MAGIC};
            for (int i = 0; i < 5; ++i) EXPECT_EQ(user->data[slots[i]], c.after[static_cast<size_t>(i)]);
        }
    }
}

TEST_F(ItemChange, BadSlotsAndEmptySlotsDoNothing) {
    setStats({1000, 1000, 1000, 1000, 0});
    using Handler = void (*)(Chara*, Chara*, int, int);
    const Handler handlers[] = {ITEM_useResetStatus,   ITEM_useChangeStatus, ITEM_useChangePetStatus,
                                ITEM_useMetamorphosis, ITEM_useChangeImage,  ITEM_useFame,
                                ITEM_useTimecard,      ITEM_useSkillExpUp,   ITEM_useIuPE,
                                ITEM_useBomb,          ITEM_useIuBA};
    // Two negative numbers, a real slot with nothing in it and a number far beyond the bag: a
    // handler must check the range before it reads the slot, and the slot before it reads the
    // item. What the handlers print is captured and dropped.
    for (const int slot : {-1, -7, kSlot, 9999}) {
        SCOPED_TRACE(slot);
        testing::internal::CaptureStdout();
        for (Handler h : handlers) h(user, user, slot, -1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(user->data[CHAR_VITAL], 1000);
        EXPECT_EQ(user->data[CHAR_LEVELUPPOINT], 0);
        EXPECT_TRUE(talked().empty());
        EXPECT_TRUE(messages(kFd).empty());
    }
}

// The handler picks the pet by its departure status, not by its place. With just the resting pet
// it refuses and keeps the item; once the pet at place 2 has status 2, that one is changed and the
// resting one at place 0 is not.
TEST_F(ItemChange, PetStatusNeedsAPetSetToBattle) {
    const int item = give("1,0,0,0,0", 2);
    Chara* resting = petOf(user, 0);
    resting->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0;
    ITEM_useChangePetStatus(user, user, kSlot, -1);
    EXPECT_EQ(talked(), std::vector<std::string>{text(2090)});
    EXPECT_EQ(slotItem(), item);

    clearSent();
    Chara* fighterPet = petOf(user, 2);
    fighterPet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
    std::snprintf(CHAR_getChar(fighterPet, CHAR_NAME), 32, "%s", "wolf");
    const int stats[5] = {CHAR_VITAL, CHAR_STR, CHAR_TOUGH, CHAR_QUICK, CHAR_MAGIC};
    // The stats must be filled for the change to fit: vital becomes 1100 of 5100, below the half
    // of 2550. From zero stats the same point would make vital 100 of a total of 100, above half.
    for (int s : stats) fighterPet->data[s] = 1000;
    ITEM_useChangePetStatus(user, user, kSlot, -1);
    EXPECT_EQ(fighterPet->data[CHAR_VITAL], 1100);
    EXPECT_EQ(resting->data[CHAR_VITAL], 0);
    EXPECT_EQ(slotItem(), -1);
    // The line naming the pet comes before the stat line, so the player knows whose stat is meant.
    EXPECT_EQ(talked(), (std::vector<std::string>{fmtText(2091, CHAR_getUseName(fighterPet)), fmt(1054, 1)}));
}

// ---- looks ------------------------------------------------------------------------------------------

TEST_F(ItemChange, MetamorphosisTakesTheImageAndTellsTheName) {
    struct Case {
        const char* arg;
        bool works;
    };
    // The argument is an image number, a colon and a name, and a number without a name is refused
    // like a name without a number. The name ends at the first space: "Frog and more" is told as
    // "Frog".
    const Case cases[] = {{"100010:Frog and more", true},
                          {"100010", false},
                          {"100010:", false},
                          {"frog:100010", false},
                          {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        clearSent();
        // Both image fields go back to the old look, since a working row has changed them and the
        // refused rows must show 100001.
        user->data[CHAR_BASEIMAGENUMBER] = user->data[CHAR_BASEBASEIMAGENUMBER] = 100001;
        const int item = give(c.arg, 2);
        testing::internal::CaptureStdout();
        ITEM_useMetamorphosis(user, user, kSlot, -1);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), c.works ? 1 : 2);
        EXPECT_EQ(user->data[CHAR_BASEIMAGENUMBER], c.works ? 100010 : 100001);
        EXPECT_EQ(user->data[CHAR_BASEBASEIMAGENUMBER], c.works ? 100010 : 100001);
        if (c.works) {
            EXPECT_EQ(talked(), std::vector<std::string>{fmtText(1354, "Frog")});
        } else {
            EXPECT_NE(console.find("Err!!ITEM_useMetamorphosis"), std::string::npos);
        }
        CHAR_unsetItem(__FILE__, __LINE__, user, kSlot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
}

// Unlike the metamorphosis, this works with an empty argument. The new image goes into both image
// fields, and the second unit shows that one unit is taken and not the stack.
TEST_F(ItemChange, ChangeImageUsesOneUnit) {
    const int item = give("", 2);
    ITEM_useChangeImage(user, user, kSlot, -1);
    EXPECT_EQ(user->data[CHAR_BASEIMAGENUMBER], 100900);
    EXPECT_EQ(user->data[CHAR_BASEBASEIMAGENUMBER], 100900);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1);
}

// ---- fame -------------------------------------------------------------------------------------------

TEST_F(ItemChange, FameIsDrawnBetweenTheItemsBoundsAndCapped) {
    struct Case {
        int maxFame, fameBefore, drawn, fameAfter, told;
    };
    // In the second row 200990 + 15 = 201005 is cut to the cap of 200999, yet the text tells the
    // 15 drawn and not the 9 gained. In the third the draw of 15 exceeds the cap of 12, so fame
    // stays at 5 and the text tells 0.
    const Case cases[] = {
        {200999, 100, 15, 115, 15},
        {200999, 200990, 15, 200999, 15},
        {12, 5, 15, 5, 0},  // a draw above the cap adds nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawn);
        clearSent();
        GameRules.maxfame = c.maxFame;
        user->data[CHAR_FAME] = c.fameBefore;
        const int item = give("", 2);
        ITEM_setInt(item, ITEMSET_SPECIALEFFECTVALUE, 10);
        ITEM_setInt(item, ITEMSET_SPECIALEFFECTVALUE2, 20);
        QueuedRandom random;
        random.push(c.drawn);
        ITEM_useFame(user, user, kSlot, -1);
        // One draw, with the item's two effect values as its bounds in that order. The unit below
        // is spent in each row, even where fame doesn't rise.
        EXPECT_EQ(random.asked(), (std::vector<battletest::Range>{{10, 20}}));
        EXPECT_EQ(user->data[CHAR_FAME], c.fameAfter);
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1);
        EXPECT_EQ(messages(kFd), std::vector<std::string>{fmt(544, c.told)});
        CHAR_unsetItem(__FILE__, __LINE__, user, kSlot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
}

// ---- skill experience ---------------------------------------------------------------------------------

class ItemSkillExp : public ItemChange {
  protected:
    // The base set-up must come first, as it creates the user whose job is set below. The job
    // allows the blade up to level 5 and the axe up to 10. The experience row puts level 2 at 100,
    // level 3 at 300, level 5 at 1000 and level 10 at 4500, which the tests use as starting
    // values.
    void SetUp() override {
        ItemChange::SetUp();
        worldtest::setSkillRules();
        using worldtest::tabs;
        readSkillFiles(
            {.jobs = worldtest::jobRow("Warrior", kWarrior),
             .skills = worldtest::skillRow({"Blade", kBlade, 1, 10, 1}) +
                       worldtest::skillRow({"Axe", kAxe, 1, 10, 1}),
             .skillExp =
                 tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"}),
             .skillLv = tabs({"1", std::to_string(kBlade), std::to_string(kWarrior), "5"}) +
                        tabs({"2", std::to_string(kAxe), std::to_string(kWarrior), "10"}),
             .techs = worldtest::techRow({.name = "Slash", .id = 500, .skill = kBlade, .level = 1})});
        user->data[CHAR_MAINJOB] = kWarrior;
        user->data[CHAR_HAVESKILLLIMIT] = 2;
    }
};

// A skill at its limit is drawn again, so the handler has to notice before drawing that neither
// can grow; otherwise the drawing would find no end. The refusal is told and the item kept.
TEST_F(ItemSkillExp, NoSkillBelowItsLimitKeepsTheItem) {
    worldtest::setSkillSlot(user, 0, kBlade, 5, 1000);  // at the job's limit of 5
    worldtest::setSkillSlot(user, 1, kAxe, 10, 4500);   // at maxskilllevel
    const int item = give("SE100");
    ITEM_useSkillExpUp(user, user, kSlot, -1);
    EXPECT_EQ(messages(kFd), std::vector<std::string>{text(1068)});
    EXPECT_EQ(slotItem(), item);
}

// The axe goes from 50 to 150 experience, past the 100 of level 2 and short of the 300 of level 3.
// The gain is told first and the new level second, and the single unit empties the slot.
TEST_F(ItemSkillExp, TheDrawnGrowingSkillGainsTheExperience) {
    worldtest::setSkillSlot(user, 0, kBlade, 5, 1000);
    worldtest::setSkillSlot(user, 1, kAxe, 1, 50);
    give("SE100");
    QueuedRandom random;
    random.push(0).push(1);  // the blade is at its limit: drawn again
    ITEM_useSkillExpUp(user, user, kSlot, -1);
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, user, 1), 150);
    EXPECT_EQ(CHAR_getSkillLevel(__FILE__, __LINE__, user, 1), 2);
    char first[512], second[512];
    TRANSLATE_format(first, sizeof first, 2088, "Axe", 100);
    TRANSLATE_format(second, sizeof second, 2089, "Axe");
    EXPECT_EQ(messages(kFd), (std::vector<std::string>{first, second}));
    EXPECT_EQ(slotItem(), -1);
}

TEST_F(ItemChange, SkillUpMessageTellsEachGainInOrder) {
    std::snprintf(CHAR_getChar(user, CHAR_NAME), 32, "%s", "hero");
    // The first and third gains are set and the second is zero: a zero is left out, while a loss
    // is told like a gain. With three zeros nothing is sent.
    TECH_sendSkillUpMessage(user, 2, 0, -1);
    char a[512], b[512];
    TRANSLATE_format(a, sizeof a, 830, CHAR_getUseName(user), 2);
    TRANSLATE_format(b, sizeof b, 832, CHAR_getUseName(user), -1);
    EXPECT_EQ(messages(kFd), (std::vector<std::string>{a, b}));
    EXPECT_NE(std::string(a).find("+2"), std::string::npos);
    clearSent();
    TECH_sendSkillUpMessage(user, 0, 0, 0);
    EXPECT_TRUE(messages(kFd).empty());
}

// ---- the time card and the pill ------------------------------------------------------------------------

TEST_F(ItemChange, TimecardStartsWithADurabilityPointAndStopsFree) {
    // Starting costs a durability point and needs fever seconds; stopping is free. So durability 2
    // goes to 1 at the start, stays 1 at the stop and runs out at the second start.
    user->data[CHAR_FEVERHAVETIME] = 3600;
    const int item = give();
    ITEM_setInt(item, ITEMSET_DURABILITY, 2);
    ITEM_useTimecard(user, user, kSlot, -1);
    EXPECT_EQ(CHAR_isFeverTime(user), 1);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_DURABILITY), 1);
    EXPECT_EQ(messages(kFd), std::vector<std::string>{text(1066)});
    clearSent();
    ITEM_useTimecard(user, user, kSlot, -1);
    EXPECT_EQ(CHAR_isFeverTime(user), 0);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_DURABILITY), 1);
    EXPECT_EQ(messages(kFd), std::vector<std::string>{text(1067)});
    clearSent();
    ITEM_useTimecard(user, user, kSlot, -1);  // the last point: the card goes
    EXPECT_EQ(slotItem(), -1);
    EXPECT_FALSE(ITEM_itemArray[item].used);
    // The running state belongs to the character, so the time goes on although its card is gone.
    EXPECT_EQ(CHAR_isFeverTime(user), 1);
}

// The seconds must be checked before the point is paid: with durability 1, paying first would
// destroy the card for nothing.
TEST_F(ItemChange, TimecardWithoutFeverSecondsIsNotSpent) {
    user->data[CHAR_FEVERHAVETIME] = 0;
    const int item = give();
    ITEM_setInt(item, ITEMSET_DURABILITY, 1);
    ITEM_useTimecard(user, user, kSlot, -1);
    EXPECT_EQ(CHAR_isFeverTime(user), 0);
    EXPECT_EQ(slotItem(), item);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_DURABILITY), 1);
    EXPECT_TRUE(messages(kFd).empty());
}

TEST_F(ItemChange, PillRunsOnceAndOneAtATime) {
    const int first = give();
    const int second = give("", 1, kSlot + 1);
    const int other = give("", 1, kSlot + 2);
    // Effect 22 marks an item the handler accepts. The third item, with effect 5, is ignored
    // without a message.
    for (int p : {first, second}) ITEM_setInt(p, ITEMSET_SPECIALEFFECT, 22);
    ITEM_setInt(other, ITEMSET_SPECIALEFFECT, 5);
    ITEM_useIuPE(user, user, kSlot + 2, -1);
    EXPECT_TRUE(messages(kFd).empty());

    ITEM_useIuPE(user, user, kSlot, -1);
    // A running pill stays in its slot. It is marked in its own second effect value, and the
    // character carries a flag that blocks other pills.
    EXPECT_EQ(ITEM_getInt(first, ITEMSET_SPECIALEFFECTVALUE2), 1);
    EXPECT_EQ(user->data[CHAR_CHARGEDITEMFLG], 1);
    EXPECT_EQ(slotItem(), first);
    ITEM_useIuPE(user, user, kSlot + 1, -1);
    ITEM_useIuPE(user, user, kSlot, -1);
    // Packets weren't cleared between the uses, so the list shows them in order: the first pill
    // starts, the second is refused because one is running, and the first is refused because it
    // has already been started.
    EXPECT_EQ(messages(kFd), (std::vector<std::string>{text(1362), text(1361), text(1360)}));
    EXPECT_EQ(ITEM_getInt(second, ITEMSET_SPECIALEFFECTVALUE2), 0);
    EXPECT_FALSE(named(kFd, "UU").empty());
}

// ---- items that reach into battles, outside one ---------------------------------------------------------

TEST_F(ItemChange, BombOutsideBattleAndHornWithoutOpponentDoNothing) {
    const int bomb = give("", 2);
    ITEM_useBomb(user, user, kSlot, -1);
    EXPECT_EQ(ITEM_getInt(bomb, ITEMSET_REMAIN), 2);

    // This player stands right beside the user but not on the cell the horn's two effect values
    // name, so he must not be pulled into a battle.
    Chara* near = bagPlayer(2, "near", 11, 10);
    const int horn = give("", 1, kSlot + 1);
    ITEM_setInt(horn, ITEMSET_SPECIALEFFECTVALUE, 5);
    ITEM_setInt(horn, ITEMSET_SPECIALEFFECTVALUE2, 5);  // nobody stands there
    ITEM_useIuBA(user, user, kSlot + 1, -1);
    ITEM_setInt(horn, ITEMSET_SPECIALEFFECTVALUE, 50);  // outside the floor
    ITEM_useIuBA(user, user, kSlot + 1, -1);
    EXPECT_EQ(near->data[CHAR_BATTLEMODE], 0);
    EXPECT_EQ(slotItem(kSlot + 1), horn);
}

// ---- bad input ------------------------------------------------------------------------------------------

// A seeded run of uses with odd slots and malformed argument texts: afterwards every bag slot holds
// nothing or a live item of the user, each live item sits in exactly one slot, and no stat went
// below zero.
TEST_F(ItemChange, ASeededRunOfOddUsesKeepsEveryItemInOnePlace) {
    using Handler = void (*)(Chara*, Chara*, int, int);
    const Handler handlers[] = {ITEM_useResetStatus,   ITEM_useChangeStatus, ITEM_useChangePetStatus,
                                ITEM_useMetamorphosis, ITEM_useChangeImage,  ITEM_useFame,
                                ITEM_useTimecard,      ITEM_useSkillExpUp,   ITEM_useIuPE,
                                ITEM_useBomb,          ITEM_useIuBA};
    // Arguments that suit one handler reach the others too. Among the broken ones are a value
    // beyond the range of a double, a value just below 32 bits, six numbers instead of five, empty
    // fields and leading spaces.
    const char* args[] = {"",
                          "1,0,0,0,0",
                          "-1,-1,-1,-1,-1",
                          "nan,0,0,0,0",
                          "1e309,0,0,0,0",
                          "-2147483649,0,0,0,0",
                          "1,2,3,4,5,6",
                          ",,,,",
                          " 1, 2,3,4,5",
                          "100010:",
                          ":x",
                          "2147483647:y",
                          "SE-5",
                          "S",
                          "100010:a b"};
    Chara* pet = petOf(user, 0);
    // A pet set to battle and some fever seconds let the pet and time card handlers get past their
    // first checks.
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
    user->data[CHAR_FEVERHAVETIME] = 600;
    std::mt19937 rng(27);
    const int slots[] = {-1, -2, kSlot, kSlot + 1, kSlot + 2, kSlot + 3, 500};
    testing::internal::CaptureStdout();
    for (int step = 0; step < 400; ++step) {
        const int fill = kSlot + static_cast<int>(rng() % 4);
        // Just an empty slot is filled: overwriting an item would leave it live but in no slot,
        // and the count below would fail through the test's own doing.
        if (slotItem(fill) == -1) {
            const int item = give(args[rng() % std::size(args)], 1 + static_cast<int>(rng() % 3), fill);
            ITEM_setInt(item, ITEMSET_SPECIALEFFECT, rng() % 2 ? 22 : 0);
            // From -10 to 39, with -1 to 1 in the second value: fame often gets reversed bounds
            // and the horn negative coordinates. Durability 0 to 2 includes a card with no point
            // left.
            ITEM_setInt(item, ITEMSET_SPECIALEFFECTVALUE, static_cast<int>(rng() % 50) - 10);
            ITEM_setInt(item, ITEMSET_SPECIALEFFECTVALUE2, static_cast<int>(rng() % 3) - 1);
            ITEM_setInt(item, ITEMSET_DURABILITY, static_cast<int>(rng() % 3));
        }
        handlers[rng() % std::size(handlers)](user, user, slots[rng() % std::size(slots)], -1);
        std::set<int> seen;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
            const int item = slotItem(s);
            if (item == -1) continue;
            ASSERT_TRUE(ITEM_itemArray[item].used) << "step " << step << " slot " << s;
            ASSERT_EQ(ITEM_getCharPointer(item), user);
            ASSERT_TRUE(seen.insert(item).second) << "item " << item << " in two slots";
        }
        int live = 0;
        // Counting starts at entry 1. If more items are live than were found in slots, a handler
        // has dropped one without deleting it.
        for (int i = 1; i < ITEM_itemNum; ++i) live += ITEM_itemArray[i].used ? 1 : 0;
        ASSERT_EQ(live, static_cast<int>(seen.size())) << "step " << step;
        for (Chara* c : {user, pet})
            for (int st : {CHAR_VITAL, CHAR_STR, CHAR_TOUGH, CHAR_QUICK, CHAR_MAGIC})
                ASSERT_GE(c->data[st], 0);
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
