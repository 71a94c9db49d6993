// The item commands of game masters on a fixture world, typed as the chat hands them to the command
// dispatcher: items made into the bag and refused when it is full, deleted, listed, adjusted, and moved
// with gold between the bag and the bank; an unlisted account typing them gets nothing and changes
// nothing, and bad argument texts are answered without a crash.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_pool.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "item/item_services.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_chat_gm_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;

// Replies are collected by connection number, so the two characters need different ones to keep
// their replies apart.
constexpr int kGmFd = 1, kPlayerFd = 2;
constexpr int kSword = 2;   // a weapon of the sample items
constexpr int kArmour = 3;  // a body armour of the sample items
// An item id with no row in the sample table, so that making it fails. It stands in the recipe
// test as a material that cannot be made.
constexpr int kNoTemplate = 99999;
// First bag position. The command texts write it as the literal 8: positions 0 to 7 are the
// equipment and the bag begins right after them, so `delitem 8` acts on at(kBag).
constexpr int kBag = CHAR_ITEMSLOT_BAG;

// World with two characters of the same level, where the debugger list alone tells the game master
// from the other. A test puts items in place with give(), sends a command line through type() and
// compares the returned chat lines with those built by msg() or line(), then looks at the
// positions, the item records and the item log. Item templates, recipes, log paths and the
// debugger list are global, so SetUp fills them and TearDown empties them for the next test.
class ChatItem : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load(nullptr);
        FUNCTION_initTable();
        maptest::captured(
            [] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        // A fixed seed makes the rolls of item making repeat from run to run.
        UTIL_seedThreadRandom(11);
        // The path must stand in the table before LOG_openAll() opens the logs; logCount() later
        // reads this same file.
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      tmp.file("item.log").c_str());
        maptest::captured([] { LOG_openAll(); });
        // A fatal assertion inside the helper would return from the helper alone; the wrapper
        // makes it end SetUp as well. The list names the account of Keeper and leaves out Walker.
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Keeper\n"));
        // The gold caps are set in units of 10000: 1 lets a character carry 10000 and 100 lets the
        // bank hold 1000000, the ends that the exchangegold cases run into.
        GameRules.maxgoldhave = 1;
        GameRules.maxpoolgoldhave = 100;
        GameRules.bankpage = 1;
        gm = hero(kGmFd, "Keeper");
        gm->data[CHAR_DEBUGGER] = 1;
        other = hero(kPlayerFd, "Walker");
        other->data[CHAR_DEBUGGER] = 1;  // the level alone makes no game master
        clearSent();
    }
    // The logs are closed before their paths are blanked, and the tables that SetUp loaded are
    // freed before the base fixture takes down the world they were used in.
    void TearDown() override {
        chattest::clearGameMasters(tmp);
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        ITEM_freeRecipeTables();
        ITEM_endItemSets();
        ItemFixture::TearDown();
    }
    // Makes a player with nothing on the body, in the bag or in the bank, where -1 marks an empty
    // place. With an item limit of 28 and the bag starting at 8 there are 20 bag positions, 8 to
    // 27; the bank has places 0 to 19.
    Chara* hero(int fd, const char* name) {
        Chara* p = bagPlayer(fd, name, 20 + fd, 20);
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) p->data[CHAR_ITEMINDEX + s] = -1;
        p->data[CHAR_ITEMLIMIT] = 28;
        p->data[CHAR_MAXPOOLITEMHAVELIMIT] = 20;
        for (int& place : CHAR_getPlayerExt(p)->poolItems) place = -1;
        return p;
    }

    // Types a command line as the chat hands it on; the chat lines the typist got.
    std::vector<Zdr> type(const char* line, Chara* who = nullptr) {
        who = who ? who : gm;
        // Clearing first means the returned lines belong to this command alone. What was sent
        // stays recorded afterwards, so a test can still look at messages() for the same command.
        clearSent();
        maptest::captured([&] { CHATMAGIC_dispatch(who, line, 1); });
        return zdr(who->data[CHAR_FD]);
    }
    // Builds the expected reply from the same message catalogue the commands use, so a test fixes
    // the message number, its arguments and its colour but not the wording. The arguments go on to
    // a formatting call, so strings are passed as char pointers, not as std::string.
    template <typename... A>
    static Zdr msg(int id, int color, A... args) {
        char text[256];
        TRANSLATE_format(text, sizeof text, id, args...);
        return line(text, color);
    }

    // Item index held at a position, equipment and bag counted in one row; -1 when the position is
    // empty.
    int at(int position, Chara* who = nullptr) { return (who ? who : gm)->data[CHAR_ITEMINDEX + position]; }
    // Makes an item and puts it at a position without going through a command. The result is the
    // index in the item array, not the template id. The check on the index is an EXPECT because a
    // gtest ASSERT cannot be used in a function that returns a value.
    int give(int position, int itemId, Chara* who = nullptr) {
        who = who ? who : gm;
        int index = -1;
        maptest::captured([&] { index = ITEM_makeItem(itemId); });
        EXPECT_GT(index, 0);
        CHAR_setItemIndex(__FILE__, __LINE__, who, position, index);
        return index;
    }
    // Fills the bag from its start and leaves the last places free. With 28 usable positions and
    // free = 2 it fills 8 to 25, so the next items made have to land on 26 and 27.
    void fillBagBut(int free) {
        const int end = CHAR_usableItemSlots(gm);
        for (int s = kBag; s < end - free; ++s) give(s, kArmour);
    }
    int itemCount() const override { return 400; }
    // Counts how often a text occurs in the item log so far. The flush comes first so that lines
    // still held in memory are in the file when it is read. The log grows through a test, so cases
    // in a loop compare the count before and after.
    int logCount(const std::string& word) {
        LOG_flushAll();
        std::ifstream in(tmp.file("item.log"));
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        int n = 0;
        for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) ++n;
        return n;
    }
    std::string firstName(int index) { return ITEM_getFirstName(index); }

    // The listed game master, and the typist whenever a helper is given no character.
    Chara* gm = nullptr;
    Chara* other = nullptr;
};

