// The item table and its free list, the item data file reader, item creation and the item save
// text, on a small table and temporary data files.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "support/test_env.h"

namespace {

// The 104 tab-separated fields of one item line; named columns replace the default "0".
std::string itemLine(int id, const std::map<int, std::string>& fields = {}, int count = 104) {
    std::string line;
    for (int f = 1; f <= count; ++f) {
        // Columns 1 to 11 default to empty and the rest to "0". Columns 1, 2 and 12 get a name, a
        // true name and the id. The map is applied last, so a test can replace these too, as {1,
        // "Dup"} does. A smaller count ends the line early.
        std::string v = f <= 11 ? "" : "0";
        if (f == 1) v = "Item" + std::to_string(id);
        if (f == 2) v = "True" + std::to_string(id);
        if (f == 12) v = std::to_string(id);
        auto it = fields.find(f);
        if (it != fields.end()) v = it->second;
        line += v;
        if (f < count) line += '\t';
    }
    return line + "\n";
}

// Every test starts with an empty item table of 8 slots and no item sets, then fills them through
// readFile or by hand. Both tables are global, so TearDown has to release them before the next
// test sets them up again.
class ItemTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // The path does not exist, so no catalogue file can change the texts the tests look for.
        TRANSLATE_load("/nonexistent/msg.yml");
        // Item lines name their functions as text. The function table has to be filled before an
        // item is made, or the names could not be bound to pointers.
        FUNCTION_initTable();
        ASSERT_EQ(ITEM_initItemArray(8), 1);
    }
    void TearDown() override {
        ITEM_endItemArray();
        ITEM_endItemSets();
    }
    int readFile(const std::string& text, std::string* out = nullptr) {
        const std::string path = tmp_.file("item.txt");
        testenv::writeFile(path, text);
        // The console is captured whether or not the caller asked for the text, which keeps the
        // reader's messages out of the test log.
        testing::internal::CaptureStdout();
        const int r = ITEM_readItemFileFrom(path.c_str());
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return r;
    }
    testenv::TempDir tmp_;
};

TEST_F(ItemTable, FreeListHandsOutOldestFirstAndNeverIndexZero) {
    std::vector<int> got;
    // Seven allocations use up a table of 8, since index 0 is reserved and never given out; the
    // next one returns -1.
    for (int i = 0; i < 7; ++i) got.push_back(ITEM_allocItemIndex());
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ITEM_allocItemIndex(), -1);
    EXPECT_EQ(ITEM_getPeakCount(), 7);
    // Released out of numerical order on purpose. The slots come back as 5 and then 2, the order
    // of release, where a stack or a search for the lowest free slot would give 2 first.
    ITEM_releaseItemIndex(__FILE__, __LINE__, 5);
    ITEM_releaseItemIndex(__FILE__, __LINE__, 2);
    EXPECT_EQ(ITEM_allocItemIndex(), 5);
    EXPECT_EQ(ITEM_allocItemIndex(), 2);
    EXPECT_EQ(ITEM_getUsedCount(), 7);
}

