// Dummies through a real script state: Char.CreateDummy with and without options, the image set of
// the renewal flag, and Char.DelDummy with the characters it refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "char/char_base.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "lua/lua_dummy.h"
#include "map/map_object.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// Joins an item world with a script state, so a test can call a Char function from Lua and then
// read the character's entry directly in C++. The world must exist before the script state opens,
// and teardown goes the other way round.
class LuaDummy : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        GameRules.bankpage = 2;
        // The test of the defaults expects this number back in CHAR_CHARM, so both must change
        // together.
        GameRules.initcharm = 60;
        openScript(nullptr);
        a = bagPlayer(1, "alice", 10, 10);
        // The script's global a holds the character index, not a pointer; expressions such as
        // Char.DelDummy(a) depend on it.
        ASSERT_EQ(exec("a = " + std::to_string(a->data[CHAR_INDEX])), "");
    }
    void TearDown() override {
        closeScript();
        ItemFixture::TearDown();
    }
    // The call's answer as text; what it printed into *console.
    std::string call(const std::string& expr, std::string* console = nullptr) {
        std::string got;
        const std::string out = maptest::captured([&] { got = eval(expr); });
        if (console) *console = out;
        return got;
    }
    // Expects a numeric answer: std::stoi throws on an error text. A negative index records a
    // failure and gives nullptr, so callers assert on the pointer before using it.
    Chara* created(const std::string& expr) {
        const int index = std::stoi(call(expr));
        EXPECT_GE(index, 0) << expr;
        return index >= 0 ? CHAR_getCharPointer(index) : nullptr;
    }
    Chara* a = nullptr;
};

TEST_F(LuaDummy, WithoutOptionsADummyTakesTheDefaults) {
    Chara* d = created("Char.CreateDummy()");
    ASSERT_NE(d, nullptr);
    // Dummies occupy player entries, which is why the last test can run out of them.
    EXPECT_LT(d->data[CHAR_INDEX], CHAR_playerNum);
    EXPECT_TRUE(CHAR_isDummy(d));
    const struct {
        int slot, value;
    } fields[] = {
        {CHAR_USE, 1},
        {CHAR_WHICHTYPE, CHAR_TYPEPLAYER},
        {CHAR_MAPID, 0},
        {CHAR_FLOOR, 777},
        {CHAR_X, 20},
        {CHAR_Y, 90},
        {CHAR_BASEIMAGENUMBER, 10000},
        {CHAR_BASEBASEIMAGENUMBER, 10000},
        {CHAR_ORIGINALIMAGENUMBER, 10000},
        {CHAR_TRIBE, 0},
        {CHAR_WALKINTERVAL, SetupConfig.walkinterval},
        {CHAR_EATTIME, 0},
        {CHAR_EATENDTIME, 0},
        {CHAR_CHARM, 60},
        {CHAR_MAXPOOLPETHAVELIMIT, 10},
        {CHAR_MAXPOOLITEMHAVELIMIT, 40},
        {CHAR_BATTLEINDEX, -1},
        {CHAR_OBJINDEX, -1},  // floor 777 is not loaded: the dummy stands on no map
        {CHAR_POSE, -1},
        {CHAR_WALKINGPET, -1},
        {CHAR_RIDEPET, -1},
        {CHAR_ACTIVE, 1},
        {CHAR_WALKSPEED, 100},
        {CHAR_FD, -1},
        {CHAR_EFFECTBITS, -1},
    };
    for (const auto& f : fields) EXPECT_EQ(d->data[f.slot], f.value) << "slot " << f.slot;
    // Luck is checked as a range, 0 to 5 with both ends allowed, not as one fixed value.
    EXPECT_GE(d->data[CHAR_LUCK], 0);
    EXPECT_LE(d->data[CHAR_LUCK], 5);
    EXPECT_STREQ(CHAR_getChar(d, CHAR_NAME), "");
    EXPECT_GT(std::strlen(CHAR_getChar(d, CHAR_CDKEY)), 0u);
    EXPECT_LE(std::strlen(CHAR_getChar(d, CHAR_CDKEY)), 31u);
    EXPECT_EQ(CHAR_getWorkFlg(__FILE__, __LINE__, d, CHAR_WORKFLG_INVISIBLE), 0);
    // Another argument than a table also gives the defaults; every dummy has its own account id.
    Chara* e = created("Char.CreateDummy(5)");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data[CHAR_FLOOR], 777);
    EXPECT_STRNE(CHAR_getChar(d, CHAR_CDKEY), CHAR_getChar(e, CHAR_CDKEY));
}