// ---- making items --------------------------------------------------------------------------------

TEST_F(ChatItem, AddItemMakesTheCountOfJudgedItemsAndEndsAtAFullBagOrAFailedMake) {
    // freeSlots is the room left in the bag; made is the expected number of items, and with it of
    // replies, log lines and slot updates. A lone number is the item id with a count of 1, and the
    // counts 0 and -5 also make one item. Five asked for with two places free gives two, and
    // neither the cut count nor a failed make adds a reply.
    const struct {
        const char* line;
        int freeSlots;
        int made;
    } cases[] = {
        {"additem 3 2", 20, 3}, {"additem 2", 20, 1},       {"additem 0 2", 20, 1}, {"additem -5 2", 20, 1},
        {"additem 5 2", 2, 2},  {"additem 3 99999", 20, 0}, {"additem", 20, 0},     {"additem 2 2", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Empties the positions without freeing the items of the case before, so each case begins
        // with an empty bag while the older items stay in the item array.
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) gm->data[CHAR_ITEMINDEX + s] = -1;
        fillBagBut(c.freeSlots);
        const int logged = logCount("AddItem"), loggedSword = logCount("\t2:");
        const auto replies = type(c.line);
        // Fatal, because the loop below indexes replies by k.
        ASSERT_EQ(replies.size(), static_cast<size_t>(c.made));
        EXPECT_EQ(logCount("AddItem") - logged, c.made);
        EXPECT_EQ(logCount("\t2:") - loggedSword, c.made);                  // each line names the template
        EXPECT_EQ(named(kGmFd, "rU").size(), static_cast<size_t>(c.made));  // each new item's slot is shown
        // First free position: with 28 usable positions and 2 free this is 26.
        const int first = CHAR_usableItemSlots(gm) - c.freeSlots;
        for (int k = 0; k < c.made; ++k) {
            const int index = at(first + k);
            ASSERT_TRUE(ITEM_CHECKINDEX(__FILE__, __LINE__, index));
            EXPECT_EQ(ITEM_getInt(index, ITEMSET_ID), kSword);
            EXPECT_EQ(ITEM_getInt(index, ITEMSET_LEAKLEVEL), 1);
            EXPECT_EQ(ITEM_getCharPointer(index), gm);
            EXPECT_EQ(ITEM_itemArray[index].part.worldObjIndex, -1);
            EXPECT_EQ(replies[static_cast<size_t>(k)], msg(587, 0, firstName(index).c_str()));
        }
        // The place after the last item made must still be empty. The check is left out when the
        // bag came out full: with 2 free and 2 made, first + made is 28, one past the bag.
        if (c.freeSlots > c.made) {
            EXPECT_EQ(at(first + c.made), -1);
        }
    }
}

