// The script module Stall and the four stall events through a real script state on real character,
// item and object tables.

#include <gtest/gtest.h>

#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/stall.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "test_quiet_calls.h"
#include "test_stall_fixture.h"

namespace {

// Twenty item prices as the text of a Lua table. Lua counts from 1 but the module's positions
// start at 0, so the first entry is the price at position 0.
const std::string kItems = "{100,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}";
// Five pet prices in the same form, with 40 at position 0.
const std::string kPets = "{40,0,0,0,0}";

// Fixture with a seller who owns one item and one pet, and a buyer with gold. Scripts know the two
// as s and b, by character index; the stall stays closed until a test calls open().
class LuaStall : public worldtest::StallFixture, protected scripttest::QuietCalls {
  protected:
    void SetUp() override {
        StallFixture::SetUp();
        openScript(nullptr);
        // Each trader starts with 1000 gold, the figure from which the buying test's final balance
        // follows.
        addTraders(1000);
        item = give(seller, 8);
        pet = petOf(seller, 5);
        // A failure recorded inside the helper does not end SetUp by itself, so it is looked for
        // here before the pet is used.
        ASSERT_FALSE(HasFailure()) << "the seller took no pet";
        ASSERT_EQ(exec("s = " + idx(seller) + "; b = " + idx(buyer)), "");
        clearSent();
    }
    void TearDown() override {
        closeScript();
        StallFixture::TearDown();
    }
    // Opens the seller's stall with the two price lists and returns the script's answer as text: 1
    // when it opened, -3 when it is open already.
    std::string open() { return call("Stall.Start(s, 'shop', 'desc', " + kItems + ", " + kPets + ")"); }

    Chara* pet = nullptr;
    int item = -1;
};

// Without an open stall a price query gives -3. With one, -1 stands for a bad character and -2 for
// a bad position.
TEST_F(LuaStall, PricesReadBackAndTheirCodes) {
    EXPECT_EQ(call("Stall.GetItemPrice(s, 0)"), "-3");
    EXPECT_EQ(open(), "1");
    EXPECT_EQ(open(), "-3");
    // Valid positions are 0 to 19 for items and 0 to 4 for pets, so 20 and 5 are the first ones
    // refused. An entry given as 0 reads back as 0 and is no error.
    const struct {
        const char* expr;
        const char* want;
    } kCases[] = {
        {"Stall.GetItemPrice(s, 0)", "100"}, {"Stall.GetItemPrice(s, 19)", "0"},
        {"Stall.GetItemPrice(s, 20)", "-2"}, {"Stall.GetItemPrice(s, -1)", "-2"},
        {"Stall.GetPetPrice(s, 0)", "40"},   {"Stall.GetPetPrice(s, 5)", "-2"},
        {"Stall.GetItemPrice(-1, 0)", "-1"}, {"Stall.GetPetPrice(99999, 0)", "-1"},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.expr);
        EXPECT_EQ(call(k.expr), k.want);
    }
}

// Both indexes give -1, but only the one beyond the table leaves a message on the console; scripts
// can pass on a -1 from another lookup quietly.
TEST_F(LuaStall, AnIndexOutsideTheTableWarnsButMinusOneDoesNot) {
    std::string console;
    EXPECT_EQ(call("Stall.GetItemPrice(99999, 0)", &console), "-1");
    EXPECT_NE(console.find("Error"), std::string::npos);
    EXPECT_EQ(call("Stall.GetItemPrice(-1, 0)", &console), "-1");
    EXPECT_EQ(console.find("Error"), std::string::npos);
}

TEST_F(LuaStall, BadArgumentsRaiseTheirErrors) {
    // A wrong count uses the catalogue's text, a wrong type a fixed English one. The other
    // arguments of each call have the right type, so only the tested one can raise.
    const struct {
        const char* chunk;
        std::string text;
    } kCases[] = {
        {"Stall.GetItemPrice(s)", TRANSLATE_getText(2300)},
        {"Stall.End()", TRANSLATE_getText(2300)},
        {"Stall.BuyItem(b, s)", TRANSLATE_getText(2300)},
        {"Stall.GetItemPrice('x', 0)", "invalid charIndex"},
        {"Stall.GetPetPrice(s, 'x')", "invalid position"},
        {"Stall.Start(s, 1, 'd', {}, {})", "invalid name"},
        {"Stall.Start(s, 'n', nil, {}, {})", "invalid desc"},
        {"Stall.Start(s, 'n', 'd', 5, {})", "invalid price of items"},
        {"Stall.Start(s, 'n', 'd', {}, 'x')", "invalid price of pets"},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.chunk);
        // The raised() after << runs only when the check fails, so a passing case calls the module
        // once.
        EXPECT_NE(raised(k.chunk).find(k.text), std::string::npos) << raised(k.chunk);
    }
}

