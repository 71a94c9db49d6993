// The item-removing and gold commands of event scripts: pieces taken from stacks and single items,
// the need test, the judged filters, whole-bag removals, durability changes, gold within its bounds,
// every error line with the state after it, and a seeded run of all the item and gold commands on a
// nearly full bag in which no item is lost or doubled and gold moves only as the notices say.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/random.h"
#include "test_item_ledger.h"
#include "test_npc_event_items_fixture.h"

namespace {

using namespace eventtest;

class RemoveItems : public ItemCmdFixture {
  protected:
    void clearBag() {
        for (int s : filled()) {
            const int item = at(s);
            CHAR_unsetItem(__FILE__, __LINE__, talker, s);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
        clearSent();
    }
};

TEST_F(RemoveItems, KillItemTakesPiecesAndWholeItems) {
    struct Held {
        int slot, id, remain, leak;
    };
    struct Case {
        const char* line;
        std::vector<Held> held;
        int result;
        std::vector<int> after;  // remain in each held slot afterwards, 0 for an emptied slot
        int notices;
        const char* missing;  // the missing-items line, or null
    } cases[] = {
        {"killitem101,3", {{8, kPotion, 5, 1}}, 1, {2}, 1, nullptr},
        {"killitem101,3", {{8, kPotion, 2, 1}, {9, kPotion, 1, 1}}, 1, {0, 0}, 2, nullptr},
        {"killitem101,2", {{8, kPotion, 1, 1}}, 1, {0}, 1, "itemId:101 cnt:1"},
        {"killitem101,2,4", {{8, kPotion, 3, 1}}, 0, {3}, 0, nullptr},  // need 4, 3 held
        // The need is tested once: with single items and a need equal to the count all of them go.
        {"killitem103,2,2", {{8, kSword, 1, 1}, {9, kSword, 1, 1}}, 1, {0, 0}, 2, nullptr},
        {"killitem103", {{0, kSword, 1, 1}, {9, kSword, 1, 1}}, 1, {0, 1}, 1, nullptr},  // equipment first
        {"killleak1item101,1", {{8, kPotion, 1, 0}, {9, kPotion, 1, 1}}, 1, {1, 0}, 1, nullptr},
        {"killleak0item101,1", {{8, kPotion, 1, 1}, {9, kPotion, 1, 0}}, 1, {1, 0}, 1, nullptr},
        {"killleak0item101,2", {{8, kPotion, 4, 1}}, 1, {4}, 0, "itemId:101 cnt:2"},
        {"killitem101,0", {{8, kPotion, 4, 1}}, 1, {4}, 0, nullptr},
        {"killitem101,-3", {{8, kPotion, 4, 1}}, 1, {4}, 0, nullptr},
        {"killitem101,(5),2", {{8, kPotion, 4, 1}}, 1, {2}, 1, nullptr},
        {"killitem101,2,(5)", {{8, kPotion, 4, 1}}, 1, {2}, 1, nullptr},
        {"killitem101,2,3,(5)", {{8, kPotion, 4, 1}}, 1, {2}, 1, nullptr},
        {"killitem101,1,1,7", {{8, kPotion, 4, 1}}, 0, {3}, 1, nullptr},  // the third number is no argument
    };
    msgText(5, "gave %s");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (const Held& h : c.held) hold(h.slot, h.id, h.remain, h.leak);
        EXPECT_EQ(run(c.line), c.result) << printed;
        for (size_t i = 0; i < c.held.size(); ++i) {
            const int slot = c.held[i].slot;
            EXPECT_EQ(at(slot) < 0 ? 0 : remainAt(slot), c.after[i]) << "slot " << slot;
        }
        EXPECT_EQ(notices().size(), static_cast<size_t>(c.notices));
        if (c.notices > 0) {
            // The first notice names the first item that changed, as the player sees it.
            size_t first = 0;
            while (first + 1 < c.held.size() && c.after[first] == c.held[first].remain) ++first;
            const Held& h = c.held[first];
            const std::string name = (h.leak == 1 ? "t" : "f") + std::to_string(h.id);
            const bool overridden = std::string(c.line).find("(5)") != std::string::npos;
            EXPECT_EQ(notices()[0], overridden ? "gave " + name : "交出了 " + name + " 。");
        }
        if (c.missing) {
            EXPECT_TRUE(printedError(1115)) << printed;
            EXPECT_NE(printed.find(c.missing), std::string::npos) << printed;
        }
        if (c.result == 0 && c.notices == 0) {
            EXPECT_TRUE(named(1, "aPc").empty()) << "no refresh";
        }
        if (c.result == 1) {
            EXPECT_FALSE(named(1, "UU").empty()) << "the refresh";
        }
        if (std::string(c.line) == "killitem101,1,1,7") {
            EXPECT_TRUE(printedError(EVENT_MSG_BLOCK_FORMAT));
        }
        clearBag();
    }
}

TEST_F(RemoveItems, BadArgumentsChangeNothing) {
    struct Case {
        const char* line;
        int message;
    } cases[] = {
        {"killitem", 1099},
        {"killitem101,x", 1099},
        {"killitem101,(5),(6)", 1099},
        {"killleak0item,1", 1099},
        {"killleak1item101,", 1099},
        {"killitemall", 1142},
        {"killitemall101,2", 1142},
        {"killitemall101,(x)", 1142},
        {"killdrugdish(x)", 1133},
        {"killdrugdish(5", 1133},
        {"setdur", 1128},
        {"setdur101", 1128},
        {"setdur101,", 1128},
        {"setdur199,5", 1128},
        {"addgold", 1100},
        {"addgold100,5", 1100},
        {"addgold100,(5", 1100},
        {"addgoldlevel", 1101},
        {"addgoldlevel5,x", 1101},
    };
    hold(8, kPotion, 4, 1);
    hold(9, kDish, 1, 0);
    for (const Case& c : cases) {
        talker->data[CHAR_GOLD] = 200;
        EXPECT_EQ(run(c.line), 0) << c.line;
        EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
        EXPECT_EQ(remainAt(8), 4) << c.line;
        EXPECT_EQ(idAt(9), kDish) << c.line;
        EXPECT_EQ(talker->data[CHAR_GOLD], 200) << c.line;
        EXPECT_TRUE(notices().empty()) << c.line;
    }
}

TEST_F(RemoveItems, KillItemAllAndKillDrugDishEmptyTheBagOnly) {
    hold(0, kPotion, 1, 1);  // equipped: stays
    hold(8, kPotion, 3, 1);
    hold(9, kPotion, 1, 0);
    hold(10, kSword);
    EXPECT_EQ(run("killitemall101"), 1) << printed;
    EXPECT_EQ(filled(), (std::vector<int>{0, 10}));
    EXPECT_EQ(notices(), (std::vector<std::string>{"交出了 t101 。", "交出了 f101 。"}));
    clearSent();
    hold(8, kDish, 2, 0);
    hold(11, kPotion, 5, 1);
    msgText(5, "away %s");
    EXPECT_EQ(run("killdrugdish(5)"), 1) << printed;
    EXPECT_EQ(filled(), (std::vector<int>{0, 10}));
    EXPECT_EQ(notices(), (std::vector<std::string>{"away f102", "away t101"}));
    EXPECT_FALSE(named(1, "UU").empty());
    clearSent();
    EXPECT_EQ(run("killdrugdishkillitemall199"), 1);  // nothing to take: only the refresh
    EXPECT_EQ(filled(), (std::vector<int>{0, 10}));
}

TEST_F(RemoveItems, SetDurChangesOrBreaksTheItem) {
    struct Case {
        const char* line;
        int id, before;
        int after;  // 0: the item is gone
        const char* notice;
    } cases[] = {
        {"setdur104,-5", kArmour, 4, 0, "f104 已经坏了。"},
        {"setdur104,-3", kArmour, 8, 5, nullptr},
        {"setdur104,-5", kArmour, 8, 3, "f104 快要坏掉了。"},
        {"setdur103,500", kSword, 40, 100, nullptr},
        {"setdur103,+10", kSword, 95, 100, nullptr},
        {"setdur103,7", kSword, 95, 7, nullptr},
        {"setdur103,0", kSword, 95, 0, "t103 已经坏了。"},
        {"setdur103,-2147483648", kSword, 95, 0, "t103 已经坏了。"},
        {"setdur103,+2147483647", kSword, 95, 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const int item = hold(1, c.id);
        ITEM_setInt(item, ITEMSET_DURABILITY, c.before);
        EXPECT_EQ(run(c.line), 1) << printed;
        if (c.after == 0)
            EXPECT_EQ(at(1), -1);
        else
            EXPECT_EQ(ITEM_getInt(at(1), ITEMSET_DURABILITY), c.after);
        EXPECT_EQ(notices(), c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{});
        EXPECT_FALSE(named(1, "rU").empty()) << "the slot is sent";
        clearBag();
    }
}

TEST_F(RemoveItems, GoldStaysWithinZeroAndTheCeiling) {
    struct Case {
        const char* line;
        int level, before, after;
        const char* notice;  // null: message `error` and no change
        int error;
    } cases[] = {
        {"addgold-300", 10, 200, 200, nullptr, 1100},
        {"addgold100", 10, 200, 300, "获得了金钱 100 Ｇ。", 0},
        {"addgold-50", 10, 200, 150, "交出了金钱 50 Ｇ。", 0},
        {"addgold0", 10, 200, 200, "获得了金钱 0 Ｇ。", 0},
        {"addgold-200", 10, 200, 0, "交出了金钱 200 Ｇ。", 0},
        {"addgold9800", 10, 200, 10000, "获得了金钱 9800 Ｇ。", 0},  // maxgoldhave 1: 10,000
        {"addgold9801", 10, 200, 200, nullptr, 1100},
        {"addgold2147483647", 10, 200, 200, nullptr, 1100},  // no 32-bit wrap
        {"addgold-2147483648", 10, 200, 200, nullptr, 1100},
        {"addgold100,(5)", 10, 200, 300, "paid 100", 0},
        {"addgoldlevel10", 30, 200, 500, "获得了金钱 300 Ｇ。", 0},
        {"addgoldlevel-5", 30, 200, 50, "交出了金钱 150 Ｇ。", 0},
        {"addgoldlevel-7", 30, 200, 200, nullptr, 1101},
        {"addgoldlevel100000000", 30, 200, 200, nullptr, 1101},  // 3,000,000,000 in 64 bits
        {"addgoldlevel-100000000", 30, 200, 200, nullptr, 1101},
        {"addgoldlevel2,(5)", 30, 200, 260, "paid 60", 0},
    };
    msgText(5, "paid %d");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        talker->data[CHAR_LV] = c.level;
        talker->data[CHAR_GOLD] = c.before;
        EXPECT_EQ(run(c.line), c.notice ? 1 : 0) << printed;
        EXPECT_EQ(talker->data[CHAR_GOLD], c.after);
        if (c.notice) {
            EXPECT_EQ(notices(), std::vector<std::string>{c.notice});
            EXPECT_FALSE(named(1, "aPc").empty());
        } else {
            EXPECT_TRUE(printedError(c.error)) << printed;
            EXPECT_TRUE(notices().empty());
        }
        clearSent();
    }
}

TEST_F(RemoveItems, CommandsGoOnAlongTheLine) {
    talker->data[CHAR_GOLD] = 0;
    talker->data[CHAR_LV] = 3;
    // "addgoldlevel5" is the level-scaled command, not "addgold" with the argument "level5".
    EXPECT_EQ(run("addgoldlevel5addgold1giveitem101,2killitem101"), 1) << printed;
    EXPECT_EQ(talker->data[CHAR_GOLD], 16);
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG), 1);
    // Garbage after the arguments: the gold is given, then the block stops.
    EXPECT_EQ(run("addgold100x"), 0);
    EXPECT_EQ(talker->data[CHAR_GOLD], 116);
    EXPECT_TRUE(printedError(EVENT_MSG_BLOCK_FORMAT)) << printed;
}