TEST_F(ChatItem, AddItemMaxGivesFullStacksAndKeepsTheRolledJudgement) {
    // Takes the first template in use that can stack, so the test does not depend on a certain id
    // in the sample table. The loop ends as soon as stackId is set.
    int stackId = -1;
    for (int r = 0; r < ITEM_itemSetNum && stackId < 0; ++r)
        if (ITEM_itemSetArray[r].used && ITEM_itemSetArray[r].part.data[ITEMSET_MAXREMAIN] > 1)
            stackId = ITEM_itemSetArray[r].part.data[ITEMSET_ID];
    ASSERT_GE(stackId, 0);
    const std::string cmd = "additemmax 2 " + std::to_string(stackId);
    EXPECT_EQ(type(cmd.c_str()).size(), 2u);
    // Two items were asked for, so the first two bag positions hold one full stack each.
    for (int s : {kBag, kBag + 1}) {
        const int index = at(s);
        ASSERT_TRUE(ITEM_CHECKINDEX(__FILE__, __LINE__, index));
        EXPECT_EQ(ITEM_getInt(index, ITEMSET_REMAIN), ITEM_getInt(index, ITEMSET_MAXREMAIN));
    }
    // The judged mark is the making's roll: a template that is never judged at making stays unjudged.
    for (int r = 0; r < ITEM_itemSetNum; ++r) ITEM_itemSetArray[r].part.data[ITEMSET_LEAKEDPROB] = 0;
    // A lone number is the item id here too, and the item lands on the third bag position because
    // the two stacks hold the first two.
    type("additemmax 2");
    EXPECT_EQ(ITEM_getInt(at(kBag + 2), ITEMSET_LEAKLEVEL), 0);
}

TEST_F(ChatItem, AddAutoItemBuildsTheValuesOfTheRowGrownToTheLevel) {
    const std::string path = tmp.file("itemauto.txt");
    // name, key, five multipliers, five base values, unused, type, image, hands
    testenv::writeFile(path,
                       "blade\t7\t100\t100\t100\t100\t100\t1000\t500\t200\t100\t3000\t0\t0\t24100\t1\n"
                       "shield\t9\t50\t50\t50\t50\t50\t1000\t1000\t1000\t1000\t1000\t0\t8\t24200\t0\n");
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    maptest::captured([&] { ASSERT_EQ(ITEM_readItemAutoStream(f, "itemauto.txt"), 1); });
    std::fclose(f);

    {
        // Level 100: each value is base x multiplier, drawn within 10 % either side; the upper end is
        // one higher where 1.1 x v lies just above a whole number in double precision.
        QueuedRandom rolls;
        // The queued numbers are handed out in the order the rolls are made, so each can be found
        // again in the field it was drawn for: 900 becomes the attack, 450 the defence and so on.
        rolls.push(900).push(450).push(180).push(90).push(2700);
        EXPECT_EQ(type("addautoitem 7 100"), std::vector<Zdr>({msg(587, 0, "blade")}));
        // The range of each roll in turn. For the base 1000 it is 900 to 1100, since 1.1 x 1000 is
        // exact; 1.1 x 200 comes out a trace above 220, so that range ends at 221, and 3000 ends
        // at 3301 in the same way.
        EXPECT_EQ(rolls.asked(), (std::vector<std::pair<int, int>>{
                                     {900, 1100}, {450, 550}, {180, 221}, {90, 111}, {2700, 3301}}));
    }
    const int blade = at(kBag);
    ASSERT_TRUE(ITEM_CHECKINDEX(__FILE__, __LINE__, blade));
    // The first five fields hold the rolled values. Type, image and hands are taken from the last
    // three columns of the row, while the item's id is 99 and not the row's key 7.
    const struct {
        int field;
        int value;
    } fields[] = {{ITEMSET_MODIFYATTACK, 900}, {ITEMSET_MODIFYDEFENCE, 450},     {ITEMSET_MODIFYAGILITY, 180},
                  {ITEMSET_MODIFYMAGIC, 90},   {ITEMSET_MAXDURABILITY, 2700},    {ITEMSET_ID, 99},
                  {ITEMSET_TYPE, 0},           {ITEMSET_BASEIMAGENUMBER, 24100}, {ITEMSET_ABLEUSEFIELD, 1},
                  {ITEMSET_VAR1, 100},         {ITEMSET_EQUIPBOTHHAND, 1},       {ITEMSET_ABLEUSEBATTLE, 10}};
    for (const auto& fv : fields) EXPECT_EQ(ITEM_getInt(blade, fv.field), fv.value) << fv.field;
    EXPECT_STREQ(ITEM_getTrueName(blade), "blade");
    EXPECT_EQ(ITEM_getCharPointer(blade), gm);
    EXPECT_EQ(logCount("AddAutoItem"), 1);

    {
        // Level 1 is about a tenth: 100 + 9 for a base value of 1000, at half the multiplier.
        QueuedRandom rolls;
        // Here the range asked for matters and not the number drawn, so one fallback answer serves
        // the rolls.
        rolls.setFallback(0);
        EXPECT_EQ(type("addautoitem 9 1").size(), 1u);
        ASSERT_FALSE(rolls.asked().empty());
        // 109 at a multiplier of 50 is about 54, and ten percent either side of that spans 49 to
        // 60.
        EXPECT_EQ(rolls.asked()[0], (std::pair<int, int>{49, 60}));
    }
    // The battle-use value goes with the type: 6 for the shield of type 8, against 10 for the
    // blade of type 0.
    EXPECT_EQ(ITEM_getInt(at(kBag + 1), ITEMSET_ABLEUSEBATTLE), 6);
    EXPECT_EQ(ITEM_getInt(at(kBag + 1), ITEMSET_TYPE), 8);

    // No level, an unknown row, a full bag: nothing made and nothing said.
    for (const char* cmd :
         {"addautoitem 7", "addautoitem 8 10", "addautoitem -1 10", "addautoitem 99999999999 5"}) {
        SCOPED_TRACE(cmd);
        EXPECT_TRUE(type(cmd).empty());
        EXPECT_EQ(at(kBag + 2), -1);
    }
    // Row 7 and level 10 are valid, so the full bag is what stops this one.
    fillBagBut(0);
    EXPECT_TRUE(type("addautoitem 7 10").empty());
}

