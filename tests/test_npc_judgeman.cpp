// The judge and repair NPC types: their prices, list windows and the replies that judge or repair the bag
// items they name, each once, for gold.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "item/item_status.h"
#include "npc/npc_judgeman.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"
#include "test_npc_event_items_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

constexpr int kFd = 1;

class NpcJudge : public npctypetest::NpcTypeFixture<eventtest::ItemCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        npc->data[CHAR_BASEIMAGENUMBER] = 14000;
        GameRules.packet_ver = 0;
        clearSent();
    }

    // The rows of a list window text: seven fields each after the NPC's image and name.
    static std::vector<std::vector<std::string>> rows(const Window& w) {
        const auto f = split(w.text);
        std::vector<std::vector<std::string>> out;
        for (size_t i = 2; i + 7 <= f.size(); i += 7) out.emplace_back(f.begin() + i, f.begin() + i + 7);
        return out;
    }
    // An item of the template in a slot with its level (and durability of full, when given).
    int item(int slot, int id, int level, int durability = -1, int full = -1) {
        const int it = hold(slot, id);
        ITEM_setInt(it, ITEMSET_LEVEL, level);
        if (durability >= 0) ITEM_setInt(it, ITEMSET_DURABILITY, durability);
        if (full >= 0) ITEM_setInt(it, ITEMSET_MAXDURABILITY, full);
        return it;
    }
    int judged(int slot) { return ITEM_getInt(at(slot), ITEMSET_LEAKLEVEL); }
    int durability(int slot) { return ITEM_getInt(at(slot), ITEMSET_DURABILITY); }
    int full(int slot) { return ITEM_getInt(at(slot), ITEMSET_MAXDURABILITY); }
};

// ---- prices
// ------------------------------------------------------------------------------------------------

