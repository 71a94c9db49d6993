// Equipment wear in battle: the wear roll by the wear table, the flag bits of the hit record, the
// cracked, failing and broken messages, guard items and unbreakable items, the removal of broken
// equipment and who wears at all; in-process on the real battle table, every roll from a queue.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_wear.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

using battletest::hex;

// Bits that the tests expect back from BATTLE_rollEquipmentBreak and, in hexadecimal, in the f
// field of the hit record. They combine by or: a broken sword gives kImages | kAtZero, which is
// 2800000.
constexpr uint32_t kHandTenth = 0x400000;
constexpr uint32_t kImages = 0x800000;
constexpr uint32_t kArmourTenth = 0x1000000;
constexpr uint32_t kAtZero = 0x2000000;
constexpr uint32_t kHalf = 0x4000000;

// Rolls of the default table.
constexpr int kSuper = 0;
// From here on each constant is the lowest roll of its band: 1 to 100 is HARD, 101 to 10100 light
// wear A, 10101 to 30100 light wear B, and 30101 to 99999 leaves the item alone. The bands hold
// only while the default table is in force, which SetUp restores.
constexpr int kHard = 1;
constexpr int kLightA = 101;    // -2
constexpr int kLightB = 10101;  // -1
constexpr int kUnworn = 30101;  // no change

// The type is passed to wear() apart from the id, so a test may pair an id with another type, such
// as the sword worn as type 13 on the feet.
constexpr int kSword = 1001;     // type 0, a weapon
constexpr int kCoat = 1002;      // type 10, armour
constexpr int kRing = 1005;      // type 20, armour
constexpr int kShield = 1007;    // type 7
constexpr int kOrnament = 1055;  // type 55, a head ornament
constexpr int kGuard = 2000;
constexpr int kDuelFloor = 1401;  // a built-in duel floor

// Shows up in the image fields of the record in hexadecimal, as 186A0.
constexpr int kBaseImage = 100000;

