// Per-character script callbacks through a real script state and real characters on a real floor:
// the Char setters and unsetters with their codes and argument errors, the common first step that
// runs a handler's script file, and the native handlers as the walking, talking, watching and loop
// code calls them, with the stack left as it was on every path.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "char/char_base.h"
#include "char/char_loop.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/const_source.h"
#include "ext/ext_data.h"
#include "lua/lua_char_api.h"
#include "lua/lua_internal.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"

namespace {

using chartest::CharFixture;

// A userdata of the asked size, for "AINew" stand-ins.
int makeBuffer(lua_State* L) {
    // A size that is no number raises a Lua error here, before anything is allocated. The 0xff
    // fill makes an untouched 32-bit word read back as -1, which is how the watch test tells a
    // header left alone from one that was written.
    const size_t size = static_cast<size_t>(luaL_checkinteger(L, 1));
    std::memset(lua_newuserdata(L, size), 0xff, size);
    return 1;
}

// EndChara(index): the entry stops being in use, as when a script deletes the character.
int endChara(lua_State* L) {
    // The index is used without a range check, so a script has to pass one inside the table. Only
    // the in-use flag is cleared; position and object stay as they were, and the walk tests still
    // read them afterwards.
    CHAR_charaArray[luaL_checkinteger(L, 1)].data[CHAR_USE] = 0;
    return 0;
}

// The 32-bit value at byte `offset` of the userdata in global `name`.
int32_t bufferInt(lua_State* L, const char* name, size_t offset) {
    // The global has to hold a userdata of at least `offset` + 4 bytes, since neither its type nor
    // its size is checked here. The value is copied out before the pop, and memcpy asks nothing of
    // the alignment at `offset`.
    lua_getglobal(L, name);
    int32_t v = 0;
    std::memcpy(&v, static_cast<const char*>(lua_touserdata(L, -1)) + offset, sizeof v);
    lua_pop(L, 1);
    return v;
}

// Tests build the call text as "Char.Set" or "Char.Unset" + kind + "Event", so a name here has to
// follow that pattern exactly. The Init kind has no row; tests that need it store its name with
// bind().
const luaL_Reg kCharRows[] = {
    {"SetWalkPreEvent", LUA_charSetWalkPreEvent},
    {"SetWalkPostEvent", LUA_charSetWalkPostEvent},
    {"SetPostOverEvent", LUA_charSetPostOverEvent},
    {"SetLoopEvent", LUA_charSetLoopEvent},
    {"SetTalkedEvent", LUA_charSetTalkedEvent},
    {"SetWindowTalkedEvent", LUA_charSetWindowTalkedEvent},
    {"SetItemPutEvent", LUA_charSetItemPutEvent},
    {"SetWatchEvent", LUA_charSetWatchEvent},
    {"UnsetWalkPostEvent", LUA_charUnsetWalkPostEvent},
    {"UnsetWalkPreEvent", LUA_charUnsetWalkPreEvent},
    {"UnsetPostOverEvent", LUA_charUnsetPostOverEvent},
    {"UnsetLoopEvent", LUA_charUnsetLoopEvent},
    {"UnsetTalkedEvent", LUA_charUnsetTalkedEvent},
    {"UnsetWindowTalkedEvent", LUA_charUnsetWindowTalkedEvent},
    {"UnsetItemPutEvent", LUA_charUnsetItemPutEvent},
    {"UnsetWatchEvent", LUA_charUnsetWatchEvent},
};

// Joins the character fixture with a script state `L`. Every test starts with the player alice at
// (10,10) and an active NPC at (12,10), two cells to her east, and has to leave the script stack
// at the height noted at the end of SetUp.
class CharEvents : public CharFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        // Built after the fixture has loaded the catalogue again: the names are its texts.
        openScript(CONST_buildScriptConstTable());
        // The rows as the Char table carries them, and the common first step on its own.
        lua_getglobal(L, "Char");
        // Both paths end with the Char table on top of the stack, which the loop below relies on.
        // The new table is pushed twice because lua_setglobal pops one copy.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setglobal(L, "Char");
        }
        // Once the function is pushed the table sits at -2; lua_setfield pops the function again,
        // so the table is back on top for the next row.
        for (const luaL_Reg& r : kCharRows) {
            lua_pushcfunction(L, r.func);
            lua_setfield(L, -2, r.name);
        }
        lua_pop(L, 1);
        lua_register(L, "LoadEventScript", NPC_Lua_LoadEventScript);
        lua_register(L, "MakeBuffer", makeBuffer);
        lua_register(L, "EndChara", endChara);
        // `show` joins its arguments as text, with nil shown as "nil"; the extra parentheses cut
        // select() down to one value. `Rec` leaves the last arguments in Seen and the number of
        // runs in Calls, and answers nils unless A1 to A3 are set. Calls is nil, not 0, until the
        // first run. `Fail` raises an error containing "broken".
        ASSERT_EQ(exec("function show(...) local t = {} "
                       "  for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
                       "  return table.concat(t, ',') end "
                       "function Rec(...) Seen = show(...) Calls = (Calls or 0) + 1 return A1, A2, A3 end "
                       "function Fail() error('broken') end"),
                  "");
        alice = player(1, "alice", 10, 10);
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 10);
        npc->data[CHAR_ACTIVE] = 1;
        // Read last, so that whatever the setup itself left on the stack belongs to the baseline
        // and only the test body can change the height.
        top0 = lua_gettop(L);
    }
    void TearDown() override {
        // Compared while the state is still open, as `L` cannot be asked once closeScript has run.
        // The parts are then taken down in the reverse order of SetUp.
        EXPECT_EQ(lua_gettop(L), top0) << "the script stack changed";
        closeScript();
        CharFixture::TearDown();
    }

    int idx(const Chara* c) const { return c->data[CHAR_INDEX]; }
    std::string n(const Chara* c) const { return std::to_string(idx(c)); }
    // An expression's value as text, with what it printed kept in `printed`.
    std::string value(const std::string& expr) {
        // Each call replaces `printed`, so a check on the output has to come before the next
        // value(). An error comes back as text starting with "ERR:" and does not end the test.
        std::string v;
        printed = maptest::captured([&] { v = eval(expr); });
        return v;
    }
    // Null when the store holds no name under the kind's key, which is the state an unsetter
    // leaves behind.
    static const char* name(const Chara* c, CharLuaCallback kind) {
        return ExtData_getString(CHAR_getWorkStore(c), CHAR_luaCallbackKey(kind));
    }
    // Stores only the name. Handler slot and mark stay untouched, so a test can call a native
    // handler directly with a name that is empty, fails, or belongs to no function.
    static void bind(Chara* c, CharLuaCallback kind, const char* function) {
        ExtData_setString(CHAR_getWorkStore(c), CHAR_luaCallbackKey(kind), function);
    }

    Chara* alice = nullptr;
    Chara* npc = nullptr;
    // Stack height at the end of SetUp; tests that provoke script errors compare against it in the
    // middle of their run too.
    int top0 = 0;
    std::string printed;
};