TEST_F(NpcJudge, PricesAreLevelCubedTimesTheTypeFactorAndRateIn64Bits) {
    struct Case {
        const char* what;
        const char* type;
        const char* arg;
        int id, itemType, level;
        int64_t price;
    };
    const std::vector<Case> cases = {
        {"judge, type 5", "Judgeman", "100", eventtest::kDish, 5, 10, 60000},
        {"judge, type 22", "Judgeman", "100", eventtest::kDish, 22, 10, 60000},
        {"judge, type 30", "Judgeman", "100", eventtest::kDish, 30, 10, 30000},
        {"judge at 50 percent", "Judgeman", "50|x", eventtest::kDish, 23, 2, 120},
        {"judge, level 72 passes 32 bits", "Judgeman", "100", eventtest::kDish, 5, 72, 22394880},
        {"judge, no rate", "Judgeman", "", eventtest::kDish, 5, 10, 0},
        {"judge, empty rate field", "Judgeman", "|5", eventtest::kDish, 5, 10, 0},
        {"judge, negative rate", "Judgeman", "-100", eventtest::kDish, 5, 10, 0},
        {"judge, negative level", "Judgeman", "100", eventtest::kDish, 5, -3, 0},
        {"repair, sword", "Repairman", "100", eventtest::kSword, 0, 3, 1620},
        {"repair, type 5", "Repairman", "100", eventtest::kSword, 5, 3, 1620},
        {"repair, helmet", "Repairman", "100", eventtest::kSword, 6, 3, 810},
        {"repair, level 72", "Repairman", "100", eventtest::kSword, 1, 72, 22394880},
        {"repair, negative rate", "Repairman", "-1", eventtest::kSword, 1, 72, 0},
        {"repair, huge level saturates", "Repairman", "100", eventtest::kSword, 1, INT_MAX, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        become(c.type, c.arg);
        const int it = item(9, c.id, c.level);
        ITEM_setInt(it, ITEMSET_TYPE, c.itemType);
        const bool judge = std::string(c.type) == "Judgeman";
        EXPECT_EQ(judge ? NPC_JudgemanPrice(npc, it) : NPC_RepairmanPrice(npc, it), c.price);
        CHAR_unsetItem(__FILE__, __LINE__, talker, 9);
        ITEM_deleteItem(it, __FILE__, __LINE__);
    }
}

TEST(NpcServiceSlots, EachSlotIsKeptOnceWhereItFirstStandsAndNumbersPast32BitsRefuse) {
    struct Case {
        const char* text;
        int count;
        std::vector<int> slots;
    };
    const std::vector<Case> cases = {
        {"", 0, {}},
        {"9", 1, {9}},
        {"9|9", 1, {9}},
        {"9|10|9|11|10", 3, {9, 10, 11}},
        {"+9| 10|x|-3", 4, {9, 10, 0, -3}},
        {"9|", 2, {9, 0}},
        {"9|4294967305", -1, {}},
        {"2147483648", -1, {}},
        {"-2147483648", 1, {INT_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int out[8] = {};
        const int n = NPC_ServiceReadSlots(c.text, out, 8);
        ASSERT_EQ(n, c.count);
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.slots[i]);
    }
    // Past the kept ones every number is still checked.
    int out[2];
    EXPECT_EQ(NPC_ServiceReadSlots("1|2|3|4", out, 2), 2);
    EXPECT_EQ(NPC_ServiceReadSlots("1|2|3|99999999999", out, 2), -1);
}

// ---- Judgeman
// -----------------------------------------------------------------------------------------------

TEST_F(NpcJudge, TheJudgeListsTheUnjudgedItemsOfTheBagWithTheirPrice) {
    become("Judgeman", "50");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_JUDGEMAN);
    const int dish = item(9, eventtest::kDish, 2);  // type 23: 50 x 8 x 30 / 100
    item(10, eventtest::kPotion, 2);                // judged
    const int armour = item(12, eventtest::kArmour, -1);
    ITEM_setMemo(armour, "a|b");
    talk();
    const Window w = last();
    EXPECT_EQ(w.type, 20);
    EXPECT_EQ(w.buttons, 0);
    EXPECT_EQ(w.number, NPC_WINDOW_JUDGEMAN);
    EXPECT_EQ(w.object, obj(npc));
    EXPECT_EQ(w.text.rfind("14000|npc|", 0), 0u);
    const auto r = rows(w);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][0], "f102");
    EXPECT_EQ(r[0][1], std::to_string(ITEM_getImageNumber(dish)));
    EXPECT_EQ(r[0][2], "120");
    EXPECT_EQ(r[0][3], "9");
    EXPECT_EQ(r[0][4], "0");
    EXPECT_EQ(r[0][5], "");
    EXPECT_EQ(r[1][0], "f104");
    EXPECT_EQ(r[1][2], "");  // level -1 has no price
    EXPECT_EQ(r[1][3], "12");
    EXPECT_EQ(r[1][5], "a|b");  // escaped: the player's memo cannot add a field
    // The text ends with the last description (empty here), without its "|".
    EXPECT_EQ(split(w.text).size(), 2u + 2 * 7);
}

TEST_F(NpcJudge, AJudgeReplyChargesAndJudgesEachSlotOnceUpToTheFirstThatCannotBe) {
    become("Judgeman", "100");
    talker->data[CHAR_GOLD] = 1000;
    item(9, eventtest::kDish, 2);  // 240
    item(10, eventtest::kPotion, 2);
    item(11, eventtest::kDish, 2);
    talk();
    clearSent();
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "9|9");
    EXPECT_EQ(talker->data[CHAR_GOLD], 760);
    EXPECT_EQ(judged(9), 1);
    EXPECT_EQ(last().number, NPC_WINDOW_JUDGEMAN);  // the list again

    // A judged item ends the reply: slot 11 after it is neither charged nor judged.
    hold(12, eventtest::kDish);
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "11|10|12");
    EXPECT_EQ(talker->data[CHAR_GOLD], 520);
    EXPECT_EQ(judged(11), 1);
    EXPECT_EQ(judged(12), 0);

    // A level of -1 ends it too, and what follows stays unjudged (and free).
    ITEM_setInt(at(12), ITEMSET_LEVEL, -1);
    item(13, eventtest::kDish, 1);
    clearSent();
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "12|13");
    EXPECT_EQ(talker->data[CHAR_GOLD], 520);
    EXPECT_EQ(judged(12), 0);
    EXPECT_EQ(judged(13), 0);

    // Too little gold: nothing judged, the list again.
    talker->data[CHAR_GOLD] = 29;
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "13");
    EXPECT_EQ(talker->data[CHAR_GOLD], 29);
    EXPECT_EQ(judged(13), 0);
    EXPECT_EQ(last().number, NPC_WINDOW_JUDGEMAN);
    talker->data[CHAR_GOLD] = 30;
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "13");
    EXPECT_EQ(talker->data[CHAR_GOLD], 0);
    EXPECT_EQ(judged(13), 1);
}

