// The item-giving commands of event scripts: stacks only for judged items, the notices and their
// override, random lists, gifts only with room, stacks filled first, timed and stamped items, and every
// error line with what the bag holds after it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/queued_random.h"
#include "test_npc_event_items_fixture.h"

namespace {

using namespace eventtest;

class GiveItems : public ItemCmdFixture {};

TEST_F(GiveItems, JudgedItemsComeAsStacksOthersOneByOne) {
    struct Case {
        const char* line;
        std::vector<int> stacks;  // the pieces of each new item, from slot 8 on
        int leak;
        std::vector<std::string> notices;
    } cases[] = {
        {"giveitem101,3", {3}, 1, {"获得了 t101 。"}},
        {"giveitem102,3", {1, 1, 1}, 0, {"获得了 f102 。", "获得了 f102 。", "获得了 f102 。"}},
        {"giveleak0item101,3", {1, 1, 1}, 0, {"获得了 f101 。", "获得了 f101 。", "获得了 f101 。"}},
        {"giveleak1item102,3", {3}, 1, {"获得了 t102 。"}},
        {"giveitem103,2", {1, 1}, 1, {"获得了 t103 。", "获得了 t103 。"}},
        {"giveitem101,25", {10, 10, 5}, 1, {"获得了 t101 。", "获得了 t101 。", "获得了 t101 。"}},
        {"giveitem101", {1}, 1, {"获得了 t101 。"}},
        {"giveitem101,0", {}, 1, {}},
        {"giveitem101,-2", {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), 1) << printed;
        std::vector<int> stacks;
        for (int s : filled()) {
            EXPECT_GE(s, CHAR_ITEMSLOT_BAG);
            stacks.push_back(remainAt(s));
            EXPECT_EQ(ITEM_getInt(at(s), ITEMSET_LEAKLEVEL), c.leak);
            EXPECT_EQ(ITEM_getCharPointer(at(s)), talker);
            EXPECT_EQ(ITEM_itemArray[at(s)].part.worldObjIndex, -1);
        }
        EXPECT_EQ(stacks, c.stacks);
        EXPECT_EQ(notices(), c.notices);
        EXPECT_EQ(named(1, "rU").empty(), c.stacks.empty()) << "each new slot is sent";
        EXPECT_FALSE(named(1, "aPc").empty()) << "the status follows the gift";
        for (int s : filled()) {
            const int item = at(s);
            CHAR_unsetItem(__FILE__, __LINE__, talker, s);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
        clearSent();
    }
}

TEST_F(GiveItems, TheOverrideTextFormatsTheName) {
    msgText(5, "you got %s!");
    msgText(6, "%d%n%s");  // conversions that do not fit a name stay text
    EXPECT_EQ(run("giveitem103,2,(5)giveitem101,1,(6)"), 1) << printed;
    EXPECT_EQ(notices(), (std::vector<std::string>{"you got t103!", "you got t103!", "%d%nt101"}));
}

TEST_F(GiveItems, RandomListsDrawOneEntry) {
    struct Case {
        const char* line;
        int total;  // the weights drawn from
        int draw;
        int id;
        std::vector<int> stacks;
    } cases[] = {
        {"giveitem(101%3$2,103%1)", 4, 3, kPotion, {2}},    // the running total 3 still names the first
        {"giveitem(101%3$2,103%1)", 4, 4, kSword, {1}},     //
        {"giveitem(101%3$2,103%1),4", 4, 1, kPotion, {4}},  // ",4" is the count of every entry
        {"giveitem(101%3$2,103%1),4", 4, 4, kSword, {1, 1, 1, 1}},
        {"giveitem(101,103)", 2, 2, kSword, {1}},  // weight 1 each
        {"giveitem(101%0,103)", 1, 1, kSword, {1}},
        {"givestackitem(101$3)", 1, 1, kPotion, {3}},
        {"givetimeitem(101$3)", 1, 1, kPotion, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QueuedRandom random;
        random.push(c.draw);
        random.setFallback(1);  // the judged roll of each new item
        EXPECT_EQ(run(c.line), 1) << printed;
        ASSERT_FALSE(random.asked().empty());
        // A single weight leaves nothing to draw.
        if (c.total > 1) {
            EXPECT_EQ(random.asked().front(), std::make_pair(1, c.total));
        }
        std::vector<int> stacks;
        for (int s : filled()) {
            EXPECT_EQ(idAt(s), c.id);
            stacks.push_back(remainAt(s));
        }
        EXPECT_EQ(stacks, c.stacks);
        for (int s : filled()) {
            const int item = at(s);
            CHAR_unsetItem(__FILE__, __LINE__, talker, s);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
    }
}

TEST_F(GiveItems, PickFromListMovesPastTheListAndItsCount) {
    QueuedRandom random;
    random.push(2);
    char line[] = "5%1$7,6%1),9,(3)";
    char* cursor = line;
    int id = 0, count = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_EventPickFromList(&cursor, &id, &count, 1098), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(id, 6);
    EXPECT_EQ(count, 9);
    EXPECT_STREQ(cursor, ",(3)");
}

TEST_F(GiveItems, ListsOfMoreThan256EntriesAreRefused) {
    auto list = [](int n) {
        std::string s = "giveitem(";
        for (int i = 0; i < n; ++i) s += (i ? ",7" : "7");
        return s + ")";
    };
    QueuedRandom random;
    random.setFallback(1);
    ASSERT_LT(list(256).size(), static_cast<size_t>(EVENT_LINE_SIZE));
    EXPECT_EQ(run(list(256)), 1) << printed;
    EXPECT_EQ(filled().size(), 1u);
    EXPECT_EQ(run(list(257)), 0);
    EXPECT_TRUE(printedError(1098)) << printed;
    EXPECT_EQ(filled().size(), 1u);
}

TEST_F(GiveItems, BadArgumentsPrintTheCommandsMessageAndGiveNothing) {
    struct Case {
        const char* line;
        int message;
        int result;
    } cases[] = {
        {"giveitem", 1098, 0},
        {"giveitemx", 1098, 0},
        {"giveitem101,", 1098, 0},
        {"giveitem101,(5)", 1098, 0},  // a comma after the id must be followed by the count
        {"giveitem101,2,3", 1098, 0},
        {"giveitem101,2,(x)", 1098, 0},
        {"giveitem101,2,(5", 1098, 0},
        {"giveleak0item101,", 1098, 0},
        {"giveleak1item,1", 1098, 0},
        {"giveitem199", 1114, 0},
        {"giveitem(101%x)", 1098, 0},
        {"giveitem(101", 1098, 0},
        {"giveitem(101%-1,103)", 1098, 0},
        {"giveitem(101$)", 1098, 0},
        {"giveitem(101),x", 1125, 0},
        {"giveitem(101%0)", 1125, 0},  // nothing can be drawn
        {"giveitem(199)", 1114, 0},
        {"givestackitem", 1122, 0},
        {"givestackitem101,x", 1122, 0},
        {"givestackitem(101,)", 1122, 0},
        {"givestackitem199", 1114, 0},
        {"givestackitem106", 1114, 0},  // stack size -1
        {"givestackitem105", 1121, 0},  // stack size 1
        {"givetimeitem", 1207, 0},
        {"givetimeitem101,(5)", 1207, 0},
        {"givetimeitem101,1,(5)", 1207, 0},  // the notice text only after the minutes
        {"givetimeitem101,1,2,3", 1207, 0},
        {"givetimeitem(101", 1207, 0},
        {"givetimeitem199", 1114, 0},
        {"giveitemex101", 1160, 0},
        {"giveitemex101,2", 1160, 0},
        {"giveitemex,2,x", 1160, 0},
        {"givestampitem", 1186, 1},
        {"givestampitem103,x", 1186, 1},
        {"givestampitem103,1,5abc", 1186, 1},  // the text may not begin with a number
        {"givestampitem103x", 1186, 1},
        {"givestampitem199", 1186, 1},
    };
    const int used = ITEM_getUsedCount();
    for (const Case& c : cases) {
        QueuedRandom random;
        random.setFallback(1);
        EXPECT_EQ(run(c.line), c.result) << c.line;
        EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
        EXPECT_TRUE(filled().empty()) << c.line;
        EXPECT_EQ(ITEM_getUsedCount(), used) << c.line << ": nothing made stays behind";
    }
}

TEST_F(GiveItems, AFullBagStopsTheBlockButNotAStampedGift) {
    fillBag(CHAR_ITEMSLOT_BAG + 1);
    const int used = ITEM_getUsedCount();
    // One slot free: the first unjudged item goes in, the second finds no room and the block stops.
    open("giveleak0item101,3\nlocalflag1=1\n");
    EXPECT_EQ(runBlock(), 0);
    EXPECT_TRUE(printedError(1098)) << printed;
    EXPECT_EQ(idAt(CHAR_ITEMSLOT_BAG), kPotion);
    EXPECT_EQ(notices(), std::vector<std::string>{"获得了 f101 。"});
    EXPECT_EQ(NPC_getLocalFlag(talker, 1), 0);
    EXPECT_EQ(ITEM_getUsedCount(), used + 1);
    for (const char* line : {"giveitem103", "givetimeitem103", "givestackitem101,11"}) {
        EXPECT_EQ(run(line), 0) << line;
        EXPECT_TRUE(printedError(std::strcmp(line, "givetimeitem103") == 0 ? 1207 : 1098)) << line << printed;
    }
    // The unjudged potion takes no pieces, and no slot is free for new ones.
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG), 1);
    // A stamped gift reports the full bag and the block goes on.
    open("givestampitem103\nlocalflag2=1\n");
    EXPECT_EQ(runBlock(), 1);
    EXPECT_TRUE(printedError(1186)) << printed;
    EXPECT_NE(NPC_getLocalFlag(talker, 2), 0);
    EXPECT_EQ(ITEM_getUsedCount(), used + 1);
}

TEST_F(GiveItems, GiveItemExNeedsTheFreeSlots) {
    fillBag(CHAR_ITEMSLOT_BAG + 1);
    // Two wanted, one free: the final window, and the block goes on.
    open("giveitemex103,2,\"noroom\"\nlocalflag1=1\n");
    EXPECT_EQ(runBlock(), 1) << printed;
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_EQ(windows()[0].text, "noroom");
    EXPECT_EQ(windows()[0].buttons, 1);
    EXPECT_NE(NPC_getLocalFlag(talker, 1), 0);
    EXPECT_EQ(at(CHAR_ITEMSLOT_BAG), -1);
    // One wanted: the gift runs on the id and the count; the window text may hold commas.
    clearSent();
    EXPECT_EQ(run("giveitemex103,1,\"no, room\""), 1) << printed;
    EXPECT_EQ(idAt(CHAR_ITEMSLOT_BAG), kSword);
    EXPECT_TRUE(windows().empty());
    // The line is decided whatever the gift answered.
    const int sword = at(CHAR_ITEMSLOT_BAG);
    CHAR_unsetItem(__FILE__, __LINE__, talker, CHAR_ITEMSLOT_BAG);
    ITEM_deleteItem(sword, __FILE__, __LINE__);
    EXPECT_EQ(run("giveitemex199,1,\"x\""), 1);
    EXPECT_TRUE(printedError(1114)) << printed;
}

TEST_F(GiveItems, GiveStackItemFillsStacksFirst) {
    hold(CHAR_ITEMSLOT_BAG, kDish, 2, 0);         // unjudged: never filled
    hold(CHAR_ITEMSLOT_BAG + 1, kPotion, 8, 1);   // judged stack of 8 of 10
    hold(CHAR_ITEMSLOT_BAG + 3, kPotion, 10, 1);  // full
    EXPECT_EQ(run("givestackitem101,7"), 1) << printed;
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG + 1), 10);
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG + 3), 10);
    EXPECT_EQ(idAt(CHAR_ITEMSLOT_BAG + 2), kPotion);
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG + 2), 5);
    EXPECT_EQ(notices(), std::vector<std::string>{"获得了 t101 。"});
    clearSent();
    // The unjudged dish stays as it is; the new one is judged.
    EXPECT_EQ(run("givestackitem102,3"), 1);
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG), 2);
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG + 4), 3);
    EXPECT_EQ(ITEM_getInt(at(CHAR_ITEMSLOT_BAG + 4), ITEMSET_LEAKLEVEL), 1);
    EXPECT_EQ(notices(), std::vector<std::string>{"获得了 t102 。"});
    clearSent();
    // Filling a stack that has room, with the notice override; no count takes nothing away.
    EXPECT_EQ(run("givestackitem102,2,(5)givestackitem102,0givestackitem102,-3"), 1);
    EXPECT_EQ(remainAt(CHAR_ITEMSLOT_BAG + 4), 5);
    EXPECT_EQ(notices().size(), 1u);
}