template <typename F>
void* slotAddress(const Chara* c, int slot) {
    // The handlers have different signatures; as plain addresses they fit into one table and can
    // be compared with each other and with null.
    return reinterpret_cast<void*>(CHAR_getCallback<F>(c, slot));
}

// ---- setters and unsetters ---------------------------------------------------------------------------

struct KindRow {
    const char* kind;  // the Set/Unset name part
    CharLuaCallback key;
    // The slot that holds the native handler, set and cleared together with the mark in
    // `markSlot`, which is 1 while a callback is attached and 0 after the unsetter.
    int handlerSlot;
    int markSlot;
    void* handler;
};

TEST_F(CharEvents, EachSetterAttachesAndEachUnsetterDetaches) {
    const KindRow rows[] = {
        {"WalkPre", CharLuaCallback::WalkPre, CHAR_WALKPREFUNC_PTR, CHAR_LUA_WALKPRE,
         reinterpret_cast<void*>(&NPC_Lua_WalkPreCallBack)},
        {"WalkPost", CharLuaCallback::WalkPost, CHAR_WALKPOSTFUNC_PTR, CHAR_LUA_WALKPOST,
         reinterpret_cast<void*>(&NPC_Lua_WalkPostCallBack)},
        {"Watch", CharLuaCallback::Watch, CHAR_WATCHFUNC_PTR, CHAR_LUA_WATCH,
         reinterpret_cast<void*>(&NPC_Lua_WatchCallBack)},
        {"PostOver", CharLuaCallback::PostOver, CHAR_POSTOVERFUNC_PTR, CHAR_LUA_POSTOVER,
         reinterpret_cast<void*>(&NPC_Lua_PostOverCallBack)},
        {"Loop", CharLuaCallback::Loop, CHAR_LUALOOPFUNC_PTR, CHAR_LUA_LOOP,
         reinterpret_cast<void*>(&NPC_Lua_LoopCallBack)},
        {"ItemPut", CharLuaCallback::ItemPut, CHAR_ITEMPUTFUNC_PTR, CHAR_LUA_ITEMPUT,
         reinterpret_cast<void*>(&NPC_Lua_ItemPutCallBack)},
        {"Talked", CharLuaCallback::Talked, CHAR_TALKEDFUNC_PTR, CHAR_LUA_TALKED,
         reinterpret_cast<void*>(&NPC_Lua_TalkedCallBack)},
        {"WindowTalked", CharLuaCallback::WindowTalked, CHAR_WINDOWTALKEDFUNC_PTR, CHAR_LUA_WINDOWTALKED,
         reinterpret_cast<void*>(&NPC_Lua_WindowTalkedCallBack)},
    };
    for (const KindRow& r : rows) {
        SCOPED_TRACE(r.kind);
        // Only the loop setter takes a fourth argument, the interval. With an NPC index of 5 the
        // tail is ", 5, 1000)" for Loop and ", 5)" for the other kinds.
        const bool loop = std::string(r.kind) == "Loop";
        const std::string tail = ", " + n(npc) + (loop ? ", 1000)" : ")");
        // A leftover text is planted first, so finding the string empty afterwards shows that the
        // successful call cleared it and not merely that nothing had failed before.
        LastScriptError[0] = 'x';
        EXPECT_EQ(value(std::string("Char.Set") + r.kind + "Event(nil, 'First'" + tail), "1");
        EXPECT_STREQ(LastScriptError, "");
        EXPECT_STREQ(name(npc, r.key), "First");
        EXPECT_EQ(npc->data[r.markSlot], 1);
        EXPECT_EQ(slotAddress<void (*)()>(npc, r.handlerSlot), r.handler);
        // Setting again replaces the name; handler and mark stay.
        EXPECT_EQ(value(std::string("Char.Set") + r.kind + "Event(nil, 'Second'" + tail), "1");
        EXPECT_STREQ(name(npc, r.key), "Second");
        EXPECT_EQ(slotAddress<void (*)()>(npc, r.handlerSlot), r.handler);

        LastScriptError[0] = 'x';
        EXPECT_EQ(value(std::string("Char.Unset") + r.kind + "Event(" + n(npc) + ")"), "0");
        EXPECT_STREQ(LastScriptError, "");
        EXPECT_EQ(name(npc, r.key), nullptr);
        EXPECT_EQ(npc->data[r.markSlot], 0);
        // Null holds for Watch here because the character is an NPC; a player's watch slot goes
        // back to CHAR_defaultWatch instead.
        EXPECT_EQ(slotAddress<void (*)()>(npc, r.handlerSlot), nullptr);
        // Detaching a kind that is already detached answers 0 again, without printing, so scripts
        // may unset without asking first.
        EXPECT_EQ(value(std::string("Char.Unset") + r.kind + "Event(" + n(npc) + ")"), "0");
        EXPECT_EQ(printed, "");
    }
    // The loop's interval stays after the unsetter.
    EXPECT_EQ(npc->data[CHAR_LUALOOPINTERVAL], 1000);
}

