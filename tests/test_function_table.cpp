// The function-name table: long and short names bind the same handler; duplicates stop the build.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "core/function_table.h"
#include "core/translate.h"

namespace {

// Checks how a name from the table leads to a handler, both through the built map and through the
// row-by-row search used without one. The map outlives a single test, so each test first builds
// the state it needs: FUNCTION_initTable for the full table, or FUNCTION_buildTable with its own
// rows or none. Rows hold handlers of different signatures under one generic pointer type, and the
// form of a row tells which signature to cast back to before a call.
class FunctionTableTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
};

// Casts only so that addresses can be compared with the table's; calling through the generic type
// without casting back would be undefined.
ItemFunction generic(ItemUseHandler* h) {
    return reinterpret_cast<ItemFunction>(h);
}

// Before start-up builds the map, lookups compare row by row. An empty build leaves the map as
// it is before start-up, whatever ran before this test.
TEST_F(FunctionTableTest, LookupWorksBeforeTheMapIsBuilt) {
    // Zero rows count as a successful build.
    ASSERT_EQ(FUNCTION_buildTable(FunctionNameTable, 0), 1);
    EXPECT_EQ(FUNCTION_getByName("ITEM_useWarp"), generic(&ITEM_useWarp));
    EXPECT_EQ(FUNCTION_getByName("IuWr"), generic(&ITEM_useWarp));
    EXPECT_EQ(FUNCTION_getByName("ITEM_useNothing"), nullptr);
}

TEST_F(FunctionTableTest, LongAndShortNamesResolveToTheSameHandler) {
    ASSERT_EQ(FUNCTION_initTable(), 1);
    struct Pair {
        const char* longName;
        const char* shortName;
        ItemHandlerForm form;
    };
    const Pair pairs[] = {
        {"ITEM_useWarp", "IuWr", ItemHandlerForm::Use},
        {"ITEM_DeleteTimeWatched", "IDTW", ItemHandlerForm::Watch},
        {"ITEMBOX_prepickupfunc", "IBpp", ItemHandlerForm::PrePickup},
        {"PickupShowWindow", "PSWn", ItemHandlerForm::PrePickup},
        {"ITEM_initMasterKey", "IiMK", ItemHandlerForm::Init},
        {"ITEM_dropDice", "IdDc", ItemHandlerForm::CharaItem},
        {"ITEM_useResetStatus", "IuCA", ItemHandlerForm::Use},
        {"ITEM_useTimecard", "IuFT", ItemHandlerForm::Use},
        {"ITEM_useFame", "IuFA", ItemHandlerForm::Use},
        {"ITEM_useChangePetStatus", "IuCP", ItemHandlerForm::Use},
        {"ITEM_useMetamorphosis", "IuCM", ItemHandlerForm::Use},
        {"core_PetWatch", "cPWt", ItemHandlerForm::Watch},
    };
    for (const Pair& p : pairs) {
        const FunctionNameRow* longRow = FUNCTION_getRowByName(p.longName);
        const FunctionNameRow* shortRow = FUNCTION_getRowByName(p.shortName);
        // These stop the test, since the checks below read through both pointers.
        ASSERT_NE(longRow, nullptr) << p.longName;
        ASSERT_NE(shortRow, nullptr) << p.shortName;
        EXPECT_EQ(longRow->handler, shortRow->handler) << p.longName;
        EXPECT_EQ(longRow->form, p.form) << p.longName;
        EXPECT_EQ(shortRow->form, p.form) << p.shortName;
        EXPECT_EQ(FUNCTION_getByName(p.shortName), longRow->handler);
    }
    // Some handlers are known by one name only.
    for (const char* only :
         {"ITEM_useCashTohelos", "ITEM_useCashInTohelos", "ITEM_useChangeImage", "IuBA", "IuPE"}) {
        EXPECT_NE(FUNCTION_getByName(only), nullptr) << only;
    }
    // Two handlers, not two names of one; the handler count in TableShape relies on this.
    EXPECT_NE(FUNCTION_getByName("IuBA"), FUNCTION_getByName("IuPE"));
}

