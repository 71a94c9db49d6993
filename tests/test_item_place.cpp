// Equipment places by item type, shields, the images of items not judged yet, the handlers run
// when an item is taken off, and the head-cover look of worn items.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/explist.h"
#include "core/function_table.h"
#include "core/strhash.h"
#include "item/item_place.h"
#include "item/item_status.h"
#include "lua/lua_nl.h"
#include "test_item_text_fixture.h"

namespace {

// Runs each test with items and characters from the base fixture and puts back the process-wide
// tables a test may swap: the head-cover list, the detach item-string switch, the Lua function map
// and the handler table. The tests build items with item(), place them with give() and compare the
// answers with fixed numbers. Whatever a test changes in those tables has to be undone in
// TearDown, or it would reach the next test in the same process.
class ItemPlace : public itemtest::ItemTextFixture {
  protected:
    // The list pointer goes back first because a test may have aimed it at an array on its own
    // stack, which is gone by now. The base fixture is torn down last.
    void TearDown() override {
        HeadCoverList = savedCovers_;
        HeadCoverListNum = savedCoverNum_;
        ItemStringEnabled[ITEMSTRING_DETACH] = 0;
        ItemLuaFunctionMap.clear();
        FUNCTION_initTable();
        itemtest::ItemTextFixture::TearDown();
    }
    // These initialisers run when GoogleTest constructs the fixture object, before any test body,
    // so they hold the list as it was before the test replaced it.
    ExpListPair* savedCovers_ = HeadCoverList;
    int savedCoverNum_ = HeadCoverListNum;
};

TEST_F(ItemPlace, PlacesOfTheBuiltInTypes) {
    // Pairs of item type and expected place, with -1 for a type that is worn nowhere. Neighbours
    // pin the borders: 22 still gives place 7 while 23 gives -1. The last two, 70 and -1, check
    // types without a place of their own.
    const std::vector<std::pair<int, int>> cases = {
        {0, 2},   {6, 2},   {7, 2},   {8, 0},   {9, 0},   {10, 1},  {12, 1},  {13, 4},
        {14, 4},  {15, 5},  {18, 5},  {21, 5},  {55, 5},  {22, 7},  {23, -1}, {43, -1},
        {54, -1}, {56, -1}, {61, -1}, {62, -1}, {70, -1}, {-1, -1},
    };
    for (const auto& [type, place] : cases) EXPECT_EQ(ITEM_getEquipPlaceByType(type), place) << type;
}

TEST_F(ItemPlace, PlaceOfAnItemAndOfNoItem) {
    const int boots = item([](ItemPart& p) { p.data[ITEMSET_TYPE] = 13; });
    EXPECT_EQ(ITEM_getEquipPlace(boots), ITEM_PLACE_FOOT);
    // Both bad indexes answer -1, but differently: -1 means "no item" and must stay silent, while
    // 9999 must report an error. Hence the two separate captures.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ITEM_getEquipPlace(-1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ITEM_getEquipPlace(9999), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("err"), std::string::npos);
    // Relies on boots being the last item created, so that the next index is a free entry.
    EXPECT_EQ(ITEM_getEquipPlace(boots + 1), -1);  // not in use
}

// An item that is absent or of an unknown type answers 0 here, not -1 as the place lookup does.
TEST_F(ItemPlace, OnlyTheShieldTypeIsAShieldAmongTheBuiltInOnes) {
    const int shield = item([](ItemPart& p) { p.data[ITEMSET_TYPE] = 7; });
    const int sword = item([](ItemPart& p) { p.data[ITEMSET_TYPE] = 0; });
    const int odd = item([](ItemPart& p) { p.data[ITEMSET_TYPE] = 70; });  // no custom type registered
    EXPECT_EQ(ITEM_isShield(shield), 1);
    EXPECT_EQ(ITEM_isShield(sword), 0);
    EXPECT_EQ(ITEM_isShield(odd), 0);
    EXPECT_EQ(ITEM_isShield(-1), 0);
    EXPECT_EQ(ITEM_isShield(odd + 1), 0);
}

TEST_F(ItemPlace, ImagesOfTypes) {
    struct Case {
        int type;
        int own;
        int shown;
    };
    // Type, the item's own image, and the image expected. Type 0 ignores its own 123 and shows
    // 20043, whereas types 16, 19 and 61 show their own number unchanged.
    const Case cases[] = {{0, 123, 20043}, {7, 5, 25000},  {14, 5, 21843}, {16, 456, 456},
                          {17, 5, 25601},  {18, 5, 25217}, {19, 77, 77},   {61, 88, 88}};
    for (const Case& c : cases) {
        const int index = item([&](ItemPart& p) {
            p.data[ITEMSET_TYPE] = c.type;
            p.data[ITEMSET_BASEIMAGENUMBER] = c.own;
        });
        EXPECT_EQ(ITEM_getImageNumber(index), c.shown) << c.type;
    }
    const int odd = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 70;
        p.data[ITEMSET_BASEIMAGENUMBER] = 999;
    });
    // The unknown type 70 still answers with its own image 999, and the two indexes without an
    // item answer -1. The three calls together must print the error three times.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ITEM_getImageNumber(odd), 999);
    EXPECT_EQ(ITEM_getImageNumber(-1), -1);
    EXPECT_EQ(ITEM_getImageNumber(odd + 1), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testenv::countOf(printed, "err invalid item type"), 3);
}

