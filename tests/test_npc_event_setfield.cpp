// The event commands that write a field by its name: the operators, caps and random amounts of
// "setplayer", "setpet" and "setitem", their refusals (nothing changed), what the client is sent, and the
// stamps "addstampcount" adds to the first card of an id.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_event.h"
#include "support/queued_random.h"
#include "test_npc_event_items_fixture.h"

namespace {

// The tests write this value into ITEMSET_TYPE to turn an ordinary item into a stamp card.
// "addstampcount" refuses an item of the right id that has another type.
constexpr int kStampCardType = 48;

// Each test puts an item, a pet or a field value in place, runs script text through the inherited
// helpers, and then compares the result, the stored field, the printed script errors and the lines
// sent to the client.
class EventSetField : public eventtest::ItemCmdFixture {
  protected:
    // The catalogue text of a notice as the talker reads it, in UTF-8.
    static std::string utf8(int id) {
        // The converted text is a heap buffer that belongs to the caller, so it is copied into the
        // string before it is freed. A failed conversion gives an empty string.
        char* text = ICONV_toUtf8(TRANSLATE_getText(id), nullptr, "GBK");
        std::string out = text ? text : "";
        std::free(text);
        return out;
    }
    // A carried pet of the level in the talker's first free pet slot.
    Chara* carried(int level) {
        Chara* p = CHAR_takeFreeEntry(1);
        // EXPECT does not leave the function and ASSERT cannot be used in one that returns a
        // value, so the next line returns null itself. Callers have to check for it.
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        CHAR_initChara(p, CHAR_TYPEPET);
        p->data[CHAR_USE] = 1;
        p->data[CHAR_OBJINDEX] = -1;
        p->data[CHAR_LV] = level;
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "pet%d", level);
        EXPECT_GE(CHAR_addPet(talker, p), 0);
        return p;
    }
    // Looks the slot up again on each call, so it reads whichever item lies in the first bag slot
    // at that moment. That slot must hold an item.
    int durability() { return ITEM_getInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_DURABILITY); }
};