TEST_F(NpcJudge, WithBagPagesTheJudgeCountsSlotsFromTheOpenPageAndTheRepairerDoesNot) {
    GameRules.packet_ver = 2;
    talker->data[CHAR_SHOWNBAGPAGE] = 2;
    item(49, eventtest::kDish, 1);
    item(9, eventtest::kSword, 1, 50, 100);
    item(51, eventtest::kSword, 1, 50, 100);
    become("Judgeman", "100");
    talk();
    auto r = rows(last());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][3], "9");
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(judged(49), 1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 - 30);
    clearSent();

    become("Repairman", "100");
    talk();
    r = rows(last());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][3], "9");
    reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(durability(9), 62);
    EXPECT_EQ(durability(51), 50);
}

// ---- the item fields both lists share with the shops' lists
// ---------------------------------------------------------------

TEST_F(NpcJudge, TheLockMarkGreysOutAnItemInUseOrGoneAndShowsAStamp) {
    const int sword = item(9, eventtest::kSword, 3);
    struct Case {
        int otherFlags, mark;
    };
    const Case cases[] = {
        {0, 0},
        {ITEM_OTHERFLG_HANKO_BIT, 512},
        {ITEM_OTHERFLG_INCUSE_BIT, 256},
        {ITEM_OTHERFLG_INCUSE_BIT | ITEM_OTHERFLG_HANKO_BIT, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.otherFlags);
        ITEM_setInt(sword, ITEMSET_OTHERFLG, c.otherFlags);
        EXPECT_EQ(NPC_ShopLockMark(sword), c.mark);
    }
    EXPECT_EQ(NPC_ShopLockMark(-1), 256);
    EXPECT_EQ(NPC_ShopItemDescription(-1), "");

    // The description is the third field of the status line: a judged item's text, none before.
    ITEM_setInt(sword, ITEMSET_LEAKLEVEL, 0);
    EXPECT_EQ(NPC_ShopItemDescription(sword), "");
    ITEM_setInt(sword, ITEMSET_LEAKLEVEL, 1);
    const std::string status = ITEM_makeItemStatusString(nullptr, -1, sword);
    const size_t from = status.find('|', status.find('|') + 1) + 1;
    const std::string third = status.substr(from, status.find('|', from) - from);
    EXPECT_FALSE(third.empty());
    EXPECT_EQ(NPC_ShopItemDescription(sword), third);
}

// ---- Repairman
// ----------------------------------------------------------------------------------------------

TEST_F(NpcJudge, TheRepairerListsOnlyWornWeaponsAndArmourOfTheFirstBagPage) {
    become("Repairman", "100");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_REPAIRMAN);
    const int sword = item(9, eventtest::kSword, 3, 20, 100);
    item(10, eventtest::kSword, 3);  // undamaged
    const int ring = item(11, eventtest::kRing, 3, 1, 5);
    ITEM_setInt(ring, ITEMSET_TYPE, 15);
    const int helmet = item(12, eventtest::kArmour, 3, 2, 8);  // type 10, not judged
    ITEM_setInt(item(13, eventtest::kSword, -1, 1, 100), ITEMSET_OTHERFLG, ITEM_OTHERFLG_HANKO_BIT);
    item(28, eventtest::kSword, 3, 20, 100);  // the second page
    talk();
    const Window w = last();
    EXPECT_EQ(w.type, 22);
    EXPECT_EQ(w.number, NPC_WINDOW_REPAIRMAN);
    const auto r = rows(w);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0][0], "t103");
    EXPECT_EQ(r[0][1], std::to_string(ITEM_getInt(sword, ITEMSET_BASEIMAGENUMBER)));
    EXPECT_EQ(r[0][2], "1620");
    EXPECT_EQ(r[0][3], "9");
    EXPECT_EQ(r[1][0], "t104");
    EXPECT_EQ(r[1][1], std::to_string(ITEM_getImageNumber(helmet)));
    EXPECT_EQ(r[1][2], "810");
    EXPECT_EQ(r[2][2], "0");  // level -1
    EXPECT_EQ(r[2][4], "512");
    EXPECT_EQ(r[0][4], "0");
    ITEM_setInt(sword, ITEMSET_OTHERFLG, ITEM_OTHERFLG_INCUSE_BIT | ITEM_OTHERFLG_HANKO_BIT);
    talk();
    EXPECT_EQ(rows(last())[0][4], "256");

    // Nothing goes to a player without a connection, or to a script-made one.
    CHAR_getPlayerExt(talker)->dummy = 1;
    NPC_RepairmanSendList(npc, talker);
    NPC_JudgemanSendList(npc, talker);
    EXPECT_TRUE(windows().empty());
    CHAR_getPlayerExt(talker)->dummy = 0;
    ConnectTable[kFd].chara = nullptr;
    NPC_RepairmanSendList(npc, talker);
    NPC_JudgemanSendList(npc, talker);
    EXPECT_TRUE(windows().empty());
}