// Fighters start with every equipment slot empty, so a test queues rolls just for the items it
// puts on itself, in the order in which the slots are visited.
class BattleWear : public battletest::BattleFixture {
  protected:
    BattleWear() : BattleFixture({.defaultRules = true, .fighting = true}) { look.enemiesArePlayers = true; }
    // The wear table and GameRules are globals. Resetting them here keeps a test that edits the
    // table from changing the bands for the tests that run after it.
    void SetUp() override {
        BattleFixture::SetUp();
        openBareScript();
        resetActionState();
        BATTLE_resetDurabilityWearTable();
        GameRules.duelmapopt = 0;
    }
    void TearDown() override {
        // The log table is global and one test points this path at its temporary file, so the path
        // is emptied before the base fixture is torn down.
        LogTypeTable[LOG_BREAK].path[0] = '\0';
        BattleFixture::TearDown();
    }
    // An empty slot holds -1. With the rebirth view off and no head image, a broken weapon is
    // recorded with the image fields 186A0, 0 and 0 unless the test sets other images first.
    void shapeFighter(Chara* c, BattleEntry* e, int) override {
        rowByPlace(e);
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) CHAR_itemIndexes(c)[s] = -1;
        c->data[CHAR_BASEBASEIMAGENUMBER] = kBaseImage;
        c->data[CHAR_REBIRTHVIEW] = 0;
        c->data[CHAR_HEADIMAGE] = -1;
    }
    // The bar in the name is also the field separator of the messages, so speech carries the name
    // escaped as a\zb while the break log keeps a|b.
    Chara* player() {
        Chara* c = fighter(0, 0);
        name(c, "a|b");
        return c;
    }
    Chara* enemy() {
        Chara* c = fighter(1, 0, CHAR_TYPEENEMY);
        name(c, "imp");
        return c;
    }
    // An item worn in `slot` with its equipped mark, of maximum durability 100.
    static int wear(Chara* c, int slot, int id, int type, int durability, int otherFlags = 0) {
        const int item = equip(c, slot, id, type);
        // An index of 0 or below goes back to the caller before the array is touched, so a failed
        // equip writes into no item.
        if (item <= 0) return item;
        ITEM_itemArray[item].part.data[ITEMSET_DURABILITY] = durability;
        // The maximum of 100 fixes the figures used throughout: a HARD wear takes 10, the half
        // mark is 50 and the tenth mark is 10.
        ITEM_itemArray[item].part.data[ITEMSET_MAXDURABILITY] = 100;
        ITEM_itemArray[item].part.data[ITEMSET_OTHERFLG] = otherFlags;
        return item;
    }
    // A judged guard item with `remain` uses in the first bag slot of c.
    static int bagGuard(Chara* c, int remain) {
        const int guard = worldtest::makeItem(kGuard, 30, remain, 5, 1);
        ITEM_itemArray[guard].part.data[ITEMSET_SPECIALEFFECT] = 17;
        // The guard sits in the bag and not in an equipment slot, so it gets no wear roll and
        // needs no entry in the queue.
        CHAR_setItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_BAG, guard);
        return guard;
    }
    // One hit with damage on `target` as the attack routines make it: the wear, the flags, the record
    // and the break messages. The flags.
    static uint32_t hit(Chara* actor, Chara* target) {
        // The order matters. The wear stores the earlier durability in VAR2 and lowers the current
        // one, and the break roll judges the item from the result. The record line has to be
        // written before BATTLE_applyEquipmentBreak, because that call adds the image fields
        // behind it: d0|f2800000|1| is followed by 186A0|0|0|.
        BATTLE_wearEquipmentOf(target);
        const uint32_t flags = static_cast<uint32_t>(BATTLE_rollEquipmentBreak(actor, target));
        BATTLE_movieAppendf("d0|f%X|1|", flags);
        BATTLE_applyEquipmentBreak(actor, target);
        return flags;
    }
    // "CHT|14|4|3|0|" and "<who>的 <item> ... <ending>" for the listed items.
    static std::string told(const std::string& who, const std::vector<std::string>& items, int ending) {
        char text[256];
        // One buffer serves every call because each formatted piece is copied into s before the
        // next one overwrites it. Two items give text 660, then 661, 659, 661, then the ending.
        std::string s = std::string("CHT|14|4|3|0|") + TRANSLATE_format(text, sizeof text, 660, who.c_str());
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) s += TRANSLATE_getText(659);
            s += TRANSLATE_format(text, sizeof text, 661, items[i].c_str());
        }
        return s + TRANSLATE_getText(ending);
    }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    static int durability(int item) { return ITEM_getInt(item, ITEMSET_DURABILITY); }
    static bool held(Chara* c, int slot, int item) { return CHAR_itemIndexes(c)[slot] == item; }
    // Records every durability change as "before>after:delta:kind " and answers `answer` (or the kind).
    void recordChanges(const char* answer = "k") {
        // The answer is pasted into the Lua source, so "0" makes a handler that returns a constant
        // and "k" one that returns the kind of wear. A failed assertion here leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(
            exec(std::string("seen = '' function Dur(i, o, n, d, k) seen = seen .. o .. '>' .. n .. ':' .. d "
                             ".. ':' .. k .. ' ' return ") +
                 answer + " end"),
            "");
        NPC_Lua_RegisterEvent("ItemDurabilityChangedEvent", "Dur");
    }
};

// ---- the wear roll ------------------------------------------------------------------------------------