TEST_F(GiveItems, GiveTimeItemEndsMinutesFromNow) {
    NowTime.sec = 5000;
    msgText(5, "timed %s");
    EXPECT_EQ(run("givetimeitem101,2givetimeitem103,2,3givetimeitem102,1,1,(5)"), 1) << printed;
    const std::vector<int> slots = filled();
    ASSERT_EQ(slots.size(), 4u);
    const int ends[] = {5000, 5180, 5180, 5060};
    const int stacks[] = {2, 1, 1, 1};
    for (size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(ITEM_getInt(at(slots[i]), ITEMSET_TIMELIMIT), 1);
        EXPECT_EQ(ITEM_getInt(at(slots[i]), ITEMSET_ENDTIME), ends[i]);
        EXPECT_EQ(ITEM_getInt(at(slots[i]), ITEMSET_LEAKLEVEL), 1);
        EXPECT_EQ(remainAt(slots[i]), stacks[i]);
    }
    EXPECT_EQ(notices(),
              (std::vector<std::string>{"获得了 t101 。", "获得了 t103 。", "获得了 t103 。", "timed t102"}));
    // Minutes far in the future end at the last second the field holds.
    EXPECT_EQ(run("givetimeitem103,1,2147483647"), 1);
    EXPECT_EQ(ITEM_getInt(at(filled().back()), ITEMSET_ENDTIME), INT32_MAX);
}