// One table drives both accepted and refused lines. An amount is applied first and the cap
// afterwards: ",50+=10" on 45 gives 55, held to 50. With cap 0 the amount itself is drawn:
// ",0+=10" with a draw of 7 gives 52, and ",0/=5" with a draw of 2 gives 45 / 2 = 22.
TEST_F(EventSetField, SetItemOperatorsCapsAndRandomAmounts) {
    struct Case {
        const char* line;
        int before;
        int draw;  // the random amount served; -1: no draw expected
        int result;
        int after;
        int error;  // the script error printed, 0 none
    } cases[] = {
        {"setitemdurability,50+=10", 45, -1, 1, 50, 0},           // held to the cap
        {"setitemdurability,50+=3", 45, -1, 1, 48, 0},            //
        {"setitemdurability,0+=10", 45, 7, 1, 52, 0},             // cap 0: a random 0 to 9
        {"setitemdurability,0=10", 45, 3, 1, 3, 0},               //
        {"setitemdurability,20=50", 45, -1, 1, 20, 0},            //
        {"setitemdurability,-5=7", 45, -1, 1, 7, 0},              // a negative cap is no cap
        {"setitemdurability+50+=10", 45, -1, 1, 50, 0},           // a signed cap needs no comma
        {"setitemdurability+20=50", 45, -1, 1, 20, 0},            //
        {"setitemdurability-5=7", 45, -1, 1, 7, 0},               //
        {"setitemdurability-10", 45, -1, 0, 45, 569},             // no operator after it: no cap
        {"setitemdurability==9", 45, -1, 1, 9, 0},                //
        {"setitemdurability/=2", 7, -1, 1, 3, 0},                 // integer division
        {"setitemdurability-=50", 45, -1, 1, -5, 0},              // no range check
        {"setitemdurability*=3", 1000000000, -1, 1, INT_MAX, 0},  // saturates, never wraps
        {"setitemdurability+10", 45, -1, 0, 45, 569},             // no '='
        {"setitemdurability<=10", 45, -1, 0, 45, 569},            //
        {"setitemdurability!=10", 45, -1, 0, 45, 569},            //
        {"setitemdurability/=0", 45, -1, 0, 45, 570},             // no division by 0
        {"setitemdurability,0/=5", 45, 0, 0, 45, 570},            // nor by a random 0
        {"setitemdurability,0/=5", 45, 2, 1, 22, 0},              //
        {"setitemdurability,0/=1", 45, -1, 0, 45, 570},           // the amount below 1 is always 0
        {"setitemdurability,5x", 45, -1, 0, 45, 574},             //
        {"setitemdurability=x", 45, -1, 0, 45, 562},              //
        {"setitemdurability", 45, -1, 0, 45, 560},                // no operator on the line
        {"setitemnosuchfield=1", 45, -1, 0, 45, 560},             //
        {"setitemdurabilitydurabilityxx=1", 45, -1, 0, 45, 560},  // longer than a field name can be
    };
    hold(CHAR_ITEMSLOT_BAG, eventtest::kSword);
    for (const Case& c : cases) {
        // The same sword serves all rows, so its durability is set again each time and no row
        // depends on the one before.
        ITEM_setInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_DURABILITY, c.before);
        clearSent();
        QueuedRandom random;
        // A draw of 0 is a real draw and must be queued, since the row that divides by a random 0
        // needs it. Only -1 leaves the queue empty.
        if (c.draw >= 0) random.push(c.draw);
        EXPECT_EQ(run(c.line), c.result) << c.line << "\n" << printed;
        EXPECT_EQ(durability(), c.after) << c.line;
        // Shows that a queued amount was really consumed. Otherwise a command that ignored the
        // random source could pass on a matching result.
        EXPECT_EQ(random.left(), 0u) << c.line;
        if (c.draw >= 0) {
            // Must be an ASSERT, because the first entry is read below and would not exist if
            // nothing had been drawn.
            ASSERT_EQ(random.asked().size(), 1u) << c.line;
            // A random amount below the value: 0 to value - 1.
            const int value =
                std::stoi(std::string(c.line).substr(std::string(c.line).find_last_of("=") + 1));
            // The value is taken from behind the last "=", so "setitemdurability,0+=10" yields 10
            // and the expected request is the range 0 to 9.
            EXPECT_EQ(random.asked()[0], std::make_pair(0, value - 1)) << c.line;
        }
        if (c.error != 0) {
            EXPECT_TRUE(printedError(c.error)) << c.line << "\n" << printed;
            // A refusal must be invisible to the client as well as leaving the durability as it
            // was.
            EXPECT_TRUE(named(1, "rU").empty()) << c.line << ": nothing sent";
        } else {
            EXPECT_FALSE(named(1, "rU").empty()) << c.line << ": the slot is sent";
            EXPECT_FALSE(named(1, "aPc").empty()) << c.line;
            EXPECT_FALSE(named(1, "UU").empty()) << c.line;
        }
    }
}

// The usual upper bound, value - 1, would overflow for INT_MIN. The expected request therefore
// stays at INT_MIN and has its lower bound first, INT_MIN to 0.
TEST_F(EventSetField, RandomAmountBelowTheSmallestValueStaysInRange) {
    hold(CHAR_ITEMSLOT_BAG, eventtest::kSword);
    QueuedRandom random;
    random.push(-5);
    EXPECT_EQ(run("setitemdurability,0=-2147483648"), 1) << printed;
    EXPECT_EQ(durability(), -5);
    ASSERT_EQ(random.asked().size(), 1u);
    EXPECT_EQ(random.asked()[0], std::make_pair(INT_MIN, 0));
}