TEST_F(BattleWear, TheRollPicksTheWearByTheTable) {
    struct Case {
        const char* what;
        int roll, before;
        const char* seen;
    };
    // The cases sit on both edges of the bands. The event reports what was really taken, not the
    // table's figure: HARD on a durability of 5 shows -5, not -10. A SUPER wear takes 40 from 80,
    // but half of 1 would be 0 in whole numbers, hence the minimum of 1.
    const Case cases[] = {
        {"0 is a SUPER wear of half the durability", kSuper, 80, "80>40:-40:1 "},
        {"a SUPER wear takes at least 1", kSuper, 1, "1>0:-1:1 "},
        {"1 is a HARD wear of a tenth of the maximum", kHard, 80, "80>70:-10:2 "},
        {"100 is still HARD", 100, 80, "80>70:-10:2 "},
        {"HARD stops at 0", 100, 5, "5>0:-5:2 "},
        {"101 is light wear A", kLightA, 80, "80>78:-2:0 "},
        {"10100 is still light wear A", 10100, 80, "80>78:-2:0 "},
        {"light wear A at 1 gives 0, not -1", kLightA, 1, "1>0:-1:0 "},
        {"10101 is light wear B", kLightB, 80, "80>79:-1:0 "},
        {"30100 is still light wear B", 30100, 80, "80>79:-1:0 "},
        {"above that nothing changes, and the event still fires", kUnworn, 80, "80>80:0:0 "},
    };
    recordChanges("0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        // The Lua global outlives the loop pass, so without this reset each case would also see
        // the events of the earlier ones.
        ASSERT_EQ(exec("seen = ''"), "");
        Chara* a = player();
        const int coat = wear(a, CHAR_ITEMSLOT_BODY, kCoat, 10, c.before);
        QueuedRandom q;
        q.push(c.roll);
        BATTLE_wearEquipment(a);
        EXPECT_EQ(global("seen"), c.seen);
        // VAR2 is what later tells the break code where the item stood before this hit, both for
        // the marks it crossed and for restoring it when a guard item steps in.
        EXPECT_EQ(ITEM_getInt(coat, ITEMSET_VAR2), c.before) << "the durability before the roll";
        EXPECT_EQ(q.asked(), (std::vector<battletest::Range>{{0, 99999}}));
        EXPECT_EQ(speech(), "") << "the handler answered 0";
    }
}

// With both heavy chances at 0 their bands vanish, so roll 0 lands in light wear A and takes the
// changed 7: 50 becomes 43. After the reset the same roll is SUPER again.
TEST_F(BattleWear, TheTableCanBeChangedAndPutBack) {
    DurabilityWearTable[DURABILITY_WEAR_SUPER_CHANCE] = 0;
    DurabilityWearTable[DURABILITY_WEAR_HARD_CHANCE] = 0;
    DurabilityWearTable[DURABILITY_WEAR_LIGHT_DELTA_A] = -7;
    Chara* a = player();
    const int coat = wear(a, CHAR_ITEMSLOT_BODY, kCoat, 10, 50);
    {
        QueuedRandom q;
        q.push(0);
        BATTLE_wearEquipment(a);
    }
    EXPECT_EQ(durability(coat), 43) << "0 falls into light wear A of the changed table";
    BATTLE_resetDurabilityWearTable();
    {
        QueuedRandom q;
        q.push(0);
        BATTLE_wearEquipment(a);
    }
    // Half of 43 is 21 in whole numbers, so 22 remain.
    EXPECT_EQ(durability(coat), 22) << "SUPER again";
}

// An item is rolled only if it lies in an equipment slot, its equipped mark is set and it is not
// immutable. A mark of 0 and a mark of -1 both keep it out. Skipped items draw no random number,
// so they do not shift the rolls of those after them.
TEST_F(BattleWear, OnlyWornItemsThatCanWearAreRolled) {
    Chara* a = player();
    const int immutable = wear(a, CHAR_ITEMSLOT_HEAD, kCoat, 10, 5, ITEM_OTHERFLG_IMMUTABLE_BIT);
    const int unmarked = wear(a, CHAR_ITEMSLOT_BODY, kCoat, 10, 5);
    ITEM_itemArray[unmarked].part.equipped = 0;
    const int unruled = wear(a, CHAR_ITEMSLOT_LEFTHAND, kSword, 0, 5);
    ITEM_itemArray[unruled].part.equipped = -1;  // never ruled on by the parameter recalculation
    const int boots = wear(a, CHAR_ITEMSLOT_FOOT, kCoat, 13, 5);
    const int crystal = wear(a, CHAR_ITEMSLOT_CRYSTAL, kCoat, 22, 5);
    const int bagItem = worldtest::makeItem(kCoat, 10);
    CHAR_setItemIndex(__FILE__, __LINE__, a, CHAR_ITEMSLOT_BAG, bagItem);
    QueuedRandom q;
    // The feet come before the crystal, so the first roll takes 2 from the boots (5 to 3) and the
    // second takes 1 from the crystal (5 to 4).
    q.push(kLightA).push(kLightB);
    BATTLE_wearEquipment(a);
    EXPECT_EQ(q.asked().size(), 2u) << "the feet and the crystal";
    EXPECT_EQ(durability(immutable), 5);
    EXPECT_EQ(durability(unmarked), 5);
    EXPECT_EQ(durability(unruled), 5);
    EXPECT_EQ(durability(boots), 3);
    EXPECT_EQ(durability(crystal), 4);
}