TEST_F(LuaDummy, OptionsPlaceTheDummyOnTheMapAndTheRenewalFlagPicksTheImageSet) {
    Chara* d = created(
        "Char.CreateDummy({floor = 100, x = 11, y = 10, image = 105100, name = "
        "'a dummy whose name is far too long for it'})");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->data[CHAR_FLOOR], 100);
    EXPECT_EQ(d->data[CHAR_X], 11);
    // The name is cut to its first 31 characters.
    EXPECT_STREQ(CHAR_getChar(d, CHAR_NAME), "a dummy whose name is far too l");
    // Unlike the default dummy, this one stands on a map, so the object and the character must
    // point at each other.
    ASSERT_GE(d->data[CHAR_OBJINDEX], 0);
    EXPECT_EQ(OBJECT_getType(d->data[CHAR_OBJINDEX]), OBJTYPE_CHARA);
    EXPECT_EQ(OBJECT_getIndex(d->data[CHAR_OBJINDEX]), d->data[CHAR_INDEX]);
    // Renewal flag 0: the new set goes back to the old one; the image shown stays.
    EXPECT_EQ(d->data[CHAR_BASEIMAGENUMBER], 105100);
    EXPECT_EQ(d->data[CHAR_BASEBASEIMAGENUMBER], 100100);
    EXPECT_EQ(d->data[CHAR_ORIGINALIMAGENUMBER], 100100);

    // Flag 1 moves 100100 up by 5000 to 105100 but leaves 100500 alone; flag 0 moves 105499 down
    // to 100499 and keeps 100100. With flag 2, 105100 stays.
    const struct {
        int flag, image, base;
    } cases[] = {
        {1, 100100, 105100}, {1, 100500, 100500}, {0, 105499, 100499},
        {0, 100100, 100100}, {2, 105100, 105100},
    };
    for (const auto& k : cases) {
        d->data[CHAR_RENEWALFLG] = k.flag;
        // Both fields are set again for each case because the call rewrites them.
        d->data[CHAR_BASEBASEIMAGENUMBER] = d->data[CHAR_ORIGINALIMAGENUMBER] = k.image;
        LUA_applyDummyImageSet(d);
        EXPECT_EQ(d->data[CHAR_BASEBASEIMAGENUMBER], k.base) << k.flag << "/" << k.image;
        EXPECT_EQ(d->data[CHAR_ORIGINALIMAGENUMBER], k.base) << k.flag << "/" << k.image;
    }
}

TEST_F(LuaDummy, DelDummyDeletesDummiesOnly) {
    Chara* d = created("Char.CreateDummy({floor = 100, x = 12, y = 10})");
    ASSERT_NE(d, nullptr);
    const std::string di = std::to_string(d->data[CHAR_INDEX]);
    // Kept from before the deletion, to check later that this very object entry was released.
    const int obj = d->data[CHAR_OBJINDEX];
    ASSERT_GE(obj, 0);

    // A byte copy of the whole character shows that the refusal changed no field, beyond answering
    // -1.
    Chara before = *a;
    std::string console;
    EXPECT_EQ(call("Char.DelDummy(a)", &console), "-1") << "a logged-in player";
    EXPECT_EQ(std::memcmp(&before, a, sizeof before), 0);
    // -1 is refused silently, while 99999 gives the same answer but also prints an error.
    EXPECT_EQ(call("Char.DelDummy(-1)", &console), "-1");
    EXPECT_EQ(console, "");
    EXPECT_EQ(call("Char.DelDummy(99999)", &console), "-1");
    EXPECT_NE(console.find("Error"), std::string::npos) << console;
    // Wrong argument counts and a text raise a script error instead of answering -1, even though
    // '1' could be read as a number.
    for (const char* bad : {"Char.DelDummy()", "Char.DelDummy('" /* a text */ "1')", "Char.DelDummy(1, 2)"})
        EXPECT_EQ(call(bad).rfind("ERR:", 0), 0u) << bad;

    EXPECT_EQ(call("Char.DelDummy(" + di + ")"), "0");
    EXPECT_EQ(d->data[CHAR_USE], 0);
    EXPECT_EQ(OBJECT_getType(obj), OBJTYPE_NOUSE);
    EXPECT_EQ(call("Char.DelDummy(" + di + ")"), "-1") << "already gone";
}

TEST_F(LuaDummy, WithoutAFreePlayerEntryNoDummyIsMade) {
    std::string console;
    std::string got;
    // The bound allows one call more than there are player entries, so the loop ends even if -1
    // never comes. console keeps only the last call's output, which is that of the refused
    // creation.
    for (int i = 0; i <= CHAR_playerNum && got != "-1"; ++i) got = call("Char.CreateDummy()", &console);
    EXPECT_EQ(got, "-1");
    EXPECT_NE(console.find("char/char_base"), std::string::npos) << "the free-list message: " << console;
}

}  // namespace
