// The Item script functions of custom types, job equipment levels, the enemy-level switch, the owner
// link between an item and a character, and an item's extension data, through a real script state on
// real character and item tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "ext/item_ext.h"
#include "item/item.h"
#include "lua/lua_modules.h"
#include "skill/jobs.h"
#include "support/lua_eval.h"
#include "support/test_env.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// The id of the only job these tests write to the jobs file; 99 serves as a job that does not
// exist.
constexpr int kJob = 7;
// The first slot SetCharPointer tries when it looks for room; the tests count bag places from
// here.
constexpr int kBag = 8;

// A job row whose equipment level for built-in type t is 100 + t.
std::string levelledJobRow(const char* name, int id) {
    // The columns go by position: six leading ones, five of -1, one level per built-in type, then
    // five zeros. Type 5 therefore gets 105 and type 17 gets 117, so a level read from the wrong
    // column shows at once.
    std::vector<std::string> c = {name, name, std::to_string(id), "1", "0", "0"};
    for (int i = 0; i < 5; ++i) c.push_back("-1");
    for (int t = 0; t < JOBS_FILEITEMTYPES; ++t) c.push_back(std::to_string(100 + t));
    for (int i = 0; i < 5; ++i) c.push_back("0");
    return worldtest::tabs(c);
}

// "参数无效: n" in the server's text encoding.
std::string createTypeError(int n) {
    // The text is written as byte escapes so that it does not depend on the encoding of this
    // source file; n is the position of the refused argument.
    return "\xb2\xce\xca\xfd\xce\xde\xd0\xa7: " + std::to_string(n);
}

// The fixture has two players on connections 1 and 2, a pet and an enemy, plus a job table with
// known levels. An owner link has two sides, the slot of the character and the pointer on the
// item, and most tests check both, together with the slot lines sent to each player.
class LuaItemFunctions : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // The jobs file and its path must be in place before JOBS_readJobsFile runs. It lies in
        // the fixture's temporary directory, which lasts as long as the test object.
        worldtest::setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", levelledJobRow("Smith", kJob));
        testing::internal::CaptureStdout();
        ASSERT_EQ(JOBS_readJobsFile(), 1);
        testing::internal::GetCapturedStdout();
        openScript(nullptr);
        a = bagPlayer(1, "alice", 10, 10);
        b = bagPlayer(2, "bob", 12, 10);
        pet = worldtest::newChara(1, CHAR_TYPEPET);
        enemy = worldtest::newChara(2, CHAR_TYPEENEMY);
        ASSERT_TRUE(pet && enemy);
        ASSERT_EQ(
            exec("a = " + idx(a) + "; b = " + idx(b) + "; pet = " + idx(pet) + "; enemy = " + idx(enemy)),
            "");
        // Forgets what the setup sent, so slotsSent starts at zero in each test.
        clearSent();
    }
    // Undoes SetUp in reverse: the script state first, then the job table, then the characters and
    // items.
    void TearDown() override {
        closeScript();
        JOBS_freeTable();
        ItemFixture::TearDown();
    }
    static std::string idx(const Chara* c) { return std::to_string(c->data[CHAR_INDEX]); }
    // The call's answers as text, what it printed kept off the output.
    std::string call(const std::string& expr) {
        std::string got;
        maptest::captured([&] { got = luatest::results(L, expr); });
        return got;
    }
    // The error a chunk raises ("" when none).
    std::string raised(const std::string& chunk) {
        std::string err;
        maptest::captured([&] { err = exec(chunk); });
        return err;
    }
    static bool mentions(const std::string& error, const std::string& text) {
        // An empty error never matches, because a search for an empty text would otherwise succeed
        // even when nothing was raised.
        return !error.empty() && error.find(text) != std::string::npos;
    }
    // An item held in slot `slot` of c, c its owner; its index is the global `name`.
    int give(Chara* c, int slot, const std::string& name) {
        const int index = worldtest::makeItem(10, 0);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, index);
        // Sets the item's side of the link as well as the slot, so a test starts from a pair that
        // agrees.
        ITEM_setCharPointer(index, c);
        EXPECT_EQ(exec(name + " = " + std::to_string(index)), "");
        return index;
    }
    static int slotOf(Chara* c, int slot) { return CHAR_itemIndexes(c)[slot]; }
    static size_t slotsSent(int fd) {
        // Lines waiting to go out are sent first; the count then covers everything since the last
        // clearSent.
        flush(fd);
        return named(fd, "rU").size();
    }

    testenv::TempDir tmp;
    Chara* a = nullptr;
    Chara* b = nullptr;
    Chara* pet = nullptr;
    Chara* enemy = nullptr;
};