// The head slot is among those a pet wears. The first accessory slot is not, so an item placed
// there keeps its durability and draws no roll.
TEST_F(BattleWear, APetWearsOnlyItsFiveSlots) {
    Chara* a = player();
    Chara* pet = petOf(a, 0);
    ASSERT_NE(pet, nullptr);
    const int collar = wear(pet, CHAR_ITEMSLOT_HEAD, kCoat, 10, 5);
    const int beyond = wear(pet, CHAR_ITEMSLOT_ACCESSORY1, kCoat, 10, 5);
    QueuedRandom q;
    q.push(kLightA);
    BATTLE_wearEquipment(pet);
    EXPECT_EQ(durability(collar), 3);
    EXPECT_EQ(durability(beyond), 5);
}

// The rolls go to head, body and feet in that order. Both SUPER wears are gathered into one
// message that names the coat and the sword, while the ring between them drops by 10 without a
// word.
TEST_F(BattleWear, ASuperWearIsToldWithoutAHandler) {
    Chara* a = player();
    wear(a, CHAR_ITEMSLOT_HEAD, kCoat, 10, 80);
    wear(a, CHAR_ITEMSLOT_BODY, kRing, 20, 80);
    wear(a, CHAR_ITEMSLOT_FOOT, kSword, 13, 80);
    QueuedRandom q;
    q.push(kSuper).push(kHard).push(kSuper);
    BATTLE_wearEquipment(a);
    EXPECT_EQ(speech(), told("a\\zb", {"item1002", "item1001"}, 742)) << "the HARD wear says nothing";
}

// The handler's answer decides what is told, not the size of the wear: here the roll changes
// nothing, yet the answer 1 puts the coat in the message. In the first test of this file the
// answer 0 silences even a SUPER wear.
TEST_F(BattleWear, AHandlerMarksTheWearsToTell) {
    recordChanges("1");
    Chara* a = player();
    wear(a, CHAR_ITEMSLOT_BODY, kCoat, 10, 80);
    QueuedRandom q;
    q.push(kUnworn);
    BATTLE_wearEquipment(a);
    EXPECT_EQ(speech(), told("a\\zb", {"item1002"}, 742));
}

// The log line shows the raw result, 5 less 10 giving -5, while the durability the item keeps
// stops at 0. The light wear on the feet writes no line.
TEST_F(BattleWear, AHeavyWearIsLoggedBeforeItsClamp) {
    std::snprintf(LogTypeTable[LOG_BREAK].path, sizeof LogTypeTable[LOG_BREAK].path, "%s",
                  tmp.file("break.log").c_str());
    openItemLog();
    Chara* a = player();
    wear(a, CHAR_ITEMSLOT_BODY, kCoat, 10, 5);
    wear(a, CHAR_ITEMSLOT_FOOT, kCoat, 13, 5);
    QueuedRandom q;
    q.push(kHard).push(kLightA);
    BATTLE_wearEquipment(a);
    // Log lines may still be buffered, so they are flushed before the file is read back.
    LOG_flushAll();
    const std::string log = testenv::readFile(tmp.file("break.log"));
    EXPECT_TRUE(has(log, ":a|b\titem1002:5->-5=HARD,(")) << log;
    // The search starts at the word HARD, so it passes only if no second entry for the item
    // follows. If HARD were missing it would pass by itself, which is why the check above has to
    // stand.
    EXPECT_EQ(log.find("item1002", log.find("HARD")), std::string::npos) << "one line, light wears unlogged";
}

// ---- breaking -------------------------------------------------------------------------------------------