TEST_F(ChatItem, AddRandItemFillsTheBagWithTrueNamedItems) {
    // The command takes no count; it goes on until the bag is full, so three free places mean
    // three items.
    fillBagBut(3);
    const auto replies = type("addranditem");
    ASSERT_EQ(replies.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const int index = at(CHAR_usableItemSlots(gm) - 3 + k);
        ASSERT_TRUE(ITEM_CHECKINDEX(__FILE__, __LINE__, index));
        // The reply carries the true name, where additem answers with the first name.
        EXPECT_EQ(replies[static_cast<size_t>(k)], msg(587, 0, ITEM_getTrueName(index)));
        EXPECT_EQ(ITEM_getCharPointer(index), gm);
    }
    // These items are logged under the same word as those of additem.
    EXPECT_EQ(logCount("AddItem"), 3);
    EXPECT_TRUE(type("addranditem").empty());
}

TEST_F(ChatItem, AddRecipeItemMakesTheMaterialsAsTheRecipeNeedsThem) {
    // name, id, item, skill, exp, materials A-E, counts A-E
    chattest::readRecipes(tmp, "stew\t5\t1\t\t0\t2\t\t3\t\t\t4\t9\t2\t1\t1\n");
    // A script may name a material that has no template; the reader itself refuses such rows.
    ITEM_setRecipeInt(ITEM_getRecipeRow(5), ITEM_RECIPE_B, kNoTemplate);

    // A number above the known ids, a negative one, an id without a recipe and one too large for
    // an int get the same reply.
    for (const char* bad :
         {"addrecipeitem 99999", "addrecipeitem -1", "addrecipeitem 4", "addrecipeitem 9999999999"})
        EXPECT_EQ(type(bad), std::vector<Zdr>({line("invalid recipe id", 4)})) << bad;
    EXPECT_EQ(at(kBag), -1);

    const auto replies = type("addrecipeitem 5");
    ASSERT_EQ(replies.size(), 2u);  // the material without a template is passed over
    // Material A is template 2 with a count of 4 and C is template 3 with a count of 2; the counts
    // become the remaining uses of one item each, not a number of items. B is skipped together
    // with its count of 9 and leaves no gap, so C lands right after A.
    const struct {
        int position;
        int id;
        int remain;
    } made[] = {{kBag, kSword, 4}, {kBag + 1, kArmour, 2}};
    for (size_t k = 0; k < 2; ++k) {
        const int index = at(made[k].position);
        ASSERT_TRUE(ITEM_CHECKINDEX(__FILE__, __LINE__, index));
        EXPECT_EQ(ITEM_getInt(index, ITEMSET_ID), made[k].id);
        EXPECT_EQ(ITEM_getInt(index, ITEMSET_REMAIN), made[k].remain);
        EXPECT_EQ(ITEM_getInt(index, ITEMSET_LEAKLEVEL), 1);
        EXPECT_EQ(replies[k], msg(587, 0, ITEM_getTrueName(index)));
    }
    // Unlike additem and addranditem, this command leaves no AddItem line in the log.
    EXPECT_EQ(logCount("AddItem"), 0);
}

// ---- deleting and listing --------------------------------------------------------------------------