// ---- the module's table ----------------------------------------------------------------------------

TEST_F(LuaItemFunctions, TableHoldsTheseRowsInTheModulesOrder) {
    const std::vector<std::string> order = {"CreateNewItemType",
                                            "GetNewItemType",
                                            "SetItemTypeEquipLevelForJob",
                                            "GetItemTypeEquipLevelForJob",
                                            "IsWeaponType",
                                            "SetCharPointer",
                                            "GetCharPointer",
                                            "RemoveCharPointer",
                                            "MakeItem",
                                            "UnlinkItem",
                                            "TohelosIgnoreEnemyLv",
                                            "GetExtData",
                                            "SetExtData",
                                            "GetOwner"};
    size_t next = 0;
    // Walks the table up to its row with a null name and moves on in the list only when the next
    // expected name turns up. Other rows may stand in between, but a missing or misplaced one
    // stops next short of 14.
    for (const luaL_Reg* row = LuaModule_Item; row->name; ++row)
        if (next < order.size() && order[next] == row->name) ++next;
    EXPECT_EQ(next, order.size());
}

// ---- custom types ----------------------------------------------------------------------------------

TEST_F(LuaItemFunctions, ARegisteredTypeReadsBackWithItsPlaceKeptAsTheHand) {
    EXPECT_EQ(call("Item.CreateNewItemType(70, 'lance', 12345, 3, 1)"), "1");
    // The answers are type, name, hand, the third argument and the last one. Place 3 reads back as
    // 2, while place 1 of the second registration stays 1.
    EXPECT_EQ(call("Item.GetNewItemType(70)"), "70 lance 2 12345 1");
    EXPECT_EQ(call("Item.GetNewItemType('70')"), "70 lance 2 12345 1");  // a numeric text is a number
    EXPECT_EQ(call("Item.GetNewItemType(71)"), "nil");
    // Registering a type again replaces its earlier values instead of being refused.
    EXPECT_EQ(call("Item.CreateNewItemType(70, 'pike', -1, 1, 0)"), "1");
    EXPECT_EQ(call("Item.GetNewItemType(70)"), "70 pike 1 -1 0");
    EXPECT_EQ(ITEM_isCustomItemType(70), 1);
}

TEST_F(LuaItemFunctions, IsWeaponTypeAnswersBuiltInWeaponsAndRegisteredWeaponTypes) {
    // The last argument decides: 74 has 4 there and counts as a weapon, 75 has 0 and does not, and
    // 76 was never registered.
    call("Item.CreateNewItemType(74, 'axe', -1, 2, 4)");
    call("Item.CreateNewItemType(75, 'shield', -1, 2, 0)");
    call("Item.CreateNewItemType(60, 'low', -1, 2, 1)");  // stored, but built-in types are never looked up
    struct Case {
        const char* type;
        const char* answer;
    };
    const Case cases[] = {{"0", "true"},  {"6", "true"},   {"7", "false"},  {"60", "false"},
                          {"74", "true"}, {"75", "false"}, {"76", "false"}, {"-1", "false"}};
    for (const Case& c : cases)
        EXPECT_EQ(call(std::string("Item.IsWeaponType(") + c.type + ")"), c.answer) << c.type;
}