TEST_F(ItemPlace, AJudgedItemShowsItsOwnImageAndAnUnjudgedOneTheTypeImage) {
    const int ring = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 16;
        p.data[ITEMSET_BASEIMAGENUMBER] = 4242;
    });
    const int sword = item([](ItemPart& p) {
        p.data[ITEMSET_TYPE] = 0;
        p.data[ITEMSET_BASEIMAGENUMBER] = 123;
    });
    EXPECT_EQ(split(ITEM_makeItemStatusString(nullptr, -1, ring))[3], "4242");
    EXPECT_EQ(split(ITEM_makeItemStatusString(nullptr, -1, sword))[3], "123");
    // Level 0 makes the sword unjudged, so field 3 changes from its own 123 to 20043, the number
    // ImagesOfTypes expects for type 0.
    part(sword).data[ITEMSET_LEAKLEVEL] = 0;
    EXPECT_EQ(split(ITEM_makeItemStatusString(nullptr, -1, sword))[3], "20043");
}

TEST_F(ItemPlace, HeadCoverOfWornListedItems) {
    Chara* c = viewer();
    // A starting value other than -1 shows that the call writes the field even when no cover is
    // found.
    c->data[CHAR_HEADIMAGE] = 7;
    EXPECT_EQ(ITEM_getEquipEffectIndex(c), -1);
    EXPECT_EQ(c->data[CHAR_HEADIMAGE], -1);
    struct Case {
        int id;
        int cover;
    };
    // The ids sit on the edges of two runs: 607700 to 607754 give 0 to 54, and 650100 to 650127 go
    // on from 55, so 650127 gives 55 + 27 = 82. One id beyond an edge gives -1.
    const Case cases[] = {{607700, 0},  {607754, 54}, {607755, -1}, {650099, -1},
                          {650100, 55}, {650127, 82}, {650128, -1}};
    // Every hat goes into slot 0. Since 607755 and 650128 follow ids that have a cover, a value
    // left over from the previous pass would fail the test.
    for (const Case& k : cases) {
        const int hat = item([&](ItemPart& p) {
            p.data[ITEMSET_ID] = k.id;
            p.equipped = 1;
        });
        give(c, 0, hat);
        EXPECT_EQ(ITEM_getEquipEffectIndex(c), k.cover) << k.id;
        EXPECT_EQ(c->data[CHAR_HEADIMAGE], k.cover);
        EXPECT_EQ(ITEM_getHeadCoverIndex(k.id), k.cover);
    }
}