TEST_F(EventSetField, SetItemWritesTheFieldUnchecked) {
    hold(CHAR_ITEMSLOT_BAG, eventtest::kPotion, 3);
    // The number ends at the first character that is not a digit, so "localflag1=1" is run as the
    // next command of the same line.
    EXPECT_EQ(run("setitemremain=50localflag1=1"), 1) << printed;
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG), 50) << "beyond its stack size of 10";
    EXPECT_NE(NPC_getLocalFlag(talker, 1), 0) << "the line goes on after the value";
}

TEST_F(EventSetField, SetItemWithAnEmptyFirstBagSlotEndsTheBlock) {
    // The sword lies one slot behind the first. The command looks at the first bag slot alone, so
    // this sword must keep its durability of 100.
    hold(CHAR_ITEMSLOT_BAG + 1, eventtest::kSword);
    open("setitemdurability=5\nlocalflag1=1\n");
    EXPECT_EQ(runBlock(), 0);
    // An empty slot is told to the player as a notice, and it is the only notice sent.
    EXPECT_EQ(notices(), std::vector<std::string>{utf8(568)});
    EXPECT_EQ(NPC_getLocalFlag(talker, 1), 0);
    EXPECT_EQ(ITEM_getInt(at(CHAR_ITEMSLOT_BAG + 1), ITEMSET_DURABILITY), 100);
}

TEST_F(EventSetField, SetItemFieldReadsBackWhatItWrote) {
    hold(CHAR_ITEMSLOT_BAG, eventtest::kSword);
    EXPECT_EQ(NPC_EventSetItemField(talker, "var1", 77), 1);
    // Starts at a value other than 77, so the comparison below proves that the getter filled it
    // in.
    int value = 0;
    EXPECT_EQ(NPC_EventGetItemField(talker, "var1", &value), 1);
    EXPECT_EQ(value, 77);
    // The function is called directly here rather than through run(), so the test captures the
    // output itself for printedError() to search.
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_EventSetItemField(talker, "nosuch", 1), 0);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printedError(560)) << printed;
}

TEST_F(EventSetField, AddStampCountChangesOnlyTheFirstCardOfTheId) {
    const int first = hold(CHAR_ITEMSLOT_BAG + 2, eventtest::kStamped);
    const int second = hold(CHAR_ITEMSLOT_BAG + 5, eventtest::kStamped);
    // Both cards start out equal, so any difference afterwards comes from the command.
    for (int card : {first, second}) {
        ITEM_setInt(card, ITEMSET_TYPE, kStampCardType);
        ITEM_setInt(card, ITEMSET_VAR2, 3);
        ITEM_setInt(card, ITEMSET_CREATETIME, 5);
    }
    // A fixed clock makes the new creation time predictable: the changed card must carry exactly
    // this second, while the other keeps 5.
    NowTime.sec = 123456;
    clearSent();
    const std::string id = std::to_string(eventtest::kStamped);
    EXPECT_EQ(run("addstampcount" + id), 1) << printed;
    EXPECT_EQ(ITEM_getInt(first, ITEMSET_VAR2), 4);
    EXPECT_EQ(ITEM_getInt(first, ITEMSET_CREATETIME), 123456);
    EXPECT_EQ(ITEM_getInt(second, ITEMSET_VAR2), 3);
    EXPECT_EQ(ITEM_getInt(second, ITEMSET_CREATETIME), 5);
    // Without a number the command added one stamp, 3 to 4. With ",2" it adds two, 4 to 6, and the
    // rest of the line still runs.
    EXPECT_EQ(run("addstampcount" + id + ",2localflag1=1"), 1) << printed;
    EXPECT_EQ(ITEM_getInt(first, ITEMSET_VAR2), 6);
    EXPECT_NE(NPC_getLocalFlag(talker, 1), 0);
    EXPECT_TRUE(named(1, "rU").empty()) << "the card is not sent";
}