TEST_F(LuaItemFunctions, TypeFunctionsRefuseBadArguments) {
    for (int n = 1; n <= 5; ++n) {
        std::vector<std::string> args = {"78", "'lance'", "1", "2", "3"};
        // Spoils one argument per round. The name gets a number, because it must be a real string
        // even though Lua could convert 5 to text; the others get a table. The error must name
        // exactly that position.
        args[static_cast<size_t>(n - 1)] = n == 2 ? "5" : "{}";
        const std::string chunk = "Item.CreateNewItemType(" + args[0] + "," + args[1] + "," + args[2] + "," +
                                  args[3] + "," + args[4] + ")";
        EXPECT_TRUE(mentions(raised(chunk), createTypeError(n))) << chunk;
    }
    EXPECT_TRUE(mentions(raised("Item.CreateNewItemType(70, 'a', 1, 2)"), text(2300)));
    EXPECT_TRUE(mentions(raised("Item.GetNewItemType()"), text(2300)));
    EXPECT_TRUE(mentions(raised("Item.GetNewItemType('x')"), text(3801)));
    EXPECT_TRUE(mentions(raised("Item.IsWeaponType(1, 2)"), text(2300)));
    EXPECT_TRUE(mentions(raised("Item.IsWeaponType(nil)"), text(3801)));
    // Type 78 appears only in the refused calls, so finding nothing shows that none of them stored
    // a part of the type before failing.
    EXPECT_EQ(ITEM_getCustomType(78), nullptr);
}

// ---- job equipment levels --------------------------------------------------------------------------

TEST_F(LuaItemFunctions, JobLevelsComeFromTheJobTableOrTheScriptsStore) {
    const std::string job = std::to_string(kJob);
    // 105 is the level written for type 5 in the jobs file, 100 + 5.
    EXPECT_EQ(call("Item.GetItemTypeEquipLevelForJob(" + job + ", 5)"), "105");
    EXPECT_EQ(call("Item.GetItemTypeEquipLevelForJob(" + job + ", 55)"), "117");  // type 17's level
    // Type 80 has no level until a script sets one, so the same question gives -1 before the call
    // below and 33 after it.
    EXPECT_EQ(call("Item.GetItemTypeEquipLevelForJob(" + job + ", 80)"), "-1");
    EXPECT_EQ(call("Item.SetItemTypeEquipLevelForJob(" + job + ", 80, 33)"), "true");
    EXPECT_EQ(call("Item.GetItemTypeEquipLevelForJob(" + job + ", 80)"), "33");
    // A level can be stored only for a job in the job table; for an unknown job the write gives
    // false and the read -1.
    EXPECT_EQ(call("Item.SetItemTypeEquipLevelForJob(99, 80, 33)"), "false");
    EXPECT_EQ(call("Item.GetItemTypeEquipLevelForJob(99, 5)"), "-1");
    // These two functions use the same message for a wrong count and for an argument of the wrong
    // kind.
    for (const char* chunk :
         {"Item.SetItemTypeEquipLevelForJob(7, 80)", "Item.SetItemTypeEquipLevelForJob(7, 'x', 1)",
          "Item.GetItemTypeEquipLevelForJob(7)", "Item.GetItemTypeEquipLevelForJob(7, {})"})
        EXPECT_TRUE(mentions(raised(chunk), text(3800))) << chunk;
}

// ---- the enemy level switch ------------------------------------------------------------------------