// All four ids are in the built-in list, so only the equipped flag and the slot can rule an item
// out.
TEST_F(ItemPlace, HeadCoverCountsOnlyWornItemsOfTheEquipmentSlots) {
    Chara* c = viewer();
    const int loose = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 650101;
        p.equipped = 0;
    });
    const int bagged = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 650102;
        p.equipped = 1;
    });
    const int crystal = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 650103;
        p.equipped = 1;
    });
    const int ring = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 607701;
        p.equipped = 1;
    });
    give(c, 0, loose);
    give(c, 8, bagged);
    // The item in slot 0 is not worn, and the one in slot 8 is marked worn but lies past the
    // equipment slots.
    EXPECT_EQ(ITEM_getEquipEffectIndex(c), -1);
    // The crystal would give 58 and is put in before the ring, so the answer 1 shows that slot
    // order decides, not the order of giving.
    give(c, 7, crystal);
    give(c, 6, ring);
    EXPECT_EQ(ITEM_getEquipEffectIndex(c), 1);  // slot 6 before slot 7
}

TEST_F(ItemPlace, APetScansFiveSlotsAndKeepsItsOwnValue) {
    Chara* pet = CHAR_takeFreeEntry(1);
    ASSERT_NE(pet, nullptr);
    CHAR_initChara(pet, CHAR_TYPEPET);
    pet->data[CHAR_USE] = 1;
    const int far = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 650110;
        p.equipped = 1;
    });
    // Slot 5 is the first one past a pet's five slots, 0 to 4, so this listed and worn item must
    // not count.
    give(pet, 5, far);
    EXPECT_EQ(ITEM_getEquipEffectIndex(pet), -1);
    const int near = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 650111;
        p.equipped = 1;
    });
    give(pet, 4, near);
    // 650111 is 11 past 650100, hence 55 + 11 = 66. For a pet the result is stored in
    // CHAR_PET_HEADIMAGE instead of CHAR_HEADIMAGE.
    EXPECT_EQ(ITEM_getEquipEffectIndex(pet), 66);
    EXPECT_EQ(pet->data[CHAR_PET_HEADIMAGE], 66);
    // Other kinds are answered with their value unchanged.
    Chara* npc = CHAR_takeFreeEntry(2);
    ASSERT_NE(npc, nullptr);
    CHAR_initChara(npc, CHAR_TYPENPC);
    npc->data[CHAR_USE] = 1;
    // The worn item in slot 0 would give 66 if this character were scanned, so 12 proves that its
    // slots are not looked at.
    npc->data[CHAR_PET_HEADIMAGE] = 12;
    give(npc, 0, near);
    EXPECT_EQ(ITEM_getEquipEffectIndex(npc), 12);
    EXPECT_EQ(npc->data[CHAR_PET_HEADIMAGE], 12);
    EXPECT_EQ(ITEM_getEquipEffectIndex(nullptr), -1);
}

TEST_F(ItemPlace, TheHeadCoverListFileReplacesTheBuiltInList) {
    // The id 10001 appears twice to show that the first row wins: 3, not 4. The built-in id 607700
    // must no longer be found, as the list replaces the built-in runs instead of adding to them.
    ExpListPair rows[] = {{10001, 3}, {650100, 9}, {10001, 4}};
    HeadCoverList = rows;
    HeadCoverListNum = 3;
    GameRules.useheadcoverlist = 1;
    EXPECT_EQ(ITEM_getHeadCoverIndex(10001), 3);
    EXPECT_EQ(ITEM_getHeadCoverIndex(650100), 9);
    EXPECT_EQ(ITEM_getHeadCoverIndex(607700), -1);
    Chara* c = viewer();
    const int hat = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 10001;
        p.equipped = 1;
    });
    // The scan of worn items has to use the same replaced list as the direct lookup.
    give(c, 0, hat);
    EXPECT_EQ(ITEM_getEquipEffectIndex(c), 3);
}

// ---- taking an item off ---------------------------------------------------------------------------