TEST_F(CharEvents, SetterCodesAndArgumentErrors) {
    // The last entry of the table stands for a character that is not in use; the assertion guards
    // that assumption, since the expected codes for `freeIndex` depend on it.
    Chara* unused = &CHAR_charaArray[CHAR_charaNum - 1];
    ASSERT_EQ(unused->data[CHAR_USE], 0);
    const std::string npcIndex = n(npc), freeIndex = std::to_string(CHAR_charaNum - 1);
    // A wrong type answers -1 and an index naming no character in use answers -2, but
    // SetWalkPreEvent uses -2 and -3 for the same two cases. A nil index raises instead, even when
    // the function name is wrong too, while a nil loop interval only answers -1. A wrong argument
    // count raises before any code is chosen.
    const struct {
        std::string call;
        std::string result;  // a value, or the catalogue message of the argument error
        int errorMsg;
    } cases[] = {
        {"Char.SetWalkPreEvent(nil, 5, " + npcIndex + ")", "-2", 0},
        {"Char.SetWalkPostEvent(nil, 5, " + npcIndex + ")", "-1", 0},
        {"Char.SetWalkPreEvent(nil, 'f', " + freeIndex + ")", "-3", 0},
        {"Char.SetWalkPostEvent(nil, 'f', " + freeIndex + ")", "-2", 0},
        {"Char.SetTalkedEvent(nil, 'f', '" + npcIndex + "')", "-1", 0},  // a numeric string is no number
        {"Char.SetTalkedEvent(nil, {}, " + npcIndex + ")", "-1", 0},
        {"Char.SetTalkedEvent(nil, 'f', 0/0)", "-2", 0},
        {"Char.SetTalkedEvent(nil, 'f', 1/0)", "-2", 0},
        {"Char.SetTalkedEvent(nil, 'f', -1/0)", "-2", 0},
        {"Char.SetTalkedEvent(nil, 'f', 2^70)", "-2", 0},
        {"Char.SetTalkedEvent(nil, 'f', -1)", "-2", 0},
        {"Char.SetWalkPreEvent(nil, 'f', true)", "-2", 0},
        {"Char.SetLoopEvent(nil, 'f', " + npcIndex + ", '1000')", "-1", 0},
        {"Char.SetLoopEvent(nil, 'f', " + npcIndex + ", nil)", "-1", 0},
        {"Char.SetLoopEvent(nil, 'f', " + freeIndex + ", 1000)", "-2", 0},
        {"Char.SetTalkedEvent(nil, 'f')", "", 2300},
        {"Char.SetTalkedEvent(nil, 'f', " + npcIndex + ", 1)", "", 2300},
        {"Char.SetLoopEvent(nil, 'f', " + npcIndex + ")", "", 2300},
        {"Char.SetTalkedEvent()", "", 2300},
        {"Char.SetTalkedEvent(nil, 'f', nil)", "", 2301},
        {"Char.SetLoopEvent(nil, 'f', nil, 1000)", "", 2301},
        {"Char.SetWalkPreEvent(nil, 5, nil)", "", 2301},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string v = value(c.call);
        if (c.errorMsg == 0) {
            EXPECT_EQ(v, c.result);
        } else {
            // With a start position of 0, rfind can match only at the very beginning, so this is a
            // test for the prefix.
            EXPECT_EQ(v.rfind("ERR:", 0), 0u) << v;
            // The error names argument 1 whichever argument is at fault, a wrong count included;
            // only the catalogue text tells the cases apart.
            EXPECT_NE(v.find("bad argument #1"), std::string::npos) << v;
            EXPECT_NE(v.find(TRANSLATE_getText(c.errorMsg)), std::string::npos) << v;
        }
    }
    // Nothing was attached by any of them.
    EXPECT_EQ(name(npc, CharLuaCallback::Talked), nullptr);
    EXPECT_EQ(npc->data[CHAR_LUA_WALKPRE], 0);
    EXPECT_EQ(unused->data[CHAR_LUA_WALKPRE], 0);
    // An index outside the table other than -1 prints the lookup's warning; -1 does not.
    EXPECT_EQ(value("Char.SetTalkedEvent(nil, 'f', 2^70)"), "-2");
    EXPECT_NE(printed.find("char/char_base:"), std::string::npos) << printed;
    EXPECT_EQ(value("Char.SetTalkedEvent(nil, 'f', -1)"), "-2");
    EXPECT_EQ(printed, "");
    // A loop interval that is no finite number is held inside the int range and never fires early.
    EXPECT_EQ(value("Char.SetLoopEvent(nil, 'f', " + npcIndex + ", 0/0)"), "1");
    // 0/0 is not a number and lands on the lowest int. 2^70 lies far above the 2^31 - 1 an int can
    // hold and is cut to the highest. The setter answers 1 both times, so the callback is attached
    // with the adjusted interval.
    EXPECT_EQ(npc->data[CHAR_LUALOOPINTERVAL], INT_MIN);
    EXPECT_EQ(value("Char.SetLoopEvent(nil, 'f', " + npcIndex + ", 2^70)"), "1");
    EXPECT_EQ(npc->data[CHAR_LUALOOPINTERVAL], INT_MAX);
}

TEST_F(CharEvents, UnsetterIndexes) {
    // Entry 7 is merely flagged as in use, with no character placed there, which is enough for
    // setter and unsetter. A fixed small index also lets the test write it as the text '7' below.
    Chara* seven = &CHAR_charaArray[7];
    seven->data[CHAR_USE] = 1;
    ASSERT_EQ(value("Char.SetTalkedEvent(nil, 'f', 7)"), "1");
    EXPECT_EQ(value("Char.UnsetTalkedEvent(-1)"), "-1");
    EXPECT_EQ(printed, "");
    // CHAR_charaNum is the first index past the table. Two lines are expected, one from the
    // character lookup and one from the unsetter itself, whereas -1 stays silent.
    EXPECT_EQ(value("Char.UnsetTalkedEvent(" + std::to_string(CHAR_charaNum) + ")"), "-1");
    EXPECT_NE(printed.find("char/char_base:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Error lua/lua_char_events:"), std::string::npos) << printed;
    // None of these raises: values that are not finite or do not fit an int end up as an index
    // outside the table, as plain -2 does, and get the lookup's line and the code -1.
    for (const char* far : {"0/0", "1/0", "-1/0", "2^70", "-2^70", "-2"}) {
        EXPECT_EQ(value(std::string("Char.UnsetTalkedEvent(") + far + ")"), "-1") << far;
        EXPECT_NE(printed.find("char/char_base:"), std::string::npos) << far;
    }
    // An entry not in use: -1 without a line.
    EXPECT_EQ(value("Char.UnsetTalkedEvent(" + std::to_string(CHAR_charaNum - 1) + ")"), "-1");
    EXPECT_EQ(printed, "");
    // A numeric string names the entry.
    EXPECT_EQ(npc->data[CHAR_LUA_TALKED], 0);
    EXPECT_EQ(seven->data[CHAR_LUA_TALKED], 1);
    // Unsetters take a numeric text as an index, unlike the setters, which answer -1 for one. The
    // NPC's mark is checked before this call to show that setting entry 7 did not reach another
    // character.
    EXPECT_EQ(value("Char.UnsetTalkedEvent('7')"), "0");
    EXPECT_EQ(seven->data[CHAR_LUA_TALKED], 0);
    EXPECT_EQ(name(seven, CharLuaCallback::Talked), nullptr);
    // Not a number, or a wrong count: argument errors.
    const struct {
        const char* call;
        int msg;
    } errors[] = {
        {"Char.UnsetTalkedEvent('x')", 3801}, {"Char.UnsetTalkedEvent(nil)", 3801},
        {"Char.UnsetTalkedEvent({})", 3801},  {"Char.UnsetLoopEvent(true)", 3801},
        {"Char.UnsetTalkedEvent()", 2300},    {"Char.UnsetTalkedEvent(1, 2)", 2300},
    };
    // One argument that is neither a number nor a numeric text gives message 3801; none or two
    // give message 2300, even if the values are good numbers.
    for (const auto& e : errors) {
        const std::string v = value(e.call);
        EXPECT_NE(v.find("bad argument #1"), std::string::npos) << e.call << " " << v;
        EXPECT_NE(v.find(TRANSLATE_getText(e.msg)), std::string::npos) << e.call << " " << v;
    }
}