TEST_F(LuaItemFunctions, TohelosIgnoreEnemyLvSetsTheOppositeOfItsFlag) {
    struct Case {
        const char* flag;
        int check;
    };
    // A number counts as a flag by whether it is zero, unlike in Lua itself, where 0 is true: 0
    // acts as false and sets 1, while 2 acts as true and sets 0.
    const Case cases[] = {{"true", 0}, {"false", 1}, {"0", 1}, {"2", 0}};
    for (const Case& c : cases) {
        // -5 is neither possible result, so each round proves that the call wrote the switch and
        // did not find it already right.
        GameRules.checktoheloslevel = -5;
        EXPECT_EQ(call(std::string("Item.TohelosIgnoreEnemyLv(") + c.flag + ")"), "0");
        EXPECT_EQ(GameRules.checktoheloslevel, c.check) << c.flag;
    }
    EXPECT_TRUE(mentions(raised("Item.TohelosIgnoreEnemyLv({})"), text(3801)));
    EXPECT_TRUE(mentions(raised("Item.TohelosIgnoreEnemyLv()"), text(2300)));
}

// ---- the owner link ----------------------------------------------------------------------------------

TEST_F(LuaItemFunctions, SetCharPointerMovesTheItemIntoTheFirstEmptyBagSlot) {
    const int item = give(a, kBag + 2, "i");
    // Slot 8 of b is taken beforehand, so the first empty place is 9 and the item's old place, 10,
    // cannot be mistaken for it.
    CHAR_setItemIndex(__FILE__, __LINE__, b, kBag, worldtest::makeItem(11, 0));
    EXPECT_EQ(call("Item.SetCharPointer(i, b)"), "0");
    EXPECT_EQ(slotOf(a, kBag + 2), -1);
    EXPECT_EQ(slotOf(b, kBag + 1), item);
    EXPECT_EQ(ITEM_getCharPointer(item), b);
    // Both players must learn of the move: the one whose slot was emptied and the one whose slot
    // was filled, with one line each.
    EXPECT_EQ(slotsSent(1), 1u);
    EXPECT_EQ(slotsSent(2), 1u);
    // Without this the next count would include the line of the first move.
    clearSent();
    EXPECT_EQ(call("Item.SetCharPointer(i, b)"), "0");  // already the owner: nothing moves
    EXPECT_EQ(slotsSent(2), 0u);
    EXPECT_EQ(call("Item.GetOwner(i)"), idx(b));
}

TEST_F(LuaItemFunctions, SetCharPointerOntoAHolderOnlyChangesTheOwner) {
    const int item = give(a, kBag, "i");
    // The same index now stands in slot 8 of a and slot 12 of b. The next line makes a the owner,
    // so the call has to find the item in b's bag instead of trusting the owner pointer.
    CHAR_setItemIndex(__FILE__, __LINE__, b, kBag + 4, item);
    ITEM_setCharPointer(item, a);  // b holds it without owning it
    EXPECT_EQ(call("Item.SetCharPointer(i, b)"), "0");
    EXPECT_EQ(slotOf(b, kBag + 4), item);
    // The first empty slot stays empty; putting the item there as well would make b hold it twice.
    EXPECT_EQ(slotOf(b, kBag), -1);
    EXPECT_EQ(slotOf(a, kBag), -1);  // the previous owner lets go
    EXPECT_EQ(ITEM_getCharPointer(item), b);
}

TEST_F(LuaItemFunctions, SetCharPointerIntoAFullBagChangesNothing) {
    const int item = give(a, kBag, "i");
    // Fills every slot from the first bag slot to the end, so the search finds no room.
    for (int s = kBag; s < CHAR_itemSlotNum(); ++s)
        CHAR_setItemIndex(__FILE__, __LINE__, b, s, worldtest::makeItem(11, 0));
    EXPECT_EQ(call("Item.SetCharPointer(i, b)"), "-3");
    // A refusal must leave the old link whole. If a's slot were emptied before the search for
    // room, the item would end up in nobody's bag.
    EXPECT_EQ(slotOf(a, kBag), item);
    EXPECT_EQ(ITEM_getCharPointer(item), a);
    EXPECT_EQ(slotsSent(1), 0u);
}