std::vector<std::pair<Chara*, int>> g_detached;
// Logs its arguments, so the test can compare both the number of calls and what was passed.
void testDetach(Chara* chara, int itemIndex) {
    g_detached.emplace_back(chara, itemIndex);
}
// Must not run as a detach handler. The null character and -100 would show up in the log if it
// did.
void testUse(Chara*, Chara*, int, int) {
    g_detached.emplace_back(nullptr, -100);
}
// The cast erases each function's real signature, so the form in the third column must match it:
// calling through the wrong type is undefined behaviour.
const FunctionNameRow kTestRows[] = {
    {"TestDetach", reinterpret_cast<ItemFunction>(&testDetach), ItemHandlerForm::CharaItem},
    {"TestUse", reinterpret_cast<ItemFunction>(&testUse), ItemHandlerForm::Use},
};

TEST_F(ItemPlace, TakingOffRunsTheHandlerTheEventAndTheItemStringInOrder) {
    ASSERT_EQ(FUNCTION_buildTable(kTestRows, 2), 1);
    ASSERT_EQ(script("calls = {}\n"
                     "function onDetach(c, i) table.insert(calls, 'event ' .. c .. ' ' .. i) return 0 end\n"
                     "function detString(c, i) table.insert(calls, 'string ' .. c .. ' ' .. i) return 0 end"),
              "");
    NPC_Lua_RegisterEvent("ItemDetachEvent", "onDetach");
    HASH_setItemLuaFunction(ItemLuaFunctionMap, "LUA_detTest", "detString");
    ItemStringEnabled[ITEMSTRING_DETACH] = 1;
    Chara* c = viewer();
    // The name is only text until ITEM_resolveHandlers looks it up, so it has to be written before
    // that call and after the table is built.
    const int native =
        item([](ItemPart& p) { std::snprintf(p.str[ITEMSET_DETACHFUNC], ITEM_STRLEN, "TestDetach"); });
    ITEM_resolveHandlers(&part(native));
    // Not resolved against the native table: this name is found through ItemLuaFunctionMap,
    // registered above.
    const int scripted =
        item([](ItemPart& p) { std::snprintf(p.str[ITEMSET_DETACHFUNC], ITEM_STRLEN, "LUA_detTest"); });
    // The name exists in the table but has the Use form, so the handler is skipped while the
    // detach event still fires for the item.
    const int wrongForm =
        item([](ItemPart& p) { std::snprintf(p.str[ITEMSET_DETACHFUNC], ITEM_STRLEN, "TestUse"); });
    ITEM_resolveHandlers(&part(wrongForm));
    g_detached.clear();
    ITEM_runDetachHandlers(c, native);
    ITEM_runDetachHandlers(c, scripted);
    ITEM_runDetachHandlers(c, wrongForm);
    EXPECT_EQ(g_detached, (std::vector<std::pair<Chara*, int>>{{c, native}}));
    ASSERT_EQ(script("result = table.concat(calls, ',')"), "");
    lua_getglobal(L_, "result");
    // The Lua side receives indexes instead of pointers. The event comes up for all three items,
    // and the item string follows it only for the scripted one.
    const std::string ci = std::to_string(c->data[CHAR_INDEX]);
    EXPECT_EQ(std::string(lua_tostring(L_, -1)), "event " + ci + " " + std::to_string(native) + ",event " +
                                                     ci + " " + std::to_string(scripted) + ",string " + ci +
                                                     " " + std::to_string(scripted) + ",event " + ci + " " +
                                                     std::to_string(wrongForm));
    // Removes the value lua_getglobal pushed, once its text has been copied and compared.
    lua_pop(L_, 1);
    // An index that is no valid entry runs nothing.
    g_detached.clear();
    // Both logs are emptied first, so anything found afterwards can only come from the call with
    // 9999.
    ASSERT_EQ(script("calls = {}"), "");
    testing::internal::CaptureStdout();
    ITEM_runDetachHandlers(c, 9999);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(script("n = #calls"), "");
    lua_getglobal(L_, "n");
    EXPECT_EQ(lua_tointeger(L_, -1), 0);
    lua_pop(L_, 1);
    EXPECT_TRUE(g_detached.empty());
}

}  // namespace