TEST_F(NpcJudge, ARepairGivesAQuarterOfTheWearBackAndEveryNamedSlotMustNeedIt) {
    become("Repairman", "100");
    talker->data[CHAR_GOLD] = 5000;
    item(9, eventtest::kSword, 3, 20, 100);
    item(10, eventtest::kSword, 3);  // undamaged
    talk();
    clearSent();
    // One slot that needs nothing refuses the whole reply.
    reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, "9|10");
    EXPECT_EQ(talker->data[CHAR_GOLD], 5000);
    EXPECT_EQ(durability(9), 20);
    EXPECT_EQ(last().number, NPC_WINDOW_REPAIRMAN);

    reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, "9|9");  // once
    EXPECT_EQ(talker->data[CHAR_GOLD], 5000 - 1620);
    EXPECT_EQ(durability(9), 40);
    EXPECT_EQ(full(9), 40);
    EXPECT_EQ(last().number, NPC_WINDOW_REPAIRMAN);
    reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, "9");  // 40 of 40 needs nothing
    EXPECT_EQ(talker->data[CHAR_GOLD], 5000 - 1620);
    EXPECT_EQ(durability(9), 40);

    // A small wear still gains a point; too little gold repairs nothing.
    ITEM_setInt(at(9), ITEMSET_DURABILITY, 38);
    reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(durability(9), 39);
    EXPECT_EQ(full(9), 39);
    talker->data[CHAR_GOLD] = 1619;
    reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(talker->data[CHAR_GOLD], 1619);
    EXPECT_EQ(durability(9), 39);

    // Durability above the full one still gains a point, and the full one follows it.
    ITEM_setInt(at(9), ITEMSET_DURABILITY, 60);
    talker->data[CHAR_GOLD] = 5000;
    reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(durability(9), 61);
    EXPECT_EQ(full(9), 61);
    EXPECT_EQ(talker->data[CHAR_GOLD], 5000 - 1620);

    // Out of range and empty slots refuse; so does a level of -1.
    talker->data[CHAR_GOLD] = 5000;
    ITEM_setInt(at(9), ITEMSET_DURABILITY, 10);
    for (const char* bad : {"7", "200", "-1", "11", "9|11"}) {
        reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, bad);
        EXPECT_EQ(last().number, NPC_WINDOW_REPAIRMAN);
    }
    ITEM_setInt(at(9), ITEMSET_LEVEL, -1);
    reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(talker->data[CHAR_GOLD], 5000);
    EXPECT_EQ(durability(9), 10);
}

// ---- the window record
// ------------------------------------------------------------------------------------------

TEST_F(NpcJudge, OnlyAReplyToTheOpenListActsAndANumberPast32BitsRefusesIt) {
    become("Judgeman", "100");
    item(9, eventtest::kDish, 2);
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "9");  // unasked
    EXPECT_EQ(judged(9), 0);
    EXPECT_EQ(last().number, -1);
    talk();
    clearSent();
    reply(NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, "9");  // not the window open
    EXPECT_EQ(last().number, -1);
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "9");  // the window open
    EXPECT_EQ(judged(9), 1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 760);
    clearSent();
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "9");  // the list sent again is open
    EXPECT_EQ(talker->data[CHAR_GOLD], 760);           // but slot 9 is judged now
    ITEM_setInt(at(9), ITEMSET_LEAKLEVEL, 0);
    talker->data[CHAR_GOLD] = 1000;
    // A reply that closes the list answers it: one after it is stale.
    talk();
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_CLOSE, "9");  // closed, nothing done
    EXPECT_EQ(judged(9), 0);
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "9");  // the record is gone
    EXPECT_EQ(judged(9), 0);
    talk();
    clearSent();
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "9|4294967305");
    EXPECT_EQ(judged(9), 0);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    EXPECT_EQ(last().number, -1);
    talk();
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(judged(9), 1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 760);
    // Out of reach the open list is not answered.
    ITEM_setInt(at(9), ITEMSET_LEAKLEVEL, 0);
    talker->data[CHAR_X] = 6;
    reply(NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(judged(9), 0);
    EXPECT_EQ(talker->data[CHAR_GOLD], 760);
}