TEST_F(BattleWear, TheSwordBreaksAndTheRingIsToldOnce) {
    openItemLog();
    Chara* a = player();
    Chara* e = enemy();
    const int sword = wear(a, CHAR_ITEMSLOT_RIGHTHAND, kSword, 0, 1);
    // The unbreakable bit does not stop the wear: the ring falls from 1 to 0 like the sword, but
    // it keeps its slot.
    const int ring = wear(a, CHAR_ITEMSLOT_ACCESSORY1, kRing, 20, 1, ITEM_OTHERFLG_UNBREAK_BIT);
    {
        QueuedRandom q;
        q.push(kLightA).push(kLightB);
        EXPECT_EQ(hit(e, a), kImages | kAtZero);
    }
    const std::string s = speech();
    const size_t swordLine = s.find(told("a\\zb", {"item1001"}, 663));
    ASSERT_NE(swordLine, std::string::npos) << s;
    // The CBC token must follow the sword's message at once, with nothing between them, so its
    // position is compared with the end of that message.
    EXPECT_EQ(s.find("CBC|0|", swordLine), swordLine + told("a\\zb", {"item1001"}, 663).size()) << s;
    const size_t ringLine = s.find(told("a\\zb", {"item1005"}, 663));
    EXPECT_GT(ringLine, swordLine) << s;
    EXPECT_TRUE(has(s.substr(ringLine), "CBC|0|")) << s;
    EXPECT_EQ(movie(), "d0|f" + hex(kImages | kAtZero) + "|1|" + hex(kBaseImage) + "|0|0|");
    EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_RIGHTHAND], -1);
    EXPECT_EQ(ITEM_itemArray[sword].used, 0u);
    EXPECT_TRUE(held(a, CHAR_ITEMSLOT_ACCESSORY1, ring)) << "unbreakable";
    EXPECT_EQ(durability(ring), 0);
    // Announcing the ring drops its VAR2 from 1 to 0. That keeps the next hit from telling the
    // same break again, although the ring still stands at durability 0.
    EXPECT_EQ(ITEM_getInt(ring, ITEMSET_VAR2), 0) << "announced";
    const std::string log = itemLog();
    EXPECT_TRUE(has(log, "ItemBreak")) << log;

    // Only the ring is left to roll now. Its durability of 0 still sets kAtZero, but with no
    // weapon breaking there is no image bit and the record ends after the hit's own fields.
    clearBuffers();
    {
        QueuedRandom q;
        q.push(kLightA);
        EXPECT_EQ(hit(e, a), kAtZero) << "the ring still stands at 0";
    }
    EXPECT_EQ(speech(), "") << "told once";
    EXPECT_EQ(movie(), "d0|f" + hex(kAtZero) + "|1|");
    EXPECT_TRUE(held(a, CHAR_ITEMSLOT_ACCESSORY1, ring));
}