TEST_F(LuaItemFunctions, SetCharPointerLeavesAnItemOnTheFloorWhereItLies) {
    const int item = worldtest::makeItem(10, 0);
    // Marks the item as lying on the floor as object 3, with no owner and no slot. The call
    // refuses it with -3, the same code as for a full bag.
    ITEM_setWorkObjIndex(item, 3);
    ASSERT_EQ(exec("f = " + std::to_string(item)), "");
    EXPECT_EQ(call("Item.SetCharPointer(f, b)"), "-3");
    // Looks through every slot, also those before the bag, since the item must not turn up
    // anywhere on b.
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) EXPECT_NE(slotOf(b, s), item) << s;
    EXPECT_EQ(ITEM_getCharPointer(item), nullptr);
    EXPECT_EQ(ITEM_itemArray[item].part.worldObjIndex, 3);
    EXPECT_EQ(slotsSent(2), 0u);
}

TEST_F(LuaItemFunctions, SetCharPointerTakesACharacterRecordAndRefusesOtherKinds) {
    const int item = give(a, kBag, "i");
    // Keeps the record from GetCharPointer in a global, to show that SetCharPointer accepts it in
    // place of a character index.
    ASSERT_EQ(exec("p = Item.GetCharPointer(i)"), "");
    const int loose = worldtest::makeItem(12, 0);
    ASSERT_EQ(exec("j = " + std::to_string(loose)), "");
    EXPECT_EQ(call("Item.SetCharPointer(j, p)"), "0");  // the record of a, as GetCharPointer gave it
    EXPECT_EQ(ITEM_getCharPointer(loose), a);
    // Slot 8 already holds the first item, so the second goes into slot 9.
    EXPECT_EQ(slotOf(a, kBag + 1), loose);
    // An enemy cannot own items and gives -1, just like an index outside the table; a bad item
    // gives -2. Arguments of the wrong kind raise instead.
    EXPECT_EQ(call("Item.SetCharPointer(j, enemy)"), "-1");
    EXPECT_EQ(call("Item.SetCharPointer(j, 99999)"), "-1");
    EXPECT_EQ(call("Item.SetCharPointer(0, a)"), "-2");
    EXPECT_TRUE(mentions(raised("Item.SetCharPointer(j, 'a')"), text(3802)));
    EXPECT_TRUE(mentions(raised("Item.SetCharPointer(j)"), text(2300)));
    EXPECT_TRUE(mentions(raised("Item.SetCharPointer('x', a)"), text(3801)));
    EXPECT_EQ(ITEM_getCharPointer(item), a);
}

TEST_F(LuaItemFunctions, RemoveCharPointerAndUnlinkItemEmptyTheOwnersSlots) {
    const int kept = give(a, kBag, "i");
    // The same item stands in two slots of its owner. Removing the link has to empty both, or the
    // second slot would go on naming an item without an owner.
    CHAR_setItemIndex(__FILE__, __LINE__, a, kBag + 3, kept);
    // The call answers with a value whose text the test cannot know, so it only asks whether it is
    // nil.
    EXPECT_EQ(call("Item.RemoveCharPointer(i) == nil"), "false");
    EXPECT_EQ(call("Item.GetOwner(i)"), "-1");
    EXPECT_EQ(slotOf(a, kBag), -1);
    EXPECT_EQ(slotOf(a, kBag + 3), -1);
    // One line for each emptied slot.
    EXPECT_EQ(slotsSent(1), 2u);
    // RemoveCharPointer only cuts the link and the item lives on; UnlinkItem below also releases
    // the item itself.
    EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, kept), 1);

    const int gone = give(a, kBag + 5, "k");
    EXPECT_EQ(call("Item.UnlinkItem(k)"), "0");
    EXPECT_EQ(slotOf(a, kBag + 5), -1);
    EXPECT_EQ(ITEM_itemArray[gone].used, 0u);
    // The entry was released by the first call, so its index no longer names an item: these
    // functions answer -1, while GetOwner raises an error.
    EXPECT_EQ(call("Item.UnlinkItem(k)"), "-1");
    EXPECT_EQ(call("Item.RemoveCharPointer(k)"), "-1");
    EXPECT_EQ(call("Item.GetCharPointer(k)"), "-1");
    EXPECT_TRUE(mentions(raised("Item.GetOwner(k)"), text(3801)));
}