TEST_F(CharEvents, RaisingCallsLeaveTheStackAsItWas) {
    // A lone "x" makes all four raise: the unsetter because it is no number, the setters and
    // LoadEventScript because one argument is too few.
    const lua_CFunction raising[] = {LUA_charUnsetTalkedEvent, LUA_charSetTalkedEvent, LUA_charSetLoopEvent,
                                     NPC_Lua_LoadEventScript};
    const int top = lua_gettop(L);
    for (int i = 0; i < 1000; ++i) {
        lua_pushcfunction(L, raising[i % 4]);
        lua_pushstring(L, "x");
        // lua_pcall leaves exactly one value here, the error message, so one pop has to bring the
        // stack back. The height is compared in every round, which shows a single leaked slot at
        // once and not only after it has grown.
        ASSERT_NE(lua_pcall(L, 1, 1, 0), 0);
        lua_pop(L, 1);
        ASSERT_EQ(lua_gettop(L), top);
    }
    // And every kind of bad value in every position answers a code or raises, never more.
    std::string err;
    maptest::captured([&] {
        // The bad values are kept as source text and compiled for each pair, because a real nil
        // inside the list would end ipairs early. A call that does not raise has to answer a
        // number; anything else trips the assert and shows up in `err`.
        err = exec(
            "local bad = {'nil', 'true', '{}', '\"x\"', '\"7\"', '0/0', '1/0', '-1/0', '2^70', '-2^70', "
            "'1.5', '-0.5'} "
            "Outcomes = 0 "
            "for _, a in ipairs(bad) do for _, b in ipairs(bad) do "
            "  local f = loadstring('local a, b = ' .. a .. ', ' .. b .. ' return "
            "    {pcall(Char.SetLoopEvent, nil, a, b, a)}, {pcall(Char.SetWalkPreEvent, a, b, a)}, "
            "    {pcall(Char.UnsetWatchEvent, a)}, {pcall(LoadEventScript, nil, a)}') "
            "  for _, r in ipairs({f()}) do "
            "    if r[1] then assert(type(r[2]) == 'number') end Outcomes = Outcomes + 1 end "
            "end end");
    });
    ASSERT_EQ(err, "");
    // 12 values in two positions make 144 pairs, and four calls for each pair make 576, so the
    // count proves that no combination was skipped.
    EXPECT_EQ(global("Outcomes"), "576");
}

// ---- the common first step ---------------------------------------------------------------------------