TEST_F(ChatItem, DelItemTakesBagItemsAndNeverTheEquipment) {
    // Stands on the body through the whole test, to show at the end that `delitem all` passes over
    // the equipment.
    const int sword = give(CHAR_ITEMSLOT_RIGHTHAND, kSword);
    const int a = give(kBag, kArmour);
    const int b = give(kBag + 5, kSword);
    // Position 7 is the last of the equipment, 28 is one past the bag, and a missing number is
    // refused in the same way. An empty bag position such as 9 is no error and gets no answer.
    EXPECT_EQ(type("delitem 7"), std::vector<Zdr>({msg(590, 0)}));
    EXPECT_EQ(type("delitem 28"), std::vector<Zdr>({msg(590, 0)}));
    EXPECT_EQ(type("delitem"), std::vector<Zdr>({msg(590, 0)}));
    EXPECT_TRUE(type("delitem 9").empty());

    // The name is copied before the command runs, because the item record is freed by it.
    const std::string nameA = ITEM_getNamePtrByJudge(a);
    EXPECT_EQ(type("delitem 8"), std::vector<Zdr>({msg(589, 0, nameA.c_str())}));
    EXPECT_EQ(at(kBag), -1);
    EXPECT_FALSE(ITEM_itemArray[a].used);

    const int c = give(kBag + 10, kArmour);
    const std::string nameB = ITEM_getNamePtrByJudge(b), nameC = ITEM_getNamePtrByJudge(c);
    // The replies follow the positions: b at 13 comes before c at 18.
    EXPECT_EQ(type("delitem all"),
              std::vector<Zdr>({msg(589, 0, nameB.c_str()), msg(589, 0, nameC.c_str())}));
    EXPECT_EQ(at(kBag + 5), -1);
    EXPECT_EQ(at(kBag + 10), -1);
    EXPECT_EQ(at(CHAR_ITEMSLOT_RIGHTHAND), sword);
    EXPECT_TRUE(ITEM_itemArray[sword].used);
    // One line for each item deleted, a, b and c; the refused commands logged nothing.
    EXPECT_EQ(logCount("DelItem"), 3);
}

TEST_F(ChatItem, ItemInfoListsEveryPositionFourToALine) {
    const int sword = give(CHAR_ITEMSLOT_RIGHTHAND, kSword);
    const int armour = give(kBag + 1, kArmour);
    // The list is shown only for the bare word; with an argument nothing comes back.
    EXPECT_TRUE(type("iteminfo x").empty());
    const auto replies = type("iteminfo");
    // One heading and 28 / 4 = 7 lines. Reply k covers the positions from 4 x (k - 1), so the bag
    // item at 9 is found in reply 3.
    ASSERT_EQ(replies.size(), 8u);
    EXPECT_EQ(replies[0], msg(588, 0));
    const std::string s = ITEM_getNamePtrByJudge(sword), a = ITEM_getNamePtrByJudge(armour);
    EXPECT_EQ(replies[1], line("0: 1: 2: 3:" + s));
    EXPECT_EQ(replies[3], line("8: 9:" + a + " 10: 11:"));
    EXPECT_EQ(replies[7], line("24: 25: 26: 27:"));

    // A count that is no multiple of four shows empty names past the end.
    gm->data[CHAR_ITEMLIMIT] = 10;
    const auto ten = type("iteminfo");
    // A limit of 10 needs three lines after the heading, and the last is still written with all
    // four numbers, up to 11.
    ASSERT_EQ(ten.size(), 4u);
    EXPECT_EQ(ten[3], line("8: 9:" + a + " 10: 11:"));
}

TEST_F(ChatItem, PoolItemInfoListsTheBankPlacesUpToFourToALine) {
    int armour = 0;
    maptest::captured([&] { armour = ITEM_makeItem(kArmour); });
    // The item goes into the bank directly, without a command; -1 is the result for a place that
    // held nothing.
    ASSERT_EQ(CHAR_setPoolItemIndex(__LINE__, gm, 0, armour), -1);
    const std::string a = ITEM_getNamePtrByJudge(armour);
    gm->data[CHAR_MAXPOOLITEMHAVELIMIT] = 4;
    EXPECT_EQ(type("pooliteminfo"), std::vector<Zdr>({msg(602, 0), line("0:" + a + " 1: 2: 3: ")}));
    // Six places give a full line and a short one that stops at 5. The bank list is not padded to
    // four as the item list is.
    gm->data[CHAR_MAXPOOLITEMHAVELIMIT] = 6;
    EXPECT_EQ(type("pooliteminfo"),
              std::vector<Zdr>({msg(602, 0), line("0:" + a + " 1: 2: 3: "), line("4: 5: ")}));
    EXPECT_TRUE(type("pooliteminfo 1").empty());
    // With no bank places the heading still comes, alone.
    gm->data[CHAR_MAXPOOLITEMHAVELIMIT] = 0;
    EXPECT_EQ(type("pooliteminfo"), std::vector<Zdr>({msg(602, 0)}));
}