// ---- extension data --------------------------------------------------------------------------------

TEST_F(LuaItemFunctions, ExtDataKeepsIntegersNumbersAndTexts) {
    const int item = give(a, kBag, "i");
    // A number without a fraction is kept as an integer, 3.5 as a double, and the text '3' stays a
    // text although it looks like a number.
    EXPECT_EQ(call("Item.SetExtData(i, 'n', 3.0)"), "0");
    EXPECT_EQ(call("Item.SetExtData(i, 'f', 3.5)"), "0");
    EXPECT_EQ(call("Item.SetExtData(i, 's', '3')"), "0");
    const ExtData* store = ITEM_getExtData(item);
    ASSERT_NE(ExtData_find(store, "n"), nullptr);
    EXPECT_EQ(ExtData_find(store, "n")->kind, ExtValue::Int);
    EXPECT_EQ(ExtData_find(store, "f")->kind, ExtValue::Double);
    EXPECT_EQ(ExtData_find(store, "s")->kind, ExtValue::Text);
    EXPECT_EQ(call("Item.GetExtData(i, 'n')"), "3");
    EXPECT_EQ(call("Item.GetExtData(i, 'f')"), "3.5");
    // Asks for the type, because the text '3' and the number 3 would look the same once turned
    // into text.
    EXPECT_EQ(call("type(Item.GetExtData(i, 's'))"), "string");
    // Storing nil succeeds, and the key then reads as nil.
    EXPECT_EQ(call("Item.SetExtData(i, 'n', nil)"), "0");
    EXPECT_EQ(call("Item.GetExtData(i, 'n')"), "nil");
}

TEST_F(LuaItemFunctions, ExtDataRefusesBadKeysValuesAndItems) {
    give(a, kBag, "i");
    // argument: raised as the engine's bad-argument error rather than the plain text alone.
    struct Case {
        const char* chunk;
        int msg;
        bool argument;
    };
    // The two functions differ on a key that is a number: SetExtData raises it as a bad argument,
    // GetExtData with the plain text. The key '-1' is refused with the same message as an empty
    // key.
    const Case cases[] = {
        {"Item.SetExtData(i, '-1', 1)", 3802, false}, {"Item.SetExtData(i, '', 1)", 3802, false},
        {"Item.SetExtData(i, 5, 1)", 3802, true},     {"Item.SetExtData(i, 'k', {})", 3803, false},
        {"Item.SetExtData(i, 'k')", 2300, true},      {"Item.SetExtData(0, 'k', 1)", 3801, true},
        {"Item.GetExtData(i)", 3800, true},           {"Item.GetExtData('x', 'k')", 3801, true},
        {"Item.GetExtData(0, 'k')", 3801, true},      {"Item.GetExtData(i, '')", 3802, false},
        {"Item.GetExtData(i, 5)", 3802, false},
    };
    for (const Case& c : cases) {
        const std::string error = raised(c.chunk);
        EXPECT_TRUE(mentions(error, text(c.msg))) << c.chunk;
        // Compares in both directions, so a plain error that turns into an argument error fails
        // just as the reverse does.
        EXPECT_EQ(mentions(error, "bad argument"), c.argument) << c.chunk << ": " << error;
    }
    // None of the refused writes may leave a key behind. The item is found again through the bag
    // slot, as its index was not kept.
    EXPECT_EQ(ExtData_size(ITEM_getExtData(CHAR_itemIndexes(a)[kBag])), 0u);
}

}  // namespace