TEST_F(CharEvents, HandlerScriptFilesRunOnceWhileTheyStayTheLastNamed) {
    const std::string first = tmp.file("first.lua"), second = tmp.file("second.lua"),
                      broken = tmp.file("broken.lua");
    // Each file counts its own runs in a global, so the tests below can tell a real run from a
    // skipped one.
    testenv::writeFile(first, "FirstRuns = (FirstRuns or 0) + 1 function FromFirst() end");
    testenv::writeFile(second, "SecondRuns = (SecondRuns or 0) + 1");
    testenv::writeFile(broken, "BrokenRuns = (BrokenRuns or 0) + 1 this is not lua");
    const std::string target = ", " + n(npc) + ")";
    EXPECT_EQ(value("Char.SetTalkedEvent('" + first + "', 'FromFirst'" + target), "1");
    EXPECT_EQ(value("Char.SetWindowTalkedEvent('" + first + "', 'FromFirst'" + target), "1");
    // Two setters named the same file in a row, so it ran once. Naming `second` in between makes
    // `first` run again further down, which brings its count to 2: only the last file named is
    // remembered, not every file seen.
    EXPECT_EQ(global("FirstRuns"), "1");
    EXPECT_STREQ(LastLoadedFile, first.c_str());
    EXPECT_EQ(value("Char.SetWatchEvent('" + second + "', 'W'" + target), "1");
    EXPECT_EQ(global("SecondRuns"), "1");
    EXPECT_EQ(value("Char.SetTalkedEvent('" + first + "', 'FromFirst'" + target), "1");
    EXPECT_EQ(global("FirstRuns"), "2");
    // A file that fails is printed, the callback is attached all the same, and naming the file again
    // does not retry it.
    EXPECT_EQ(value("Char.SetItemPutEvent('" + broken + "', 'P'" + target), "1");
    EXPECT_NE(printed.find("NPC_Lua_DoFile LoadFile Err"), std::string::npos) << printed;
    EXPECT_STREQ(name(npc, CharLuaCallback::ItemPut), "P");
    EXPECT_EQ(value("Char.SetItemPutEvent('" + broken + "', 'P'" + target), "1");
    EXPECT_EQ(printed, "");
    // Lua compiles a whole file before running any of it, so the counter in front of the bad text
    // was not reached either.
    EXPECT_EQ(global("BrokenRuns"), "nil");

    // The step itself: 2 to 20 arguments; 1 when argument 2 has a text form, else -1.
    const struct {
        std::string args;
        std::string result;
    } cases[] = {
        {"nil, 'f'", "1"},
        {"nil, 7", "1"},
        {"nil, nil", "-1"},
        {"nil, {}", "-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(value("LoadEventScript(" + c.args + ")"), c.result) << c.args;
    std::string twenty = "nil, 'f'", twentyOne;
    // The text starts with two arguments and the loop adds 3 to 20, which gives exactly the upper
    // limit; the 21 added below goes one beyond it.
    for (int i = 3; i <= 20; ++i) twenty += ", " + std::to_string(i);
    twentyOne = twenty + ", 21";
    EXPECT_EQ(value("LoadEventScript(" + twenty + ")"), "1");
    // One argument, twenty-one and none: the counts just outside both limits, and the empty call.
    for (const std::string& args : {std::string("'f'"), twentyOne, std::string()}) {
        const std::string v = value("LoadEventScript(" + args + ")");
        EXPECT_NE(v.find("bad argument #1"), std::string::npos) << v;
        EXPECT_NE(v.find(TRANSLATE_getText(2300)), std::string::npos) << v;
    }
}

// ---- the handlers as the character code calls them ----------------------------------------------------

TEST_F(CharEvents, TurningTowardAnNpcCallsItsTalkedHandler) {
    ASSERT_EQ(value("Char.SetTalkedEvent(nil, 'Rec', " + n(npc) + ")"), "1");
    // Cleared first, so that finding the NPC's index there afterwards can only come from this
    // turn.
    alice->data[CHAR_TALKTARGET] = -1;
    EXPECT_EQ(CHAR_walk(alice, 2, 1), CHAR_WALK_DONE);
    // The handler gets its own character first and the one who turned second. The text between the
    // two commas is empty, because a turn says nothing.
    EXPECT_EQ(global("Seen"), n(npc) + "," + n(alice) + ",,0,1");
    EXPECT_EQ(alice->data[CHAR_TALKTARGET], idx(npc));
    // Detached: the turn calls nothing.
    ASSERT_EQ(value("Char.UnsetTalkedEvent(" + n(npc) + ")"), "0");
    EXPECT_EQ(CHAR_walk(alice, 2, 1), CHAR_WALK_DONE);
    EXPECT_EQ(global("Calls"), "1");
}

TEST_F(CharEvents, WalkPreHandlerDecidesAndMayRedirectTheStep) {
    // Four answers for the same player: a refusal, a bare true, a redirected step, and values that
    // are not plain numbers. Setting a new name replaces the one before, so no unsetter is needed
    // in between.
    ASSERT_EQ(exec("function Refuse(...) Seen = show(...) return false end "
                   "function OnlyTrue() return true end "
                   "function East() return true, 2, 0 end "
                   "function Text() return 1, '4', 'x' end"),
              "");
    ASSERT_EQ(value("Char.SetWalkPreEvent(nil, 'Refuse', " + n(alice) + ")"), "1");
    EXPECT_EQ(CHAR_walk(alice, 4, 0), CHAR_WALK_REFUSED);
    EXPECT_EQ(global("Seen"), n(alice) + ",4,0,0");
    EXPECT_EQ(alice->data[CHAR_Y], 10);
    // Only true: both values become 0, so the step goes north as a step.
    ASSERT_EQ(value("Char.SetWalkPreEvent(nil, 'OnlyTrue', " + n(alice) + ")"), "1");
    // Asked as a turn to direction 4, the step is made in direction 0 with mode 0: y goes from 10
    // to 9 and x stays.
    EXPECT_EQ(CHAR_walk(alice, 4, 1), CHAR_WALK_DONE);
    EXPECT_EQ(alice->data[CHAR_Y], 9);
    EXPECT_EQ(alice->data[CHAR_X], 10);
    ASSERT_EQ(value("Char.SetWalkPreEvent(nil, 'East', " + n(alice) + ")"), "1");
    // The walker asks for direction 4, but the handler answers 2, so x goes from 10 to 11.
    EXPECT_EQ(CHAR_walk(alice, 4, 0), CHAR_WALK_DONE);
    EXPECT_EQ(alice->data[CHAR_X], 11);
    // Numeric texts count as numbers; other answers as 0.
    int dir = 7, mode = 1;
    ASSERT_EQ(value("Char.SetWalkPreEvent(nil, 'Text', " + n(alice) + ")"), "1");
    // The answers are 1, '4' and 'x': a number counts as consent, '4' becomes direction 4, and
    // 'x', having no numeric form, becomes mode 0. Both variables start with other values so that
    // the store is visible.
    EXPECT_EQ(NPC_Lua_WalkPreCallBack(alice, &dir, &mode), 1);
    EXPECT_EQ(dir, 4);
    EXPECT_EQ(mode, 0);
    // A failing handler refuses and stores nothing; without a name the step is allowed.
    bind(alice, CharLuaCallback::WalkPre, "Fail");
    dir = 3;
    mode = 1;
    printed = maptest::captured([&] { EXPECT_EQ(NPC_Lua_WalkPreCallBack(alice, &dir, &mode), 0); });
    EXPECT_NE(printed.find("[LUA]NPC_Lua_WalkPreCallBack Lua Err :2("), std::string::npos) << printed;
    EXPECT_EQ(dir, 3);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(value("Char.UnsetWalkPreEvent(" + n(alice) + ")"), "0");
    EXPECT_EQ(CHAR_walk(alice, 4, 0), CHAR_WALK_DONE);
    // An empty name counts as no name at all, so the step is allowed and no function is looked up.
    bind(alice, CharLuaCallback::WalkPre, "");
    EXPECT_EQ(NPC_Lua_WalkPreCallBack(alice, &dir, &mode), 1);
}

TEST_F(CharEvents, UnsettingAPlayersWatchGivesItsClientTheViewBack) {
    // No script function called Watch exists, and none is needed: the setter stores the name
    // without looking it up, and nothing in this test triggers the handler.
    ASSERT_EQ(value("Char.SetWatchEvent(nil, 'Watch', " + n(alice) + ")"), "1");
    EXPECT_NE(CHAR_getCallback<CharWatchFunc>(alice, CHAR_WATCHFUNC_PTR), &CHAR_defaultWatch);
    ASSERT_EQ(value("Char.UnsetWatchEvent(" + n(alice) + ")"), "0");
    EXPECT_EQ(CHAR_getCallback<CharWatchFunc>(alice, CHAR_WATCHFUNC_PTR), &CHAR_defaultWatch);
    ASSERT_EQ(value("Char.SetWatchEvent(nil, 'Watch', " + n(npc) + ")"), "1");
    ASSERT_EQ(value("Char.UnsetWatchEvent(" + n(npc) + ")"), "0");
    // An NPC has no client to inform, so its slot ends up empty where the player's returns to the
    // default.
    EXPECT_EQ(CHAR_getCallback<CharWatchFunc>(npc, CHAR_WATCHFUNC_PTR), nullptr);
}

TEST_F(CharEvents, SteppingOntoACellCallsThePostOverHandlerOfWhoStandsThere) {
    // Bob stands directly east of alice, so her next step in direction 2 enters his cell.
    Chara* bob = player(2, "bob", 11, 10);
    ASSERT_EQ(value("Char.SetPostOverEvent(nil, 'Rec', " + n(bob) + ")"), "1");
    ASSERT_EQ(value("Char.SetWalkPostEvent(nil, 'AfterStep', " + n(alice) + ")"), "1");
    // Defined after the setter has already stored its name, which works because the name is
    // resolved when the handler is called.
    ASSERT_EQ(exec("function AfterStep(i) Walked = show(i) end"), "");
    EXPECT_EQ(CHAR_walk(alice, 2, 0), CHAR_WALK_DONE);
    EXPECT_EQ(alice->data[CHAR_X], 11);
    EXPECT_EQ(global("Seen"), n(bob) + "," + n(alice));
    EXPECT_EQ(global("Walked"), n(alice));
    // Without the mark nothing is called, whatever the slot holds.
    bob->data[CHAR_LUA_POSTOVER] = 0;
    // One step west leaves bob's cell and one east enters it again, the same move that called the
    // handler before. Calls stays at 1 because the mark was cleared, although the slot still holds
    // the handler.
    CHAR_walk(alice, 6, 0);
    CHAR_walk(alice, 2, 0);
    EXPECT_EQ(global("Calls"), "1");
}

TEST_F(CharEvents, AWalkerEndedByAHandlerGoesNoFurther) {
    ASSERT_EQ(exec("function Vanish(i, ...) Calls = (Calls or 0) + 1 EndChara(i) return true end "
                   "function EndWalker(i, w) Calls = (Calls or 0) + 1 EndChara(w) end"),
              "");
    ASSERT_EQ(value("Char.SetWalkPreEvent(nil, 'Vanish', " + n(alice) + ")"), "1");
    // The handler answers true, yet the walk stops: the walker has to be checked again after the
    // script ran, or a character no longer in use would be moved. Both the entry and its object
    // keep y 10.
    EXPECT_EQ(CHAR_walk(alice, 4, 0), CHAR_WALK_INVALID);
    EXPECT_EQ(alice->data[CHAR_Y], 10);
    EXPECT_EQ(ObjectTable[obj(alice)].y, 10);
    // Two characters on the cell entered: the first one's handler ends the walker, the second one's
    // is not called with it.
    Chara* bob = player(2, "bob", 20, 21);
    Chara* carol = player(3, "carol", 20, 21);
    Chara* dave = player(4, "dave", 20, 20);
    ASSERT_EQ(value("Char.SetPostOverEvent(nil, 'EndWalker', " + n(bob) + ")"), "1");
    ASSERT_EQ(value("Char.SetPostOverEvent(nil, 'EndWalker', " + n(carol) + ")"), "1");
    // Vanish has already counted one run, so the counter starts again for the second half.
    ASSERT_EQ(exec("Calls = 0"), "");
    EXPECT_EQ(CHAR_walk(dave, 4, 0), CHAR_WALK_DONE);
    // Both characters carry the same function, so a count of 1 proves that the second handler was
    // skipped, whichever of the two was asked first. The walk itself still answers done, as the
    // step had been made by then.
    EXPECT_EQ(global("Calls"), "1");
}

TEST_F(CharEvents, LoopHandlerRunsAtTheNextPassThenAtItsInterval) {
    ASSERT_EQ(value("Char.SetLoopEvent(nil, 'Rec', " + n(npc) + ", 1000)"), "1");
    // The setter leaves the stored time at zero, which lies far enough back for the callback to be
    // due at the very next pass.
    EXPECT_EQ(npc->data[CHAR_LUALOOPSEC], 0);
    EXPECT_EQ(npc->data[CHAR_LUALOOPUSEC], 0);
    NowTime = ServerTime{1000000, 500000};
    CHAR_runTimerFunctions(npc);
    EXPECT_EQ(global("Calls"), "1");
    EXPECT_EQ(global("Seen"), n(npc));
    EXPECT_EQ(npc->data[CHAR_LUALOOPSEC], 1000000);
    EXPECT_EQ(npc->data[CHAR_LUALOOPUSEC], 500000);
    // The last call was at 1000000.500000. At 1000001.499999 only 999999 microseconds have passed,
    // one too few; at 1000001.500000 the full 1000 ms are reached and the call is made. The next
    // one is due at 1000002.500000, so 1000002.0 comes half a second early.
    const struct {
        ServerTime now;
        int calls;
    } passes[] = {
        {{1000000, 500000}, 1}, {{1000001, 499999}, 1}, {{1000001, 500000}, 2},
        {{1000002, 0}, 2},      {{1000002, 500000}, 3},
    };
    for (const auto& p : passes) {
        NowTime = p.now;
        CHAR_runTimerFunctions(npc);
        EXPECT_EQ(global("Calls"), std::to_string(p.calls)) << p.now.sec << "." << p.now.usec;
    }
    // The character loop serves the NPC the same way.
    NowTime.sec += 1;
    CHAR_loop();
    EXPECT_EQ(global("Calls"), "4");
    // Detached: calls stop; a stored time far off the clock is no trouble.
    ASSERT_EQ(value("Char.UnsetLoopEvent(" + n(npc) + ")"), "0");
    NowTime.sec += 10;
    CHAR_runTimerFunctions(npc);
    EXPECT_EQ(global("Calls"), "4");
    EXPECT_EQ(npc->data[CHAR_LUALOOPINTERVAL], 1000);
    ASSERT_EQ(value("Char.SetLoopEvent(nil, 'Rec', " + n(npc) + ", 1000)"), "1");
    // The clock minus INT_MIN does not fit a 32-bit int, so the elapsed time must not be computed
    // in one. Taken correctly it is a huge span and the call is due. INT_MAX lies in the future,
    // so the pass below makes no call.
    npc->data[CHAR_LUALOOPSEC] = INT_MIN;
    CHAR_runTimerFunctions(npc);
    EXPECT_EQ(global("Calls"), "5");
    npc->data[CHAR_LUALOOPSEC] = INT_MAX;
    CHAR_runTimerFunctions(npc);
    EXPECT_EQ(global("Calls"), "5");
}

TEST_F(CharEvents, WatchHandlerSeesTheActionAndTheListMadeByAINew) {
    ASSERT_EQ(value("Char.SetWatchEvent(nil, 'Rec', " + n(npc) + ")"), "1");
    // A player's step in view of the NPC: the walk speed comes as a one-value list, and without
    // "AINew" the list is nil.
    printed = maptest::captured([&] { EXPECT_EQ(CHAR_walk(alice, 4, 0), CHAR_WALK_DONE); });
    // The second value is alice's object index, not her character index. The rest are action 1,
    // her new position (10,11) and direction 4. The failed AINew call costs only the list; the
    // handler still runs.
    EXPECT_EQ(global("Seen"), n(npc) + "," + std::to_string(obj(alice)) + ",1,10,11,4,nil");
    EXPECT_NE(printed.find("[LUA]NPC_Lua_WatchCallBack Call AINew Lua Err :2("), std::string::npos)
        << printed;

    const int npcObj = obj(npc), aliceObj = obj(alice);
    int seen[3] = {7, -8, 9};
    // The userdata has an 8-byte header followed by 4 bytes for each value. Three values need 8 +
    // 4 * 3 = 20 bytes; 12 bytes have room for one, and 4 bytes do not even cover the header, so
    // nothing is copied. A maker that returns no userdata gives the handler nil.
    const struct {
        const char* maker;
        int n;
        std::string last;  // what the handler's seventh argument shows
        int copied;        // values found in the userdata
    } cases[] = {
        {"function(n) return MakeBuffer(8 + 4 * n) end", 3, "userdata", 3},
        {"function(n) return MakeBuffer(8 + 4) end", 3, "userdata", 1},  // never beyond its size
        {"function(n) return MakeBuffer(4) end", 3, "userdata", 0},
        {"function(n) return 5 end", 3, "nil", 0},
        {"function(n) return MakeBuffer(20) end", 0, "nil", 0},  // no list, no maker
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maker);
        ASSERT_EQ(exec(std::string("AINew = ") + c.maker +
                       " function Rec(...) Seen = show(...) List = select(7, ...) end"),
                  "");
        printed =
            maptest::captured([&] { NPC_Lua_WatchCallBack(npcObj, aliceObj, 3, 1, 2, 5, seen, c.n, "t"); });
        EXPECT_EQ(printed, "");
        // Only the beginning is compared, because the text of a userdata ends in its address,
        // which differs from run to run.
        EXPECT_EQ(global("Seen").rfind(n(npc) + "," + std::to_string(aliceObj) + ",3,1,2,5,", 0), 0u)
            << global("Seen");
        EXPECT_EQ(value("type(List)"), c.last);
        for (int i = 0; i < c.copied; ++i) EXPECT_EQ(bufferInt(L, "List", 8 + 4 * i), seen[i]);
        if (c.copied > 0) {
            EXPECT_EQ(bufferInt(L, "List", 0), -1);  // the header is left as it was
        }
        // Dropped after each row, so a row whose handler failed to run could not pass on the
        // buffer of the row before.
        ASSERT_EQ(exec("List = nil"), "");
    }
    // A watcher object that is no character, or outside the table, calls nothing.
    ASSERT_EQ(exec("Seen = nil"), "");
    // -1 is no object and ObjectTableNum is the first index past the table; Seen was cleared, so
    // it would show any call.
    NPC_Lua_WatchCallBack(-1, aliceObj, 3, 1, 2, 5, seen, 3, "t");
    NPC_Lua_WatchCallBack(ObjectTableNum, aliceObj, 3, 1, 2, 5, seen, 3, "t");
    EXPECT_EQ(global("Seen"), "nil");
}

TEST_F(CharEvents, ItemPutInitAndWindowAnswers) {
    ASSERT_EQ(exec("function Nothing() end function Yes() return true end function No() return false end"),
              "");
    const struct {
        const char* function;  // null: no key at all
        int itemPut, init;
    } cases[] = {
        {"Nothing", 0, 0}, {"Yes", 1, 1}, {"No", 0, 0}, {"", 1, 1}, {nullptr, 1, 1},
    };
    // No answer and false both mean 0, true means 1, and an empty or absent name means 1, so a
    // character without a script is not held back. The keys are erased first, or the last row
    // would still find the name from the row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function ? c.function : "(none)");
        ExtData_erase(CHAR_getWorkStore(npc), "LUA_CHAR_ITEMPUTFUNC");
        ExtData_erase(CHAR_getWorkStore(npc), "LUA_CHAR_INITFUNC");
        if (c.function) {
            bind(npc, CharLuaCallback::ItemPut, c.function);
            bind(npc, CharLuaCallback::Init, c.function);
        }
        EXPECT_EQ(NPC_Lua_ItemPutCallBack(npc, 33), c.itemPut);
        EXPECT_EQ(NPC_Lua_InitCallBack(npc), c.init);
    }
    bind(npc, CharLuaCallback::ItemPut, "Rec");
    NPC_Lua_ItemPutCallBack(npc, 33);
    EXPECT_EQ(global("Seen"), n(npc) + ",33");
    ASSERT_EQ(value("Char.SetWindowTalkedEvent(nil, 'Rec', " + n(npc) + ")"), "1");
    NPC_Lua_WindowTalkedCallBack(npc, alice, 5, 4, "an answer");
    EXPECT_EQ(global("Seen"), n(npc) + "," + n(alice) + ",5,4,an answer");
    // Without a talker the handler gets -1 as index, and without a text it gets an empty string,
    // so a script does not have to deal with nil here.
    NPC_Lua_WindowTalkedCallBack(npc, nullptr, 5, 4, nullptr);
    EXPECT_EQ(global("Seen"), n(npc) + ",-1,5,4,");
    // A negative own index.
    npc->data[CHAR_INDEX] = -5;
    // -2 keeps an invalid character apart from 0, a script's refusal. The script is not asked.
    EXPECT_EQ(NPC_Lua_ItemPutCallBack(npc, 33), -2);
    npc->data[CHAR_INDEX] = -1;
    EXPECT_EQ(NPC_Lua_ItemPutCallBack(npc, 33), -2);
    // An entry's index is its position in the table, so the true value can be worked out again
    // from the pointer.
    npc->data[CHAR_INDEX] = static_cast<int>(npc - CHAR_charaArray);
}