TEST_F(EventSetField, AddStampCountRefusals) {
    // The first item of the id is no card: the card behind it is not looked for.
    hold(CHAR_ITEMSLOT_BAG + 1, eventtest::kStamped);
    const int card = hold(CHAR_ITEMSLOT_BAG + 3, eventtest::kStamped);
    ITEM_setInt(card, ITEMSET_TYPE, kStampCardType);
    ITEM_setInt(card, ITEMSET_VAR2, 3);
    const std::string id = std::to_string(eventtest::kStamped);
    const std::string lines[] = {
        "addstampcount" + id,
        "addstampcount" + id + ",",
        "addstampcount" + id + ",x",
        "addstampcountx",
        "addstampcount",
        "addstampcount" + std::to_string(eventtest::kRing),
    };
    for (const std::string& line : lines) {
        // The flag command behind each line is a probe: if the refused command let the line go on,
        // the flag would be set.
        EXPECT_EQ(run(line + "localflag1=1"), 0) << line;
        EXPECT_EQ(NPC_getLocalFlag(talker, 1), 0) << line;
        // Script errors are printed with the script's path in front, so the missing path shows
        // that these refusals are silent.
        EXPECT_EQ(printed.find("data/npc/t.txt:"), std::string::npos) << line << ": no message\n" << printed;
    }
    EXPECT_EQ(ITEM_getInt(card, ITEMSET_VAR2), 3);
}

// Follows the item table but differs in its rules: a cap needs its comma here, so "gold+50+=100"
// is refused, and a bad operator or a division by 0 has error numbers of its own. For a cap, 4950
// + 100 = 5050 is held to 5000.
TEST_F(EventSetField, SetPlayerOperatorsCapsAndRefusals) {
    struct Case {
        const char* line;
        int slot;
        int before;
        int draw;
        int result;
        int after;
        int error;
    } cases[] = {
        {"setplayerlv=50", CHAR_LV, 10, -1, 1, 50, 0},  // no check of the level
        {"setplayergold,0+=100", CHAR_GOLD, 1000, 42, 1, 1042, 0},
        {"setplayergold,5000+=100", CHAR_GOLD, 4950, -1, 1, 5000, 0},
        {"setplayerluck/=2", CHAR_LUCK, 5, -1, 1, 2, 0},
        {"setplayerfame*=2", CHAR_FAME, 2000000000, -1, 1, INT_MAX, 0},
        {"setplayergold+100", CHAR_GOLD, 1000, -1, 0, 1000, 563},
        {"setplayergold+50+=100", CHAR_GOLD, 1000, -1, 0, 1000, 563},  // a cap only after a comma
        {"setplayergold<=100", CHAR_GOLD, 1000, -1, 0, 1000, 563},
        {"setplayergold/=0", CHAR_GOLD, 1000, -1, 0, 1000, 564},
        {"setplayergold,0/=1", CHAR_GOLD, 1000, -1, 0, 1000, 564},
        {"setplayergold=x", CHAR_GOLD, 1000, -1, 0, 1000, 562},
        {"setplayergold,9", CHAR_GOLD, 1000, -1, 0, 1000, 574},
        {"setplayergold", CHAR_GOLD, 1000, -1, 0, 1000, 560},
        {"setplayernosuchfield=1", CHAR_GOLD, 1000, -1, 0, 1000, 560},
    };
    for (const Case& c : cases) {
        // Rows use different fields, so the starting value goes straight into the slot that the
        // row names.
        talker->data[c.slot] = c.before;
        clearSent();
        QueuedRandom random;
        if (c.draw >= 0) random.push(c.draw);
        EXPECT_EQ(run(c.line), c.result) << c.line << "\n" << printed;
        EXPECT_EQ(talker->data[c.slot], c.after) << c.line;
        EXPECT_EQ(random.left(), 0u) << c.line;
        if (c.draw >= 0) {
            const int value =
                std::stoi(std::string(c.line).substr(std::string(c.line).find_last_of("=") + 1));
            // at() throws if nothing was drawn, which fails the test instead of reading past the
            // end.
            EXPECT_EQ(random.asked().at(0), std::make_pair(0, value - 1)) << c.line;
        }
        if (c.error != 0) {
            EXPECT_TRUE(printedError(c.error)) << c.line << "\n" << printed;
            EXPECT_TRUE(named(1, "aPc").empty()) << c.line;
        } else {
            EXPECT_FALSE(named(1, "aPc").empty()) << c.line;
            EXPECT_FALSE(named(1, "UU").empty()) << c.line;
        }
    }
}