// A seeded run of every item and gold command with random arguments on a nearly full bag: after each
// line every live item is held in exactly one slot of the talker (none lost, none doubled, none left
// without a place) and the gold moved exactly as the gold notices said.
TEST_F(RemoveItems, ASeededRunNeitherLosesNorDoublesAnything) {
    UTIL_seedThreadRandom(30);
    std::mt19937 rng(30);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int ids[] = {kPotion, kDish, kSword, kArmour, kRing, kBadStack, kStamped, kNoTemplate};
    auto id = [&] { return std::to_string(ids[pick(0, 7)]); };
    const std::vector<std::string> verbs = {"giveitem",      "giveleak0item", "giveleak1item",
                                            "givestackitem", "givetimeitem",  "killitem",
                                            "killleak0item", "killleak1item"};
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum() - 4; ++s) {
        const int kind = pick(0, 2);
        hold(s, kind == 0 ? kRing : kind == 1 ? kPotion : kDish, kind == 0 ? 1 : pick(1, 10), pick(0, 1));
    }
    hold(1, kArmour);
    talker->data[CHAR_GOLD] = 5000;
    const int64_t ceiling = GameRules.maxgoldhave * int64_t{10000};
    for (int round = 0; round < 600; ++round) {
        std::string line;
        switch (pick(0, 9)) {
            case 0:
            case 1:
                line = verbs[static_cast<size_t>(pick(0, 7))] + id() + "," + std::to_string(pick(-1, 14));
                break;
            case 2:
                line = "giveitem(" + id() + "%" + std::to_string(pick(0, 3)) + "$" +
                       std::to_string(pick(0, 5)) + "," + id() + ")";
                break;
            case 3:
                line = "givestampitem" + id() + "," + std::to_string(pick(0, 3)) + ",seal";
                break;
            case 4:
                line = "giveitemex" + id() + "," + std::to_string(pick(0, 6)) + ",\"full\"";
                break;
            case 5:
                line = pick(0, 1) ? "killitemall" + id() : "killdrugdish";
                break;
            case 6:
                line = "setdur" + id() + "," + std::to_string(pick(-10, 10));
                break;
            case 7:
                line =
                    "killitem" + id() + "," + std::to_string(pick(1, 12)) + "," + std::to_string(pick(0, 12));
                break;
            default:
                line = (pick(0, 1) ? "addgold" : "addgoldlevel") + std::to_string(pick(-3000, 3000));
                break;
        }
        SCOPED_TRACE(line);
        clearSent();
        const int64_t goldBefore = talker->data[CHAR_GOLD];
        run(line);
        // Gold: only as the notices say.
        EXPECT_EQ(talker->data[CHAR_GOLD] - goldBefore, ledgertest::goldTold(notices()));
        EXPECT_GE(talker->data[CHAR_GOLD], 0);
        EXPECT_LE(talker->data[CHAR_GOLD], ceiling);
        // Items: every live one in exactly one slot of the talker, the only place this fixture has.
        ASSERT_EQ(ledgertest::itemFaults(), "");
        ASSERT_EQ(ITEM_getUsedCount(), static_cast<int>(filled().size()));
    }
}

}  // namespace