TEST_F(GiveItems, GiveStampItemStampsWithTheAccount) {
    std::snprintf(CHAR_getChar(talker, CHAR_CDKEY), 32, "acct1");
    EXPECT_EQ(run("givestampitem103,2,fromtheelder"), 1) << printed;
    ASSERT_EQ(filled().size(), 2u);
    for (int s : filled()) {
        const int item = at(s);
        EXPECT_STREQ(ITEM_getMemo(item), "fromtheelder");
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_INCUSE_BIT, ITEM_OTHERFLG_INCUSE_BIT);
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_HANKO_BIT, 0);
        EXPECT_STREQ(ITEM_getChar(item, ITEMSET_RENAMECDKEY), "acct1");
    }
    EXPECT_TRUE(notices().empty());
    // Without a text the memo is empty; a long text is cut to the field.
    EXPECT_EQ(run("givestampitem103"), 1);
    EXPECT_STREQ(ITEM_getMemo(at(filled().back())), "");
    EXPECT_EQ(run("givestampitem103,1," + std::string(40, 'a')), 1);
    EXPECT_EQ(std::string(ITEM_getMemo(at(filled().back()))), std::string(31, 'a'));
    // Stacks and items that carry a stamp already are not stamped; nothing made stays behind.
    ItemSet& set = ITEM_itemSetArray[ITEM_getItemSetIndex(kStamped)];
    set.part.data[ITEMSET_OTHERFLG] = ITEM_OTHERFLG_INCUSE_BIT;
    std::snprintf(set.part.str[ITEMSET_MEMO], ITEM_STRLEN, "someone");
    const int used = ITEM_getUsedCount();
    for (const char* line : {"givestampitem101", "givestampitem107"}) {
        QueuedRandom random;
        random.setFallback(1);
        EXPECT_EQ(run(line), 1) << line;
        EXPECT_TRUE(printedError(1186)) << line << printed;
        EXPECT_EQ(ITEM_getUsedCount(), used) << line;
    }
    EXPECT_EQ(filled().size(), 4u);
}

}  // namespace