// The sword would fall from 1 to 0, so one use of the guard is spent: a guard with one use
// disappears, one with two stays with one. kAtZero is still set, as the sword was at 0 when the
// flags were made, but kImages is not, because the sword stays in the hand.
TEST_F(BattleWear, AGuardItemKeepsTheSword) {
    struct Case {
        const char* what;
        int remain;
        bool guardLeft;
    };
    const Case cases[] = {{"its last use", 1, false}, {"a use of two", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        Chara* e = enemy();
        const int sword = wear(a, CHAR_ITEMSLOT_RIGHTHAND, kSword, 0, 1);
        const int guard = bagGuard(a, c.remain);
        QueuedRandom q;
        q.push(kLightA);
        EXPECT_EQ(hit(e, a), kAtZero);
        char text[256];
        TRANSLATE_format(text, sizeof text, 355, "a\\zb", "item1001", "item2000");
        EXPECT_EQ(speech(), std::string("CHT|14|4|3|0|") + text);
        EXPECT_TRUE(held(a, CHAR_ITEMSLOT_RIGHTHAND, sword));
        // The save puts back the value kept in VAR2, so the roll of this hit leaves no trace on
        // the sword.
        EXPECT_EQ(durability(sword), 1) << "the durability before the hit";
        EXPECT_EQ(held(a, CHAR_ITEMSLOT_BAG, guard), c.guardLeft);
        if (c.guardLeft) {
            EXPECT_EQ(ITEM_getInt(guard, ITEMSET_REMAIN), 1);
        }
        EXPECT_EQ(movie(), "d0|f" + hex(kAtZero) + "|1|") << "no image fields";
    }
}

// The coat starts at 0, which would break an ordinary item. Being immutable it draws no roll,
// stays on and leaves the guard's single use alone, yet its durability of 0 still sets kAtZero.
TEST_F(BattleWear, AnImmutableItemNeverWearsNorSpendsAGuard) {
    Chara* a = player();
    Chara* e = enemy();
    const int coat = wear(a, CHAR_ITEMSLOT_BODY, kCoat, 10, 0, ITEM_OTHERFLG_IMMUTABLE_BIT);
    const int guard = bagGuard(a, 1);
    QueuedRandom q;
    EXPECT_EQ(hit(e, a), kAtZero);
    EXPECT_TRUE(q.asked().empty());
    EXPECT_TRUE(held(a, CHAR_ITEMSLOT_BODY, coat));
    EXPECT_TRUE(held(a, CHAR_ITEMSLOT_BAG, guard));
}

// A guard restores the durability from before the hit, and here that was already 0, so there is
// nothing to go back to. The sword breaks even though the roll itself changes nothing.
TEST_F(BattleWear, AnItemAlreadyWornOutBreaksWithoutSpendingAGuard) {
    Chara* a = player();
    Chara* e = enemy();
    const int sword = wear(a, CHAR_ITEMSLOT_RIGHTHAND, kSword, 0, 0);
    const int guard = bagGuard(a, 1);
    QueuedRandom q;
    q.push(kUnworn);
    EXPECT_EQ(hit(e, a), kImages | kAtZero);
    EXPECT_FALSE(held(a, CHAR_ITEMSLOT_RIGHTHAND, sword));
    EXPECT_TRUE(held(a, CHAR_ITEMSLOT_BAG, guard));
    EXPECT_EQ(ITEM_getInt(guard, ITEMSET_REMAIN), 1);
    const std::string s = speech();
    // Searching backwards from position 0 can match only at the very start, so this demands that
    // the broken message comes first, with no save message ahead of it.
    EXPECT_EQ(s.rfind(told("a\\zb", {"item1001"}, 663), 0), 0u) << "no claim of a save: " << s;
}

// A mark counts only when the hit carries the durability across it. From 51 to 41 passes the half
// mark of 50 and is told, while from 50 to 40 starts on the mark and stays silent. The tenth mark
// works alike: 11 to 1 is told, 10 to 9 is not.
TEST_F(BattleWear, TheMarksAreToldInTheHitThatCrossesThem) {
    struct Case {
        const char* what;
        bool pet;
        int slot, id, type, before, roll;
        uint32_t flags;
        int ending;  // the message that closes the line, 0 none
    };
    // The type of the item, not its slot, chooses between the hand bit and the armour bit: in the
    // same left hand a sword sets kHandTenth and a shield kArmourTenth. For a pet's sword the
    // message is sent but the flags stay 0.
    const Case cases[] = {
        {"armour past its half", false, CHAR_ITEMSLOT_BODY, kCoat, 10, 51, kHard, kHalf, 741},
        {"armour already past its half", false, CHAR_ITEMSLOT_BODY, kCoat, 10, 50, kHard, 0, 0},
        {"armour past its tenth", false, CHAR_ITEMSLOT_BODY, kCoat, 10, 11, kHard, kArmourTenth, 662},
        {"armour at its tenth", false, CHAR_ITEMSLOT_BODY, kCoat, 10, 10, kLightB, 0, 0},
        {"a sword past its tenth", false, CHAR_ITEMSLOT_LEFTHAND, kSword, 0, 11, kHard, kHandTenth, 662},
        {"a pet's sword past its tenth: no hand bit", true, CHAR_ITEMSLOT_LEFTHAND, kSword, 0, 11, kHard, 0,
         662},
        {"a shield past its tenth is armour", false, CHAR_ITEMSLOT_LEFTHAND, kShield, 7, 11, kHard,
         kArmourTenth, 662},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = player();
        Chara* e = enemy();
        Chara* target = a;
        if (c.pet) {
            target = petOf(a, 0);
            ASSERT_NE(target, nullptr);
            name(target, "pet");
        }
        wear(target, c.slot, c.id, c.type, c.before);
        QueuedRandom q;
        q.push(c.roll);
        EXPECT_EQ(hit(e, target), c.flags);
        const std::string who = c.pet ? "pet" : "a\\zb";
        EXPECT_EQ(speech(), c.ending ? told(who, {"item" + std::to_string(c.id)}, c.ending) : "");
    }
}

// Both items fall from 11 to 1. The shared bit is set once, and the two names go into one message,
// left hand first.
TEST_F(BattleWear, TwoFailingHandItemsAreOneLine) {
    Chara* a = player();
    Chara* e = enemy();
    wear(a, CHAR_ITEMSLOT_LEFTHAND, kSword, 0, 11);
    wear(a, CHAR_ITEMSLOT_RIGHTHAND, kOrnament, 1, 11);
    QueuedRandom q;
    q.push(kHard).push(kHard);
    EXPECT_EQ(hit(e, a), kHandTenth);
    EXPECT_EQ(speech(), told("a\\zb", {"item1001", "item1055"}, 662));
}

// Both items fall from 1 to 0 and both are named in speech. The images are due to the ornament,
// since breaking armour alone sets no image bit, as the shield test shows.
TEST_F(BattleWear, ABrokenHeadOrnamentShowsTheImagesAndArmourBreaksQuietly) {
    Chara* a = player();
    Chara* e = enemy();
    a->data[CHAR_HEADIMAGE] = 0x30;
    a->data[CHAR_REBIRTHVIEW] = 1;
    a->data[CHAR_REBIRTHBASEIMAGE] = 0x4000;
    const int ornament = wear(a, CHAR_ITEMSLOT_ACCESSORY2, kOrnament, 55, 1);
    const int coat = wear(a, CHAR_ITEMSLOT_BODY, kCoat, 10, 1);
    QueuedRandom q;
    q.push(kLightA).push(kLightA);
    EXPECT_EQ(hit(e, a), kImages | kAtZero);
    // With the rebirth view on, 4000 replaces the usual 186A0. The head image was 30 in
    // hexadecimal before the hit and is recorded as 0.
    EXPECT_EQ(movie(), "d0|f" + hex(kImages | kAtZero) + "|1|4000|0|0|")
        << "the rebirth base image; the head cover went with the ornament";
    const std::string s = speech();
    EXPECT_TRUE(has(s, told("a\\zb", {"item1055"}, 663))) << s;
    EXPECT_TRUE(has(s, told("a\\zb", {"item1002"}, 663))) << s;
    EXPECT_FALSE(held(a, CHAR_ITEMSLOT_ACCESSORY2, ornament));
    EXPECT_FALSE(held(a, CHAR_ITEMSLOT_BODY, coat));
}

// Losing the shield takes away what the command depends on, so the first command value goes to
// BATTLE_COM_NONE and the third to -1 within the same hit.
TEST_F(BattleWear, ABrokenShieldEndsTheSpecialGuard) {
    Chara* a = player();
    Chara* e = enemy();
    command(a, BATTLE_COM_SPECIALGUARD, -1, 5);
    wear(a, CHAR_ITEMSLOT_LEFTHAND, kShield, 7, 1);
    QueuedRandom q;
    q.push(kLightA);
    EXPECT_EQ(hit(e, a), kAtZero) << "a shield is armour: no image fields";
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], BATTLE_COM_NONE);
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], -1);
    EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_LEFTHAND], -1);
}