// ---- adjusting --------------------------------------------------------------------------------------

TEST_F(ChatItem, SetDurIsHeldToTheFullDurability) {
    const int index = give(kBag, kSword);
    // With a full durability of 300, asking for 5000 stores 300. There is no lower bound, so -3 is
    // stored as given. In `setdur 8` the one field is read for both arguments, so item 8 gets
    // durability 8.
    ITEM_setInt(index, ITEMSET_MAXDURABILITY, 300);
    const struct {
        const char* line;
        int stored;
    } cases[] = {{"setdur 8 5000", 300}, {"setdur 8 120", 120}, {"setdur 8 -3", -3}, {"setdur 8", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        char reply[32];
        std::snprintf(reply, sizeof reply, "dur = [%d]", c.stored);
        EXPECT_EQ(type(c.line), std::vector<Zdr>({line(reply)}));
        EXPECT_EQ(ITEM_getInt(index, ITEMSET_DURABILITY), c.stored);
    }
    // An empty position, a negative one, one far past the end and a missing one share the same
    // refusal.
    for (const char* bad : {"setdur 9 10", "setdur -1 10", "setdur 400 10", "setdur"})
        EXPECT_EQ(type(bad), std::vector<Zdr>({msg(590, 4)})) << bad;
}

TEST_F(ChatItem, SetLeakLvMarksOneItemAndSetAllLeakLvEveryItem) {
    const int a = give(CHAR_ITEMSLOT_HEAD, kArmour);
    const int b = give(kBag + 3, kSword);
    // Position 11 is kBag + 3. A successful change gives no reply, so the item itself is checked;
    // the 7 in the next command is stored as 1.
    EXPECT_TRUE(type("setleaklv 11 0").empty());
    EXPECT_EQ(ITEM_getInt(b, ITEMSET_LEAKLEVEL), 0);
    EXPECT_TRUE(type("setleaklv 11 7").empty());
    EXPECT_EQ(ITEM_getInt(b, ITEMSET_LEAKLEVEL), 1);
    EXPECT_EQ(type("setleaklv 12 1"), std::vector<Zdr>({msg(590, 4)}));
    // Both marks are put back to 0 first, so the 1 found afterwards can come only from
    // setallleaklv. One item is worn and one is in the bag, which shows that the command covers
    // both.
    ITEM_setInt(a, ITEMSET_LEAKLEVEL, 0);
    ITEM_setInt(b, ITEMSET_LEAKLEVEL, 0);
    EXPECT_TRUE(type("setallleaklv").empty());
    EXPECT_EQ(ITEM_getInt(a, ITEMSET_LEAKLEVEL), 1);
    EXPECT_EQ(ITEM_getInt(b, ITEMSET_LEAKLEVEL), 1);
}

TEST_F(ChatItem, DefaultItemClearsTheStampAndTheMemo) {
    const int a = give(kBag, kSword);
    const int b = give(kBag + 2, kArmour);
    for (int index : {a, b}) {
        // The two stamp bits and an unrelated bit 8 make 11. After the command 8 must be left,
        // which proves that the stamp bits alone are cleared.
        ITEM_setInt(index, ITEMSET_OTHERFLG, ITEM_OTHERFLG_INCUSE_BIT | ITEM_OTHERFLG_HANKO_BIT | 8);
        ITEM_setMemo(index, "memo");
        ITEM_setRenameKey(index, "acc");
    }
    // This command answers with system messages and not with chat lines, so type() would return
    // nothing useful; the lambda does the same steps and reads messages() instead.
    const auto system = [&](const char* cmd) {
        clearSent();
        maptest::captured([&] { CHATMAGIC_dispatch(gm, cmd, 1); });
        return messages(kGmFd);
    };
    EXPECT_EQ(system("defaultitem 7"), std::vector<std::string>({"ItemHave err"}));
    EXPECT_TRUE(system("defaultitem 9").empty());
    EXPECT_EQ(system("defaultitem 8"), std::vector<std::string>({"OK"}));
    EXPECT_EQ(ITEM_getInt(a, ITEMSET_OTHERFLG), 8);
    EXPECT_STREQ(ITEM_getMemo(a), "");
    EXPECT_STREQ(ITEM_getChar(a, ITEMSET_RENAMECDKEY), "");
    // The command for position 8 must leave the item at position 10 as it was.
    EXPECT_EQ(ITEM_getInt(b, ITEMSET_OTHERFLG), 11);
    EXPECT_EQ(system("defaultitem all"), std::vector<std::string>({"OK"}));
    EXPECT_EQ(ITEM_getInt(b, ITEMSET_OTHERFLG), 8);
    EXPECT_STREQ(ITEM_getMemo(b), "");
}

TEST_F(ChatItem, SortItemStacksTheBagOfAPlayer) {
    // The single item starts at position 14 with the places before it empty, so sorting has to
    // move it to the front of the bag.
    give(kBag + 6, kSword);
    EXPECT_EQ(type("sortitem"), std::vector<Zdr>({line("Itembox Sort OK")}));
    EXPECT_NE(at(kBag), -1);
    EXPECT_EQ(at(kBag + 6), -1);
}

// ---- the bank ------------------------------------------------------------------------------------

TEST_F(ChatItem, ExchangeItemSwapsABagPositionWithABankPlace) {
    const int sword = give(kBag, kSword);
    // The bank place is empty, so this swap is a plain deposit and leaves the bag position empty.
    EXPECT_EQ(type("exchangeitem 8 0"), std::vector<Zdr>({line("exchange [8] <-> [0]")}));
    EXPECT_EQ(at(kBag), -1);
    EXPECT_EQ(CHAR_getPlayerExt(gm)->poolItems[0], sword);
    EXPECT_EQ(ITEM_getCharPointer(sword), gm);

    const int armour = give(kBag + 1, kArmour);
    EXPECT_EQ(type("exchangeitem 9 0"), std::vector<Zdr>({line("exchange [9] <-> [0]")}));
    EXPECT_EQ(at(kBag + 1), sword);
    EXPECT_EQ(CHAR_getPlayerExt(gm)->poolItems[0], armour);
    EXPECT_EQ(ITEM_getCharPointer(sword), gm);  // the item out of the bank keeps its owner
    EXPECT_EQ(ITEM_getCharPointer(armour), gm);

    // The bag position is held to the positions in use and the bank place to 0 to 19. The last
    // number does not fit an int and must be refused, not wrapped to some valid place.
    const struct {
        const char* line;
        const char* reply;
    } refused[] = {
        {"exchangeitem 28 0", "invalid item place"},
        {"exchangeitem -1 0", "invalid item place"},
        {"exchangeitem 9 20", "invalid pool item place"},
        {"exchangeitem 9 -2", "invalid pool item place"},
        {"exchangeitem 9 99999999999", "invalid pool item place"},
    };
    for (const auto& r : refused) EXPECT_EQ(type(r.line), std::vector<Zdr>({line(r.reply, 4)})) << r.line;
    // The bank limit is the character's own: with 2, places 0 and 1 remain and 2 is refused.
    gm->data[CHAR_MAXPOOLITEMHAVELIMIT] = 2;
    EXPECT_EQ(type("exchangeitem 9 2"), std::vector<Zdr>({line("invalid pool item place", 4)}));
    EXPECT_EQ(at(kBag + 1), sword);
    EXPECT_EQ(CHAR_getPlayerExt(gm)->poolItems[0], armour);

    // A bag position still naming a freed item counts as empty: the bank's item comes out and is not
    // left in the bank as well.
    int freed = 0;
    maptest::captured([&] {
        freed = ITEM_makeItem(kSword);
        ITEM_deleteItem(freed, __FILE__, __LINE__);
    });
    // Written straight into the row: the number is that of an item record no longer in use, so the
    // position looks taken though it holds nothing.
    gm->data[CHAR_ITEMINDEX + kBag + 2] = freed;
    EXPECT_EQ(type("exchangeitem 10 0"), std::vector<Zdr>({line("exchange [10] <-> [0]")}));
    EXPECT_EQ(at(kBag + 2), armour);
    EXPECT_EQ(CHAR_getPlayerExt(gm)->poolItems[0], -1);
}

TEST_F(ChatItem, ExchangeGoldMovesGoldBothWaysWithinTheCaps) {
    // The first number goes from the bag to the bank and the second comes back: 300 and 100 turn
    // 1000 and 400 into 800 and 600. What would pass a cap stays where it was: 9000 with 3000
    // withdrawn stops at 10000, so the bank loses 1000 and keeps 4000. More than is held is
    // refused outright. In `exchangegold 300` the number counts for both ways and cancels out.
    const struct {
        int gold, pool;
        const char* line;
        const char* reply;
        int color;
        int goldAfter, poolAfter;
    } cases[] = {
        {1000, 400, "exchangegold 0 500", "invalid pool item place", 4, 1000, 400},
        {1000, 400, "exchangegold 1001 0", "invalid gold", 4, 1000, 400},
        {1000, 400, "exchangegold -1 0", "invalid gold", 4, 1000, 400},
        {1000, 400, "exchangegold 300 100", "gold = 800 poolgold = 600", 0, 800, 600},
        {9000, 5000, "exchangegold 0 3000", "gold = 10000 poolgold = 4000", 0, 10000, 4000},
        {10000, 999900, "exchangegold 0 0", "gold = 10000 poolgold = 999900", 0, 10000, 999900},
        {10000, 999900, "exchangegold 200 0", "gold = 9900 poolgold = 1000000", 0, 9900, 1000000},
        {10000, 1000000, "exchangegold 200 0", "gold = 10000 poolgold = 1000000", 0, 10000, 1000000},
        {1000, 400, "exchangegold 99999999999 0", "invalid gold", 4, 1000, 400},
        {1000, 400, "exchangegold 300", "gold = 1000 poolgold = 400", 0, 1000, 400},  // the field repeats
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Both amounts are set afresh, so no case depends on the one before.
        gm->data[CHAR_GOLD] = c.gold;
        gm->data[CHAR_POOLGOLD] = c.pool;
        EXPECT_EQ(type(c.line), std::vector<Zdr>({line(c.reply, c.color)}));
        EXPECT_EQ(gm->data[CHAR_GOLD], c.goldAfter);
        EXPECT_EQ(gm->data[CHAR_POOLGOLD], c.poolAfter);
    }
}

// ---- who may, and bad input ---------------------------------------------------------------------------

TEST_F(ChatItem, AnUnlistedAccountGetsNoReplyAndChangesNothing) {
    // The item and the gold give the commands something to change, so that a command which did run
    // would show up in the checks below.
    const int sword = give(kBag, kSword, other);
    other->data[CHAR_GOLD] = 500;
    for (const char* cmd :
         {"additem 3 2", "additemmax 2", "addautoitem 7 10", "addranditem", "addrecipeitem 5", "delitem 8",
          "delitem all", "iteminfo", "pooliteminfo", "setdur 8 1", "setleaklv 8 0", "setallleaklv",
          "exchangeitem 8 0", "exchangegold 100 0", "defaultitem all", "sortitem"}) {
        SCOPED_TRACE(cmd);
        EXPECT_TRUE(type(cmd, other).empty());
        // Some commands answer with system messages, so both kinds of reply have to be empty.
        EXPECT_TRUE(messages(kPlayerFd).empty());
    }
    EXPECT_EQ(at(kBag, other), sword);
    EXPECT_EQ(at(kBag + 1, other), -1);
    EXPECT_EQ(other->data[CHAR_GOLD], 500);
    EXPECT_EQ(CHAR_getPlayerExt(other)->poolItems[0], -1);
    // `setdur 8 1` would have left exactly 1 here.
    EXPECT_GT(ITEM_getInt(sword, ITEMSET_DURABILITY), 1);
}

TEST_F(ChatItem, BadArgumentTextsAreAnsweredWithoutACrash) {
    // An item and some gold, so that the commands which delete, adjust or move have something to
    // work on. The state is carried from one command and text to the next.
    give(kBag, kSword);
    gm->data[CHAR_GOLD] = 100;
    const std::string longWord(200, 'x');
    // Empty and blank texts, numbers beyond 32 bits, negative ones, the smallest int, words longer
    // than the word reader's 128 bytes, a repeated keyword, and a leading blank before a valid
    // position.
    const std::string texts[] = {"",
                                 "   ",
                                 "99999999999 99999999999",
                                 "-5 -5",
                                 "-2147483648 -2147483648",
                                 longWord,
                                 longWord + " " + longWord,
                                 "all all",
                                 " 8"};
    const char* commands[] = {"additem",      "additemmax",   "addautoitem",  "addranditem", "addrecipeitem",
                              "delitem",      "iteminfo",     "pooliteminfo", "setdur",      "setleaklv",
                              "setallleaklv", "exchangeitem", "exchangegold", "defaultitem", "sortitem"};
    for (const char* command : commands) {
        for (const std::string& t : texts) {
            SCOPED_TRACE(std::string(command) + " [" + t + "]");
            const std::string cmd = std::string(command) + " " + t;
            type(cmd.c_str());
            // Whatever the numbers were, the gold carried must stay between 0 and the cap of
            // 10000.
            EXPECT_GE(gm->data[CHAR_GOLD], 0);
            EXPECT_LE(gm->data[CHAR_GOLD], 10000);
        }
    }
    // Nothing was put outside the positions the game master has.
    for (int s = CHAR_usableItemSlots(gm); s < CHAR_ITEMSLOT_MAX; ++s) EXPECT_EQ(at(s), -1) << s;
}

}  // namespace