TEST_F(LuaStall, BuyingThroughTheModuleAndTheEvents) {
    // The start values -1 and '' show whether a handler ran at all. onStart is registered by name
    // further down, whereas the sold and end handlers are found simply because their global names
    // equal the event names.
    ASSERT_EQ(exec("started = -1; sold = ''; ended = -1\n"
                   "function onStart(i) started = i; return 0 end\n"
                   "function CharaStallSoldEvent(b, s, it, p, price) sold = "
                   "b..','..s..','..it..','..p..','..price end\n"
                   "function CharaStallEndEvent(i) ended = i end"),
              "");
    NPC_Lua_RegisterEvent("CharaStallStartEvent", "onStart");
    // onStart answers 0 and the stall still opens.
    EXPECT_EQ(open(), "1");
    EXPECT_EQ(global("started"), idx(seller));
    // The refused purchases come first, so the final balance also proves that they cost nothing.
    EXPECT_EQ(call("Stall.BuyItem(b, s, 20)"), "-3");
    EXPECT_EQ(call("Stall.BuyItem(b, 99999, 0)"), "-2");
    EXPECT_EQ(call("Stall.BuyItem(b, s, 0)"), "1");
    // The sold event receives buyer, seller, item index, pet and price. For an item sale the pet
    // argument is -1.
    EXPECT_EQ(global("sold"), idx(buyer) + "," + idx(seller) + "," + std::to_string(item) + ",-1,100");
    EXPECT_EQ(ITEM_getCharPointer(item), buyer);
    EXPECT_EQ(call("Stall.BuyPet(b, s, 0)"), "1");
    EXPECT_EQ(CHAR_getPetOwner(pet), buyer);
    // 1000 - 100 for the item - 40 for the pet = 860.
    EXPECT_EQ(buyer->data[CHAR_GOLD], 860);
    EXPECT_EQ(call("Stall.End(s)"), "1");
    EXPECT_EQ(global("ended"), idx(seller));
    // The stall is closed now: ending it again gives -3 and buying from it -5.
    EXPECT_EQ(call("Stall.End(s)"), "-3");
    EXPECT_EQ(call("Stall.BuyPet(b, s, 0)"), "-5");
}

TEST_F(LuaStall, TheBrowseEventAnswersTheBrowse) {
    // Multiplying the first argument by 1000 puts both into one number, so swapped arguments would
    // show; a viewer 1 and a seller 2 would give 1002.
    ASSERT_EQ(exec("function onBrowse(v, s) return v * 1000 + s end"), "");
    NPC_Lua_RegisterEvent("CharaStallBrowseEvent", "onBrowse");
    EXPECT_EQ(open(), "1");
    // The game clock is moved on by hand, so that the browse happens five seconds after the
    // opening without any waiting.
    NowTime.sec += 5;
    // The handler's return value becomes the result of STALL_Browse. The stall is named by the
    // seller's object, not by the character index.
    EXPECT_EQ(STALL_Browse(buyer, obj(seller)), buyer->data[CHAR_INDEX] * 1000 + seller->data[CHAR_INDEX]);
}

// The handler is reached by its global name alone. Its error is printed, and the purchase is still
// complete and answers 1.
TEST_F(LuaStall, AFailingSoldEventPrintsItsError) {
    ASSERT_EQ(exec("function CharaStallSoldEvent() error('boom') end"), "");
    EXPECT_EQ(open(), "1");
    std::string console;
    EXPECT_EQ(call("Stall.BuyItem(b, s, 0)", &console), "1");
    EXPECT_NE(console.find("[LUA] CharaStallSoldEvent error:"), std::string::npos) << console;
}

}  // namespace