// The sword still breaks and its images are still recorded. Comparing the whole speech, not just a
// part of it, is what proves that no CBC token follows the message.
TEST_F(BattleWear, AFallenCharacterGetsNoChangeToken) {
    Chara* a = player();
    Chara* e = enemy();
    a->data[CHAR_BATTLEFLG] = CHAR_BATTLEFLG_DIEPOINT;
    wear(a, CHAR_ITEMSLOT_RIGHTHAND, kSword, 0, 1);
    QueuedRandom q;
    q.push(kLightA);
    EXPECT_EQ(hit(e, a), kImages | kAtZero);
    EXPECT_EQ(speech(), told("a\\zb", {"item1001"}, 663));
}

// Here the real attack routine replaces the hit() helper, which shows that it makes the same calls
// and puts the flags and image fields into its own record.
TEST_F(BattleWear, AnEnemysBlowBreaksTheSwordInItsRecord) {
    Chara* a = player();
    Chara* e = enemy();
    plainFighter(a);
    plainFighter(e);
    e->data[CHAR_ATTACK] = 100;
    command(a, BATTLE_COM_ITEM, -1);  // busy: no counter
    command(e, BATTLE_COM_ATTACK, 0);
    wear(a, CHAR_ITEMSLOT_RIGHTHAND, kSword, 0, 1);
    QueuedRandom q;
    battletest::landed(q);
    // The wear roll is queued after those for a landed blow because the attack draws it last. An
    // empty queue afterwards proves that the attack drew every number it was given.
    q.push(kLightA);
    BATTLE_NormalAttack(battle, 10, 0, 0);
    EXPECT_EQ(q.left(), 0u);
    const std::string m = movie();
    // Bit 1 comes from the attack itself and is joined with the two wear bits in the one flags
    // field, so the search needs all three.
    const std::string flags = "|" + hex(kImages | kAtZero | 1) + "|";
    const size_t at = m.find(flags);
    ASSERT_NE(at, std::string::npos) << m;
    EXPECT_NE(m.find("|" + hex(kBaseImage) + "|0|0|", at), std::string::npos) << m;
    EXPECT_EQ(CHAR_itemIndexes(a)[CHAR_ITEMSLOT_RIGHTHAND], -1);
    EXPECT_TRUE(has(speech(), told("a\\zb", {"item1001"}, 663))) << speech();
}