// One row per native handler: how the character code calls it, its key, its answers after a failing
// script, without a state and for a character that is not valid (0 for the handlers without one).
struct HandlerRow {
    const char* name;
    CharLuaCallback key;
    int errorMsg;
    // Brings handlers with different signatures to one form; those that return nothing answer 0
    // here, so their three expected answers are 0 as well.
    std::function<int(Chara* c, Chara* other)> call;
    int failed, noState, badChara;
};

TEST_F(CharEvents, EveryHandlerFailsCleanlyAndLeavesTheStack) {
    // The Watch row passes this list with a count of 0, so no AINew is needed and no extra line
    // about a missing one gets into the output.
    int list[2] = {1, 2};
    const HandlerRow rows[] = {
        {"Init", CharLuaCallback::Init, 1595, [](Chara* c, Chara*) { return NPC_Lua_InitCallBack(c); }, 0, 0,
         0},
        {"WalkPre", CharLuaCallback::WalkPre, 1596,
         [](Chara* c, Chara*) {
             // The handler writes its direction and mode through these pointers, so they need real
             // variables, which are thrown away here.
             int d = 1, m = 0;
             return NPC_Lua_WalkPreCallBack(c, &d, &m);
         },
         0, 0, 0},
        {"WalkPost", CharLuaCallback::WalkPost, 1597,
         [](Chara* c, Chara*) {
             NPC_Lua_WalkPostCallBack(c);
             return 0;
         },
         0, 0, 0},
        {"PostOver", CharLuaCallback::PostOver, 1598,
         [](Chara* c, Chara* o) {
             NPC_Lua_PostOverCallBack(c, o);
             return 0;
         },
         0, 0, 0},
        {"Watch", CharLuaCallback::Watch, 1600,
         [&list](Chara* c, Chara* o) {
             NPC_Lua_WatchCallBack(c->data[CHAR_OBJINDEX], o->data[CHAR_OBJINDEX], 1, 2, 3, 4, list, 0, "");
             return 0;
         },
         0, 0, 0},
        {"Loop", CharLuaCallback::Loop, 1601,
         [](Chara* c, Chara*) {
             NPC_Lua_LoopCallBack(c);
             return 0;
         },
         0, 0, 0},
        {"Talked", CharLuaCallback::Talked, 1602,
         [](Chara* c, Chara* o) {
             NPC_Lua_TalkedCallBack(c, o, "hello", 1, 2);
             return 0;
         },
         0, 0, 0},
        {"ItemPut", CharLuaCallback::ItemPut, 1603,
         [](Chara* c, Chara*) { return NPC_Lua_ItemPutCallBack(c, 9); }, 0, -1, -2},
        {"WindowTalked", CharLuaCallback::WindowTalked, 1604,
         [](Chara* c, Chara* o) {
             NPC_Lua_WindowTalkedCallBack(c, o, 1, 2, "x");
             return 0;
         },
         0, 0, 0},
    };
    // Only the PostOver mark is set by hand; the other rows run on the bound name alone, since
    // this test goes past the setters.
    npc->data[CHAR_LUA_POSTOVER] = 1;
    for (const HandlerRow& r : rows) {
        SCOPED_TRACE(r.name);
        bind(npc, r.key, "Fail");
        printed = maptest::captured([&] { EXPECT_EQ(r.call(npc, alice), r.failed); });
        // Checked inside the loop as well as in TearDown, so that a leak is reported under the
        // name of the handler that caused it.
        EXPECT_EQ(lua_gettop(L), top0);
        EXPECT_NE(printed.find("lua/npc_lua_callback:"), std::string::npos) << printed;
        EXPECT_NE(printed.find(std::string("NPC_Lua_") + r.name + "CallBack Lua Err :2("), std::string::npos)
            << printed;
        EXPECT_NE(printed.find("broken"), std::string::npos) << printed;
        // A name that holds no function fails the same way.
        bind(npc, r.key, "NoSuchFunction");
        printed = maptest::captured([&] { EXPECT_EQ(r.call(npc, alice), r.failed); });
        EXPECT_NE(printed.find("Lua Err"), std::string::npos) << printed;
        EXPECT_EQ(lua_gettop(L), top0);
        // A character that is no longer in use calls nothing.
        bind(npc, r.key, "Rec");
        // The flag is cleared for this one call only. Rec is bound, so Calls still being nil below
        // proves that the script was not reached, and the silence shows that this case is not
        // treated as an error.
        npc->data[CHAR_USE] = 0;
        printed = maptest::captured([&] { EXPECT_EQ(r.call(npc, alice), r.badChara); });
        npc->data[CHAR_USE] = 1;
        EXPECT_EQ(printed, "");
        EXPECT_EQ(global("Calls"), "nil");
        // Without a state: the line of message 1523.
        lua_State* saved = Script_Lua;
        // Only the global pointer is emptied; the state stays open through `L`. It is put back
        // before the checks, so the next row and TearDown find it in place.
        Script_Lua = nullptr;
        printed = maptest::captured([&] { EXPECT_EQ(r.call(npc, alice), r.noState); });
        Script_Lua = saved;
        EXPECT_NE(printed.find("lua/npc_lua_callback:"), std::string::npos) << printed;
        EXPECT_NE(printed.find("Script_Lua is NULL"), std::string::npos) << printed;
        ExtData_erase(CHAR_getWorkStore(npc), CHAR_luaCallbackKey(r.key));
    }
}

TEST_F(CharEvents, ARunawayHandlerIsStoppedAtTheCallLimit) {
    LUA_installLimits(L, 20, 0);
    ASSERT_EQ(exec("function Spin() while true do end end"), "");
    ASSERT_EQ(value("Char.SetLoopEvent(nil, 'Spin', " + n(npc) + ", 1000)"), "1");
    // Spin has no end of its own, so this call returns only because the 20 ms limit breaks the
    // loop; the stop is reported like any other handler error.
    printed = maptest::captured([&] { CHAR_runTimerFunctions(npc); });
    EXPECT_NE(printed.find("[LUA]NPC_Lua_LoopCallBack Lua Err :2("), std::string::npos) << printed;
    EXPECT_NE(printed.find("20 ms"), std::string::npos) << printed;
    // The time is stored although the handler failed, so it waits a full interval before the next
    // try and does not use up its limit again on every pass.
    EXPECT_EQ(npc->data[CHAR_LUALOOPSEC], NowTime.sec);
}

}  // namespace