TEST_F(FunctionTableTest, UnknownEmptyAndNullNamesGiveNone) {
    ASSERT_EQ(FUNCTION_initTable(), 1);
    // Only an exact, whole name matches: a different case, a trailing blank, a bare prefix and an
    // extra letter all fail.
    for (const char* name : {"", "ITEM_usewarp", "IuWr ", "ITEM_", "ITEM_useWarpX"}) {
        EXPECT_EQ(FUNCTION_getByName(name), nullptr) << "[" << name << "]";
    }
    EXPECT_EQ(FUNCTION_getByName(nullptr), nullptr);
}

TEST_F(FunctionTableTest, TableShape) {
    ASSERT_EQ(FUNCTION_initTable(), 1);
    std::set<std::string_view> names;
    std::set<ItemFunction> handlers;
    for (int i = 0; i < FUNCTION_NAME_TABLE_SIZE; ++i) {
        const FunctionNameRow& row = FunctionNameTable[i];
        names.insert(row.name);
        handlers.insert(row.handler);
        EXPECT_NE(row.handler, nullptr) << row.name;
        // Rows 40 to 82 are the four-letter names.
        EXPECT_EQ(std::string_view(row.name).size() == 4, i >= 40 && i <= 82) << i << " " << row.name;
        // Compares addresses, not contents: a second row with the same name would find the first
        // one and fail here.
        ASSERT_EQ(FUNCTION_getRowByName(row.name), &row);  // every row is reachable by its name
    }
    // Rows 40 to 82 give 43 short names, the other rows 44 long ones. Of the short names 41 repeat
    // a long-named handler, so 87 names lead to 46 handlers.
    EXPECT_EQ(names.size(), 87u);
    EXPECT_EQ(handlers.size(), 46u);  // 44 long-named handlers and the two known by short names only
    EXPECT_STREQ(FunctionNameTable[0].name, "ITEM_DeleteByWatched");
    EXPECT_STREQ(FunctionNameTable[39].name, "ITEM_useBomb");
    EXPECT_STREQ(FunctionNameTable[40].name, "IDBW");
    EXPECT_STREQ(FunctionNameTable[82].name, "cPWt");
    EXPECT_STREQ(FunctionNameTable[86].name, "core_PetWatch");
}

TEST_F(FunctionTableTest, PlaceholderInitLetsItemsBeMadeAndTheBoxRefusesThePickUp) {
    ASSERT_EQ(FUNCTION_initTable(), 1);
    const FunctionNameRow* init = FUNCTION_getRowByName("IiLG");
    ASSERT_NE(init, nullptr);
    // The form is checked before the cast below, because a call through the wrong signature is
    // undefined. The null argument works only while this handler does not read through it.
    ASSERT_EQ(init->form, ItemHandlerForm::Init);
    EXPECT_NE(reinterpret_cast<ItemInitHandler*>(init->handler)(nullptr), 0);
    const FunctionNameRow* prepickup = FUNCTION_getRowByName("IBpp");
    ASSERT_EQ(prepickup->form, ItemHandlerForm::PrePickup);
    // A box is opened where it lies, never taken into a bag.
    EXPECT_EQ(reinterpret_cast<ItemPrePickupHandler*>(prepickup->handler)(nullptr, 0), -1);
}

TEST_F(FunctionTableTest, DuplicateNameStopsTheBuild) {
    // Rows 0 and 1 share a handler under two names, which is allowed; row 2 repeats the name of
    // row 1, which is not, even though its handler differs. The 2 in the expected message is the
    // index of the repeating row.
    static const FunctionNameRow rows[] = {
        {"ITEM_useWarp", generic(&ITEM_useWarp), ItemHandlerForm::Use},
        {"IuWr", generic(&ITEM_useWarp), ItemHandlerForm::Use},
        {"IuWr", generic(&ITEM_useMap), ItemHandlerForm::Use},
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(FUNCTION_buildTable(rows, 3), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Function Name Table is overlapped (IuWr:2, IuWr).\nIt is not allowed\n"),
              std::string::npos)
        << out;
    // The half-built map is gone; lookups fall back to the compiled-in rows.
    EXPECT_EQ(FUNCTION_getByName("IuMp"), generic(&ITEM_useMap));
    // Builds the full map again, which also shows that a failed build does not block a later one.
    ASSERT_EQ(FUNCTION_initTable(), 1);
    EXPECT_EQ(FUNCTION_getByName("IuWr"), generic(&ITEM_useWarp));
}

}  // namespace