// ---- who wears -----------------------------------------------------------------------------------------

TEST_F(BattleWear, NoWearOnADuelFloorNorForEnemies) {
    // Two separate rules meet here: with both fighters on a duel floor neither the wear nor the
    // flags are worked out, so the sword at 1 and the enemy's at 1 both stay and the queue is
    // never asked.
    Chara* a = player();
    Chara* e = enemy();
    const int sword = wear(a, CHAR_ITEMSLOT_RIGHTHAND, kSword, 0, 1);
    const int claw = wear(e, CHAR_ITEMSLOT_RIGHTHAND, kSword, 0, 1);
    a->data[CHAR_FLOOR] = kDuelFloor;
    e->data[CHAR_FLOOR] = kDuelFloor;
    QueuedRandom q;
    EXPECT_EQ(hit(e, a), 0u);
    BATTLE_wearEquipmentOf(e);
    EXPECT_TRUE(q.asked().empty());
    EXPECT_EQ(durability(sword), 1);
    EXPECT_EQ(durability(claw), 1);
    EXPECT_EQ(speech(), "");

    // With only the target on a duel floor the break flags are read as usual.
    e->data[CHAR_FLOOR] = 1;
    // The target's own floor still prevents a wear roll, so the state that one would leave, 1
    // before and 0 now, is written by hand and only the break roll is called.
    ITEM_setInt(sword, ITEMSET_VAR2, 1);
    ITEM_setInt(sword, ITEMSET_DURABILITY, 0);
    EXPECT_EQ(static_cast<uint32_t>(BATTLE_rollEquipmentBreak(e, a)), kImages | kAtZero)
        << "the flags skip only when both stand on duel floors";
}

// The pet is the one struck, and the pointer to its rider brings the rider's equipment in. The
// pet's collar is worn too, but the flags, the break and the message concern the rider's sword.
TEST_F(BattleWear, ARiddenPetWearsWithItsRider) {
    Chara* a = player();
    Chara* e = enemy();
    Chara* pet = petOf(a, 0);
    ASSERT_NE(pet, nullptr);
    name(pet, "pet");
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, a);
    const int collar = wear(pet, CHAR_ITEMSLOT_HEAD, kCoat, 10, 30);
    const int sword = wear(a, CHAR_ITEMSLOT_RIGHTHAND, kSword, 0, 1);
    QueuedRandom q;
    // The pet is rolled before its rider: the collar goes from 30 to 29 with the first number, the
    // sword from 1 to 0 with the second.
    q.push(kLightB).push(kLightA);
    EXPECT_EQ(hit(e, pet), kImages | kAtZero) << "the rider's equipment is examined";
    EXPECT_EQ(durability(collar), 29);
    EXPECT_FALSE(held(a, CHAR_ITEMSLOT_RIGHTHAND, sword));
    EXPECT_TRUE(has(speech(), told("a\\zb", {"item1001"}, 663))) << speech();
}

}  // namespace