TEST_F(ItemTable, AccessorsAnswerBadIndexesNeutrally) {
    testing::internal::CaptureStdout();
    // Index 0 is answered with -1 and reported on the console, while -1, the usual value for "no
    // item", gets the neutral answers without any output.
    EXPECT_EQ(ITEM_getInt(0, ITEMSET_ID), -1);
    const std::string zero = testing::internal::GetCapturedStdout();
    EXPECT_NE(zero.find("err"), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ITEM_getInt(-1, ITEMSET_ID), -1);
    EXPECT_STREQ(ITEM_getChar(-1, ITEMSET_FIRSTNAME), "");
    EXPECT_EQ(ITEM_getCharPointer(-1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const int idx = ITEM_allocItemIndex();
    ITEM_initItemDefault(idx);
    // The slot is marked as used by hand because this test fills it without ITEM_makeItem.
    ITEM_itemArray[idx].used = 1;
    EXPECT_EQ(ITEM_getInt(idx, ITEMSET_TYPE), 26);
    // ITEM_DATAINTNUM is one past the last field, so this checks the upper bound of the field
    // number.
    EXPECT_EQ(ITEM_getInt(idx, ITEM_DATAINTNUM), -1);
    EXPECT_STREQ(ITEM_getChar(idx, ITEMSET_WATCHFUNC), "ITEM_DeleteTimeWatched");
    EXPECT_EQ(ITEM_setInt(idx, ITEMSET_LEVEL, 9), 0);
    EXPECT_EQ(ITEM_getInt(idx, ITEMSET_LEVEL), 9);
}

TEST_F(ItemTable, ReaderAppliesColumnRules) {
    std::string out;
    std::string text = "# comment line\n";
    // Columns 32 and 33 give the attack range backwards, 20 and then 10. The reader stores the
    // lower value, 10, as the base and the difference, 10, as the spread.
    text += itemLine(3, {{13, "100"},
                         {32, "20"},
                         {33, "10"},
                         {28, "0"},
                         {29, "3"},
                         {89, "on"},
                         {90, "True"},
                         {91, "yes"},
                         {5, ""}});
    text += itemLine(7, {{28, "5"}, {29, "2"}}, 102);  // no weight fields
    text += itemLine(3, {{1, "Dup"}});                 // duplicate id
    text += itemLine(9, {}, 50);                       // a field missing: dropped
    text += itemLine(11, {{2, ""}});                   // no true name
    ASSERT_EQ(readFile(text, &out), 1) << out;
    // Items 3, 7 and 11 remain. The second line with id 3 is reported and ignored, so the name
    // stays "Item3", and the line with 50 columns is dropped.
    EXPECT_EQ(ITEM_itemSetNum, 3);
    EXPECT_NE(out.find("Duplicate Itemid 3"), std::string::npos) << out;
    EXPECT_NE(out.find("doesn't have secretname"), std::string::npos) << out;
    EXPECT_NE(out.find("5"), std::string::npos);  // the missing-field message names the line number

    const ItemSet& a = ITEM_itemSetArray[ITEM_getItemSetIndex(3)];
    EXPECT_STREQ(a.part.str[0], "Item3");
    EXPECT_EQ(a.part.data[ITEMSET_MODIFYATTACK], 10);
    EXPECT_EQ(a.spread[ITEMSET_MODIFYATTACK], 10);
    // Of the two attack counts 0 and 3, the zero gives way and both limits become 3. For item 7
    // the counts 5 and 2 are put in order as 2 and 5.
    EXPECT_EQ(a.part.data[ITEMSET_ATTACKNUM_MIN], 3);
    EXPECT_EQ(a.part.data[ITEMSET_ATTACKNUM_MAX], 3);
    EXPECT_EQ(a.part.data[ITEMSET_DROPATLOGOUT], 1);
    EXPECT_EQ(a.part.data[ITEMSET_VANISHATDROP], 1);
    // Not every word in a flag column counts as set: of "on", "True" and "yes", two set their flag
    // and one leaves it at 0.
    EXPECT_EQ(a.part.data[ITEMSET_CANPETMAIL], 0);
    // An empty text column keeps the default function name, the same one that ITEM_initItemDefault
    // gives.
    EXPECT_STREQ(a.part.str[ITEMSET_WATCHFUNC], "ITEM_DeleteTimeWatched");
    EXPECT_EQ(a.part.data[ITEMSET_WEIGHT], 0);

    const ItemSet& b = ITEM_itemSetArray[ITEM_getItemSetIndex(7)];
    EXPECT_EQ(b.part.data[ITEMSET_ATTACKNUM_MIN], 2);
    EXPECT_EQ(b.part.data[ITEMSET_ATTACKNUM_MAX], 5);
    EXPECT_EQ(b.part.data[ITEMSET_WEIGHT], 0);  // not the default -1
    // The missing true name is reported, but the item is kept and takes its first name instead.
    EXPECT_STREQ(ITEM_getTrueNameById(11), "Item11");
    EXPECT_EQ(ITEM_getItemSetIndex(9), -1);
    // Ids 12 and 99 lie above the highest one read, 11, and must be answered without looking past
    // the table.
    EXPECT_EQ(ITEM_isValidItemId(12), 0);
    EXPECT_EQ(ITEM_getLevelById(99), -1);
}

TEST_F(ItemTable, SampleItemFileReadsWhole) {
    testing::internal::CaptureStdout();
    // DRAVO_SOURCE_DIR is a string literal joined to the path at compile time, so the test finds
    // the sample file from any working directory. It relies on items 1, 4, 12 and 13 of that file.
    ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_GE(ITEM_itemSetNum, 11);  // later blocks of the file add more
    const int crystal = ITEM_makeItem(1);
    ASSERT_GT(crystal, 0);
    EXPECT_EQ(ITEM_getInt(crystal, ITEMSET_TYPE), 22);
    EXPECT_EQ(ITEM_getInt(crystal, ITEMSET_DURABILITY), 1000);
    const int potion = ITEM_makeItem(4);
    EXPECT_NE(ITEM_getFunctionPointer(potion, 7), nullptr);  // ITEM_useRecovery is bound by name
    // The potions laid at the login point: ten units of a stack of twenty, judged, bound by alias.
    const int stack = ITEM_makeItem(12);
    ASSERT_GT(stack, 0);
    EXPECT_EQ(ITEM_getInt(stack, ITEMSET_REMAIN), 10);
    EXPECT_EQ(ITEM_getInt(stack, ITEMSET_MAXREMAIN), 20);
    EXPECT_NE(ITEM_getInt(stack, ITEMSET_LEAKLEVEL), 0);
    // Both names must lead to the same function, so the pointers are compared with each other and
    // not just with null.
    EXPECT_EQ(ITEM_getFunctionPointer(stack, 7), ITEM_getFunctionPointer(potion, 7));
    EXPECT_EQ(ITEM_getInt(ITEM_makeItem(13), ITEMSET_LEAKLEVEL), 0);
}

TEST_F(ItemTable, ReaderStopsOnFilesWithoutUsableIds) {
    std::string out;
    // A file whose only id is 0 is refused just like one that cannot be opened.
    EXPECT_EQ(readFile(itemLine(0), &out), 0);
    EXPECT_NE(out.find("error maxid"), std::string::npos);
    EXPECT_EQ(ITEM_readItemFileFrom(tmp_.file("missing.txt").c_str()), 0);
}

TEST_F(ItemTable, MakeItemRollsSpreadJudgesAndFixesStacks) {
    // Column 97 decides whether a new item is already judged: 100 gives leak level 1 in every
    // round below, and 0 leaves item 2 at 0. Column 23 is the stack count, where 0 is raised to 1
    // and 5 is kept.
    ASSERT_EQ(readFile(itemLine(1, {{32, "10"},
                                    {33, "15"},
                                    {97, "100"},
                                    {23, "0"},
                                    {21, "7"},
                                    {22, "7"},
                                    {26, "40"},
                                    {27, "40"}}) +
                       itemLine(2, {{97, "0"}, {21, "7"}, {22, "7"}, {23, "5"}})),
              1);
    // Counts how often each attack value from 10 to 15 came up. With an even roll, fewer than
    // three different values in 40 rounds is next to impossible, so the random check stays stable.
    std::map<int, int> seen;
    for (int round = 0; round < 40; ++round) {
        const int idx = ITEM_makeItem(1);
        ASSERT_GT(idx, 0);
        const int attack = ITEM_getInt(idx, ITEMSET_MODIFYATTACK);
        EXPECT_GE(attack, 10);
        EXPECT_LE(attack, 15);
        ++seen[attack];
        EXPECT_EQ(ITEM_getInt(idx, ITEMSET_LEAKLEVEL), 1);
        EXPECT_EQ(ITEM_getInt(idx, ITEMSET_REMAIN), 1);
        EXPECT_EQ(ITEM_getInt(idx, ITEMSET_MAXREMAIN), 1);
        EXPECT_EQ(ITEM_getInt(idx, ITEMSET_DURABILITY), ITEM_getInt(idx, ITEMSET_MAXDURABILITY));
        // The table has only seven usable slots, so without this the eighth round would fail.
        ITEM_deleteItem(idx, __FILE__, __LINE__);
    }
    EXPECT_GE(seen.size(), 3u);
    const int two = ITEM_makeItem(2);
    EXPECT_EQ(ITEM_getInt(two, ITEMSET_LEAKLEVEL), 0);
    EXPECT_EQ(ITEM_getInt(two, ITEMSET_REMAIN), 5);
    // Item 2 is not judged, so its first name is shown and not "True2".
    EXPECT_STREQ(ITEM_getNamePtrByJudge(two), "Item2");
    EXPECT_EQ(ITEM_makeItem(-1), -1);
    EXPECT_EQ(ITEM_makeItem(500), -1);
    // Only item 2 is left: the rounds cleaned up after themselves, and the two refused ids did not
    // use up a slot.
    EXPECT_EQ(ITEM_getUsedCount(), 1);
    // Deleting twice does nothing the second time.
    ITEM_deleteItem(two, __FILE__, __LINE__);
    testing::internal::CaptureStdout();
    ITEM_deleteItem(two, __FILE__, __LINE__);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ITEM_getUsedCount(), 0);
}

TEST_F(ItemTable, SaveTextRoundTripsWithEscapesAndExtensionData) {
    const int idx = ITEM_allocItemIndex();
    ITEM_initItemDefault(idx);
    ItemRecord& r = ITEM_itemArray[idx];
    r.used = 1;
    r.part.data[ITEMSET_ID] = 42;
    r.part.data[ITEMSET_LEVEL] = -3;
    // The memo holds the three characters that have a meaning in the save text. They are written
    // as \z for the bar, \c for the comma and \y for the backslash, so a|b,c\d becomes a\zb\cc\yd.
    std::strcpy(r.part.str[ITEMSET_MEMO], "a|b,c\\d");
    // Bytes above 0x7f have to pass through saving and loading unchanged.
    std::strcpy(r.part.str[ITEMSET_TRUENAME], "\xc4\xe3\xba\xc3");
    ExtData_setInt(r.extData, "k", 5);
    ExtData_setString(r.extData, "s", "v");
    const std::string text = ITEM_makeItemString(&r.part, idx);
    EXPECT_EQ(text.rfind("id=42|", 0), 0u);
    EXPECT_NE(text.find("mm=a\\zb\\cc\\yd|"), std::string::npos) << text;
    EXPECT_EQ(text.find("na="), std::string::npos);  // empty strings are left out
    EXPECT_NE(text.find("|json="), std::string::npos);
    // The bar separates elements and does not end them, so none follows the last one.
    EXPECT_NE(text.back(), '|');

    const int back = ITEM_makeItemFromString(text.c_str());
    ASSERT_GT(back, 0);
    const ItemRecord& b = ITEM_itemArray[back];
    // Compares all integer fields at once, so a field that the text leaves out must come back with
    // the value it had in the original record.
    EXPECT_EQ(std::memcmp(b.part.data, r.part.data, sizeof b.part.data), 0);
    for (int s = 0; s < ITEM_DATACHARNUM; ++s) EXPECT_STREQ(b.part.str[s], r.part.str[s]) << s;
    EXPECT_EQ(b.part.lifeState, ITEM_LIFE_LOADED);
    EXPECT_EQ(ExtData_getInt(b.extData, "k"), 5);
    // Initialisation keeps what a loader read back.
    EXPECT_EQ(ITEM_initItem(back), 1);
    EXPECT_EQ(ExtData_getInt(b.extData, "k"), 5);
    EXPECT_EQ(b.used, 1u);

    // Out-of-order keys and an empty json element.
    const int third = ITEM_makeItemFromString("lv=4|id=9|wf=|json=");
    EXPECT_EQ(ITEM_itemArray[third].part.data[ITEMSET_ID], 9);
    EXPECT_EQ(ITEM_itemArray[third].part.data[ITEMSET_LEVEL], 4);
    // An empty json element gives empty extension data and does not make the loader refuse the
    // item.
    EXPECT_EQ(ExtData_size(ITEM_itemArray[third].extData), 0u);
    EXPECT_EQ(ITEM_checkSaveKeys(), 1);
}

}  // namespace