TEST_F(EventSetField, SetPlayerGoesOnAndNeedsAPlayer) {
    EXPECT_EQ(run("setplayerluck=3localflag1=1"), 1) << printed;
    EXPECT_EQ(talker->data[CHAR_LUCK], 3);
    EXPECT_NE(NPC_getLocalFlag(talker, 1), 0);
    // The command reads through a cursor into a writable buffer, starting at the field name. The
    // word "setplayer" is already behind it.
    char line[] = "luck=4";
    char* cursor = line;
    const int luck = npc->data[CHAR_LUCK];
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_EventSetPlayer(npc, &cursor), 0);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(npc->data[CHAR_LUCK], luck);
    // A refused call leaves the cursor where it was, so nothing of the line is consumed.
    EXPECT_EQ(cursor, line);
    EXPECT_TRUE(printed.empty()) << printed;
}

TEST_F(EventSetField, SetPlayerInjuryShowsTheMark) {
    viewer(3);
    // Cleared first, so the bit checked below can only have been set by the injury command.
    talker->data[CHAR_DISPLAYFLG] = 0;
    // Drops whatever was sent while the viewer was set up, so what reaches it later comes from the
    // command.
    clearSent();
    EXPECT_EQ(run("setplayerinjury=20"), 1) << printed;
    EXPECT_EQ(talker->data[CHAR_INJURY], 20);
    EXPECT_EQ(talker->data[CHAR_DISPLAYFLG] & 1, 1);
    EXPECT_FALSE(sent(3).empty()) << "the players around see the mark";
}

// The talker carries no pet here. The player gets one notice and the block stops before its second
// line.
TEST_F(EventSetField, SetPetNeedsAPetInTheFirstSlot) {
    open("setpetlv=5\nlocalflag1=1\n");
    EXPECT_EQ(runBlock(), 0);
    EXPECT_EQ(notices(), std::vector<std::string>{utf8(565)});
    EXPECT_EQ(NPC_getLocalFlag(talker, 1), 0);
}

// The rows build on each other, as the level is not reset: the first sets 5, then 5 + 3 = 8 is
// held to the cap of 4, and each later refusal must leave that 4. Gold, which "setplayer" can
// write, is an unknown field for a pet.
TEST_F(EventSetField, SetPetWritesThePetsFields) {
    Chara* pet = carried(3);
    ASSERT_NE(pet, nullptr);
    struct Case {
        const char* line;
        int result;
        int level;
        int error;
    } cases[] = {
        {"setpetlv=5", 1, 5, 0},    {"setpetlv,4+=3", 1, 4, 0},  {"setpetlv+5", 0, 4, 566},
        {"setpetlv/=0", 0, 4, 567}, {"setpetgold=1", 0, 4, 560}, {"setpetlv=x", 0, 4, 562},
    };
    for (const Case& c : cases) {
        clearSent();
        EXPECT_EQ(run(c.line), c.result) << c.line << "\n" << printed;
        EXPECT_EQ(pet->data[CHAR_LV], c.level) << c.line;
        if (c.error != 0)
            EXPECT_TRUE(printedError(c.error)) << c.line << "\n" << printed;
        else
            EXPECT_FALSE(named(1, "IsSy").empty()) << c.line;
    }
}

}  // namespace