// ---- bad input
// ----------------------------------------------------------------------------------------------

// A seeded run of replies to both types (wrong windows, buttons, slots, repeated ones, gold near 0): gold
// only goes down, by exactly the price of what was served; no item appears or disappears, a judged mark is
// never taken back and no repair lowers a durability.
TEST_F(NpcJudge, ASeededRunOfBadRepliesChargesOnlyForWhatWasServed) {
    std::mt19937 rng(34);
    const int seqNos[] = {337, 338, 336, 0, -1};
    const int buttons[] = {0, 0, 0, 1, 4, 8};
    const char* texts[] = {
        "9",        "10",     "9|9",          "9|10|11", "11|9", "8",          "7",
        "27",       "28",     "-1",           "",        "x",    "4294967296", "9|99999999999",
        "10|10|10", "12|8|9", "8|9|10|11|12", "12",      "11",   "10|9"};
    int paid = 0, open = -1;
    for (int round = 0; round < 2; ++round) {
        become(round == 0 ? "Judgeman" : "Repairman", "100");
        for (int step = 0; step < 300; ++step) {
            if (step % 6 == 0) {
                for (int s = 8; s <= 12; ++s) {
                    if (at(s) >= 0) {
                        const int it = at(s);
                        CHAR_unsetItem(__FILE__, __LINE__, talker, s);
                        ITEM_deleteItem(it, __FILE__, __LINE__);
                    }
                    if (rng() % 5 == 0) continue;
                    const int id = rng() % 2 ? eventtest::kDish : eventtest::kSword;
                    item(s, id, static_cast<int>(rng() % 4) - 1, static_cast<int>(rng() % 100),
                         static_cast<int>(rng() % 100));
                }
                talker->data[CHAR_GOLD] = static_cast<int>(rng() % 3000);
            }
            const std::vector<int> before = filled();
            std::vector<int> marks, worn;
            for (int s : before) {
                marks.push_back(ITEM_getInt(at(s), ITEMSET_LEAKLEVEL));
                worn.push_back(ITEM_getInt(at(s), ITEMSET_DURABILITY));
            }
            const int64_t gold = talker->data[CHAR_GOLD];
            if (rng() % 4 == 0) {
                talk();
            } else {
                // Half the replies answer the list on screen.
                const bool onScreen = open >= 0 && rng() % 2;
                reply(onScreen ? open : seqNos[rng() % std::size(seqNos)],
                      buttons[rng() % std::size(buttons)], texts[rng() % std::size(texts)]);
            }
            const auto sentNow = windows();
            if (!sentNow.empty()) open = sentNow.back().number;
            int64_t served = 0;
            bool changed = false;
            ASSERT_EQ(filled(), before);
            for (size_t i = 0; i < before.size(); ++i) {
                const int it = at(before[i]);
                const int mark = ITEM_getInt(it, ITEMSET_LEAKLEVEL);
                EXPECT_TRUE(mark == marks[i] || mark == 1);
                if (mark != marks[i]) served += NPC_JudgemanPrice(npc, it), changed = true;
                const int d = ITEM_getInt(it, ITEMSET_DURABILITY);
                EXPECT_GE(d, worn[i]);
                if (d != worn[i]) served += NPC_RepairmanPrice(npc, it), changed = true;
            }
            EXPECT_EQ(talker->data[CHAR_GOLD], gold - served);
            paid += changed;
            EXPECT_GE(talker->data[CHAR_GOLD], 0);
            if (HasFailure()) return;
            clearSent();
        }
    }
    // The run reached the trades, not only the refusals.
    EXPECT_GT(paid, 10);
}

}  // namespace
