// The script engine through a real state: set-up (CONST, NL.Reg<Event>, math.div/mod), the event
// registry and callers with missing, failing and odd handlers, script files, and the modules
// NL, Setup and MT.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/const_source.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "lua/lua_guard.h"
#include "lua/lua_lexext.h"
#include "lua/lua_nl.h"
#include "lua/lua_setup.h"
#include "lua/npc_lua.h"
#include "support/test_env.h"
#include "test_script_fixture.h"

namespace {

// Each test gets a fresh script state, while the constant table is built once and shared by the
// suite. Event registrations are not tied to a state, so they are cleared before opening and again
// after closing; otherwise a handler name from one test would be found in the next.
class LuaEngine : public ::testing::Test, protected scripttest::ScriptCalls {
  protected:
    static void SetUpTestSuite() {
        // The path leads to no message file; NlModule still requires the argument-count message to
        // have a text.
        TRANSLATE_load("/nonexistent/msg.yml");
        // The rules must be set before the table is built, because CONST.EXTBAGPAGE and
        // CONST.EXTITEMMAX are expected to show these values, 2 and 68.
        GameRules.extbagpage = 2;
        GameRules.defaultbagsize = 68;
        table_ = CONST_buildScriptConstTable();
    }

    void SetUp() override {
        NPC_Lua_ClearEvents();
        openScript(table_);
    }
    void TearDown() override {
        closeScript();
        NPC_Lua_ClearEvents();
    }

    // Filled in SetUpTestSuite and handed to each test's state; the random generator test passes
    // it to a second state as well.
    static const ConstEntry* table_;
};
const ConstEntry* LuaEngine::table_ = nullptr;

// ---- set-up ---------------------------------------------------------------------------------------

TEST_F(LuaEngine, SetUpDeclaresTheEventsAndTheirRegistrationFunctions) {
    EXPECT_EQ(eval("type(NL.RegInit)"), "function");
    EXPECT_EQ(eval("type(NL.RegLoginEvent)"), "function");
    EXPECT_EQ(eval("type(NL.RegTechOptionEvent)"), "function");
    // This event gets no registration function of its own, yet scripts can still register it
    // through NL.RegCallback, as the lookup test shows.
    EXPECT_EQ(eval("type(NL.RegCharaAfterUpLevelEvent)"), "nil");
    // Counts the keys of NL that start with Reg. RegCallback and RegItemString share the prefix
    // but do not stand for one event, so they are left out.
    EXPECT_EQ(
        eval("(function() local n = 0 for k in pairs(NL) do if k:sub(1, 3) == 'Reg' and k ~= 'RegCallback' "
             "and k ~= 'RegItemString' then n = n + 1 end end return n end)()"),
        "105");
    // Every one of the 24 modules has its table.
    for (const char* m : {"NL",    "NLG",   "Char", "Item",     "Obj",      "Battle", "SQL",  "Iconv",
                          "Setup", "Pet",   "Data", "Field",    "Protocol", "Guild",  "MT",   "CONST",
                          "Tech",  "Skill", "Map",  "TechArea", "Recipe",   "Http",   "Cron", "Stall"})
        EXPECT_EQ(eval(std::string("type(") + m + ")"), "table") << m;
    EXPECT_EQ(eval("type(debug.getregistry().MysqlConn)"), "table");
    // The metatable is its own __index, so a method called on a connection object is looked up in
    // this same table.
    EXPECT_EQ(eval("debug.getregistry().MysqlConn.__index == debug.getregistry().MysqlConn"), "true");
}

TEST_F(LuaEngine, ConstHoldsEveryConstantByNameWithoutItsPercent) {
    EXPECT_EQ(eval("CONST.ITEMSET_WEIGHT"), "78");
    EXPECT_EQ(eval("CONST.LASTSAVETIME"), "255");
    EXPECT_EQ(eval("CONST.EXTBAGPAGE"), "2");  // from the game rules
    EXPECT_EQ(eval("CONST.EXTITEMMAX"), "68");
    // The percent sign belongs to the catalogue's spelling and must not survive in the key.
    EXPECT_EQ(eval("CONST['ITEMSET_WEIGHT%']"), "nil");
    // Script source may also name a constant between percent signs; here 78 + 2 gives 80.
    EXPECT_EQ(eval("%ITEMSET_WEIGHT% + %EXTBAGPAGE%"), "80");
    // Names are the catalogue's GBK texts: slot 11 is the level.
    lua_getglobal(L, "CONST");
    lua_getfield(L, -1, "\xB6\xD4\xCF\xF3_\xB5\xC8\xBC\xB6");  // 对象_等级 in GBK
    EXPECT_EQ(lua_tointeger(L, -1), 11);
    lua_pop(L, 2);
    // One key per distinct name.
    EXPECT_EQ(eval("(function() local n = 0 for _ in pairs(CONST) do n = n + 1 end return n end)()"),
              std::to_string(ScriptConstCount));
}

TEST_F(LuaEngine, MathDivAndModTruncateTowardZero) {
    // Plain Lua would round down: floor(-7 / 2) is -4 and -7 % 3 is 2. These functions cut toward
    // zero instead, giving -3 and -1. A text that is no number counts as 0 rather than raising an
    // error.
    struct Case {
        const char* expr;
        const char* value;
    } cases[] = {
        {"math.div(7, 2)", "3"},   {"math.div(-7, 2)", "-3"}, {"math.mod(-7, 3)", "-1"},
        {"math.mod(7, 3)", "1"},   {"math.mod(0, 5)", "0"},   {"math.div(0, 5)", "0"},
        {"math.div('x', 5)", "0"}, {"math.div(7.9, 2)", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.value) << c.expr;
    // A zero divisor, a negative one for mod and a missing one all end in an error about argument
    // 2, never in a number.
    for (const char* bad : {"math.div(5, 0)", "math.mod(5, -1)", "math.div(5)"}) {
        const std::string r = eval(bad);
        EXPECT_NE(r.find("bad argument #2"), std::string::npos) << bad << " " << r;
        EXPECT_NE(r.find("invalid number"), std::string::npos) << r;
    }
}

TEST_F(LuaEngine, ScriptRandomGeneratorIsSeeded) {
    // Without a seed of its own LuaJIT starts every state on the same sequence.
    const std::string a = eval("math.random(1, 1000000000)");
    lua_State* other = luaL_newstate();
    // The global state pointer follows the state being set up, and must be put back to L before
    // the fixture goes on using it.
    Script_Lua = other;
    // Captures whatever the set-up prints, to keep it out of the test output.
    testing::internal::CaptureStdout();
    NPC_Lua_InitState(other, table_);
    stdoutText();
    luaL_loadstring(other, "return math.random(1, 1000000000)");
    lua_call(other, 0, 1);
    const std::string b = lua_tostring(other, -1);
    lua_close(other);
    Script_Lua = L;
    EXPECT_NE(a, b);
}

// ---- events -------------------------------------------------------------------------------------

TEST_F(LuaEngine, LookupFollowsRegistrationAndRemoval) {
    const char* login = LUA_eventName(LuaEvent::LoginEvent);
    // An unregistered event, an empty name and a null name all give nullptr, so callers need no
    // check of their own.
    EXPECT_EQ(NPC_Lua_GetEventFunc(login), nullptr);
    EXPECT_EQ(NPC_Lua_GetEventFunc(""), nullptr);
    EXPECT_EQ(NPC_Lua_GetEventFunc(nullptr), nullptr);
    EXPECT_EQ(exec("NL.RegCallback('LoginEvent', 'OnLogin')"), "");
    EXPECT_STREQ(NPC_Lua_GetEventFunc(login), "OnLogin");
    EXPECT_STREQ(NPC_Lua_GetEventFunc("LoginEvent"), "OnLogin");  // by text as well
    EXPECT_EQ(exec("NL.RemoveCallback('LoginEvent')"), "");
    EXPECT_EQ(NPC_Lua_GetEventFunc(login), nullptr);
    EXPECT_EQ(exec("NL.RegCallback('LoginEvent', 'Second')"), "");
    EXPECT_STREQ(NPC_Lua_GetEventFunc(login), "Second");

    // Other letter case is a custom event, not the built-in slot.
    EXPECT_EQ(exec("NL.RegCallback('loginevent', 'Lower')"), "");
    EXPECT_STREQ(NPC_Lua_GetEventFunc(login), "Second");
    EXPECT_STREQ(NPC_Lua_GetEventFunc("loginevent"), "Lower");
    // A disabled built-in never falls through to the custom map.
    EXPECT_EQ(exec("NL.RemoveCallback('LoginEvent')"), "");
    EXPECT_EQ(NPC_Lua_GetEventFunc("LoginEvent"), nullptr);

    // Wrong calls change nothing and return nothing.
    EXPECT_EQ(eval("select('#', NL.RegCallback('TalkEvent'))"), "0");
    EXPECT_EQ(exec("NL.RegCallback('TalkEvent', function() end)"), "");
    EXPECT_EQ(exec("NL.RegCallback('TalkEvent', 'a', 'b')"), "");
    EXPECT_EQ(exec("NL.RemoveCallback('NeverRegistered')"), "");
    EXPECT_EQ(NPC_Lua_GetEventFunc("TalkEvent"), nullptr);
    // Numbers are accepted where a function value is not: they are turned into text, so the event
    // is called "5" and its handler "6".
    EXPECT_EQ(exec("NL.RegCallback(5, 6)"), "");
    EXPECT_STREQ(NPC_Lua_GetEventFunc("5"), "6");
    EXPECT_EQ(exec("NL.RegCallback('CharaAfterUpLevelEvent', 'Up')"), "");
    EXPECT_STREQ(NPC_Lua_GetEventFunc(LUA_eventName(LuaEvent::CharaAfterUpLevelEvent)), "Up");
    // With nil in place of a file no script is run and only the callback is registered.
    EXPECT_EQ(exec("NL.RegInit(nil, 'Boot')"), "");
    EXPECT_STREQ(NPC_Lua_GetEventFunc("Init"), "Boot");
}

// Each event carries its name and the form of what it passes; Init has no fixed slot and is found
// among the events scripts register by name.
TEST_F(LuaEngine, EventsKnowTheirNamesAndArguments) {
    // A change in the number of events stops the build here, so the expectations in this file get
    // updated with it.
    static_assert(LUA_EVENT_COUNT == 105);
    static_assert(!LUA_hasEventSlot(LuaEvent::Init));
    struct Case {
        LuaEvent event;
        const char* name;
        LuaEventArgs args;
    } cases[] = {
        {LuaEvent::LoginEvent, "LoginEvent", LuaEventArgs::INT1},
        {LuaEvent::ShutDownEvent, "ShutDownEvent", LuaEventArgs::NONE},
        {LuaEvent::GatherTechUsedEvent, "GatherTechUsedEvent", LuaEventArgs::NOT_FIRED},
        {LuaEvent::CharaSavedEvent, "CharaSavedEvent", LuaEventArgs::INT2},
        {LuaEvent::WarpEvent, "WarpEvent", LuaEventArgs::OWN},
        {LuaEvent::ScriptCallEvent, "ScriptCallEvent", LuaEventArgs::INT2_STR2},
        {LuaEvent::BattleBeforeActionEvent, "BattleBeforeActionEvent", LuaEventArgs::INT2_FN},
        {LuaEvent::JudgeItemEvent, "JudgeItemEvent", LuaEventArgs::INT6},
        {LuaEvent::TechOptionEvent, "TechOptionEvent", LuaEventArgs::OWN},
        {LuaEvent::Init, "Init", LuaEventArgs::NONE},
    };
    // Each row goes through the full cycle of absent, registered, found by event and by text, and
    // removed. It leaves nothing behind for the next row.
    for (const Case& c : cases) {
        EXPECT_STREQ(LUA_eventName(c.event), c.name);
        EXPECT_EQ(LUA_eventArgs(c.event), c.args) << c.name;
        EXPECT_EQ(NPC_Lua_GetEventFunc(c.event), nullptr) << c.name;
        // No function called Handler exists in this state. The registry stores just the name, and
        // lookup does not check what stands behind it.
        NPC_Lua_RegisterEvent(c.name, "Handler");
        EXPECT_STREQ(NPC_Lua_GetEventFunc(c.event), "Handler") << c.name;
        EXPECT_STREQ(NPC_Lua_GetEventFunc(c.name), "Handler") << c.name;
        NPC_Lua_RemoveEvent(c.name);
        EXPECT_EQ(NPC_Lua_GetEventFunc(c.event), nullptr) << c.name;
    }
    // The handler counts its calls, so a result of 1 shows that Init fired exactly once.
    ASSERT_EQ(exec("function Boot() Booted = (Booted or 0) + 1 end"), "");
    ASSERT_EQ(exec("NL.RegInit(nil, 'Boot')"), "");
    NPC_Lua_CallEvent0(L, LuaEvent::Init);
    EXPECT_EQ(eval("Booted"), "1");
}

TEST_F(LuaEngine, CallersReadTheAnswerOrFallBackToTheDefault) {
    // The handler gets 2 and 3, hence 5 for the sum. Numbers and fully numeric texts are read and
    // cut toward zero; a boolean, nil, a table, '12abc' and NaN give the default. Large values
    // keep their low 32 bits: 2^32 + 5 becomes 5 and 2^31 becomes INT32_MIN.
    struct Case {
        const char* body;
        int expected;
    } cases[] = {
        {"return a + b", 5},    {"return true", -7},        {"return '12'", 12},
        {"return '12abc'", -7}, {"return 3.9", 3},          {"return -3.9", -3},
        {"return", -7},         {"return nil", -7},         {"return {}", -7},
        {"return 2^32 + 5", 5}, {"return 2^31", INT32_MIN}, {"return 0/0", -7},
    };
    // No handler body above returns -7, so a fallback cannot be mistaken for an answer.
    const int def = -7;
    for (const Case& c : cases) {
        // Each round redefines the same global function, and the call must reach the newest body
        // through its name.
        ASSERT_EQ(exec(std::string("function Handler(a, b) ") + c.body + " end"), "");
        NPC_Lua_RegisterEvent("BattleSurpriseEvent", "Handler");
        EXPECT_EQ(NPC_Lua_CallEvent2(L, LuaEvent::BattleSurpriseEvent, &def, 2, 3), c.expected) << c.body;
    }
    // No handler, or a handler name that holds no function: the default, silently.
    NPC_Lua_RemoveEvent("BattleSurpriseEvent");
    EXPECT_EQ(NPC_Lua_CallEvent2(L, LuaEvent::BattleSurpriseEvent, &def, 1, 2), def);
    // The registered name exists but holds a number. The caller must treat it like a missing
    // handler and print nothing, which the capture below checks.
    ASSERT_EQ(exec("NotAFunction = 42"), "");
    NPC_Lua_RegisterEvent("LoginEvent", "NotAFunction");
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_Lua_CallEvent1(L, LuaEvent::LoginEvent, &def, 1), def);
    EXPECT_EQ(stdoutText(), "");
}

TEST_F(LuaEngine, EveryCallerPassesItsArguments) {
    // Sum builds a decimal number from its arguments, so their order and count show in the result:
    // 1, 2, 3 gives 123. A swapped or missing argument would give another number.
    ASSERT_EQ(
        exec("function Sum(...) local s = 0 for _, v in ipairs({...}) do s = s * 10 + v end return s end "
             "function Strs(a, b, s, t) return a + b + #s + #t end "
             "function WithFn(a, b, f) Seen = a + b + (f and 100 or 0) end"),
        "");
    // One event of each argument form.
    for (const char* e : {"LoginEvent", "CharaSavedEvent", "TitleCheckCallEvent", "ItemOverLapEvent",
                          "GetLoginPointEvent", "JudgeItemEvent"})
        NPC_Lua_RegisterEvent(e, "Sum");
    const int def = 0;
    EXPECT_EQ(NPC_Lua_CallEvent1(L, LuaEvent::LoginEvent, &def, 1), 1);
    EXPECT_EQ(NPC_Lua_CallEvent2(L, LuaEvent::CharaSavedEvent, &def, 1, 2), 12);
    EXPECT_EQ(NPC_Lua_CallEvent3(L, LuaEvent::TitleCheckCallEvent, &def, 1, 2, 3), 123);
    EXPECT_EQ(NPC_Lua_CallEvent4(L, LuaEvent::ItemOverLapEvent, &def, 1, 2, 3, 4), 1234);
    EXPECT_EQ(NPC_Lua_CallEvent5(L, LuaEvent::GetLoginPointEvent, &def, 1, 2, 3, 4, 5), 12345);
    EXPECT_EQ(NPC_Lua_CallEvent6(L, LuaEvent::JudgeItemEvent, &def, 1, 2, 3, 4, 5, 6), 123456);
    // Strs adds both integers and both text lengths: 1 + 2 + 3 + 2 = 8.
    NPC_Lua_RegisterEvent("ScriptCallEvent", "Strs");
    EXPECT_EQ(NPC_Lua_CallEvent2Str2(L, LuaEvent::ScriptCallEvent, &def, 1, 2, "abc", "de"), 8);
    // This caller is used without an answer, so the handler leaves its result in the global Seen.
    // 1 + 2 plus 100 for a function that did arrive gives 103; without the function it would be 3.
    NPC_Lua_RegisterEvent("BattleBeforeActionEvent", "WithFn");
    NPC_Lua_CallEvent2Fn(
        L, LuaEvent::BattleBeforeActionEvent, [](lua_State*) { return 0; }, 1, 2);
    EXPECT_EQ(eval("Seen"), "103");
    // NPC_Lua_PCallInt1 expects the function already on the stack and takes it off again, which
    // the empty stack afterwards confirms.
    lua_getglobal(L, "Sum");
    EXPECT_EQ(NPC_Lua_PCallInt1(L, LuaEvent::LoginEvent, &def, 9), 9);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngine, FailingHandlersPrintTheirErrorAndLeaveTheStackAlone) {
    ASSERT_EQ(exec("function Broken(a) error('kaput ' .. a) end"), "");
    NPC_Lua_RegisterEvent("LoginEvent", "Broken");
    const int def = 4;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_Lua_CallEvent1(L, LuaEvent::LoginEvent, &def, 9), 4);
    // The line names the event first, then Lua's own message with the chunk name and line; the
    // caller still returns the default, 4.
    EXPECT_EQ(stdoutText(), "[LUA] LoginEvent error: test:1: kaput 9\n");

    // An event fired while a script function of the server is running keeps that call's stack.
    lua_pushinteger(L, 11);
    lua_pushstring(L, "below");
    // The two values stand for the stack of a running script function. A single value left behind
    // per call would add up over the thousand rounds and show in the final height.
    const int top = lua_gettop(L);
    // Called without arguments, Broken fails as well: its parameter is nil, so joining it to the
    // text raises the error.
    NPC_Lua_RegisterEvent("ShutDownEvent", "Broken");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(NPC_Lua_CallEvent1(L, LuaEvent::LoginEvent, &def, i), 4);
        NPC_Lua_CallEvent0(L, LuaEvent::ShutDownEvent);
    }
    stdoutText();
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_STREQ(lua_tostring(L, -1), "below");

    // An error value that is not text still gives a line.
    ASSERT_EQ(exec("function Tbl() error({}) end"), "");
    NPC_Lua_RegisterEvent("LoginEvent", "Tbl");
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_Lua_CallEvent1(L, LuaEvent::LoginEvent, &def, 0), 4);
    EXPECT_EQ(stdoutText(), "[LUA] LoginEvent error: (error object is a table value)\n");
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaEngine, IntegerReadersOfAnswers) {
    // The list replaces an answer that is no table at all; the single number replaces elements
    // that cannot be read as integers. So {5, 'x', 7, '8'} becomes 5, -1, 7, 8.
    IntVectorDefault fallback{{1, 2}, -1};
    std::vector<int32_t> out;
    ASSERT_EQ(LUA_loadString(L, "return {5, 'x', 7, '8'}"), 0);
    lua_call(L, 0, 1);
    NPC_Lua_ToIntVector(out, fallback, L);
    EXPECT_EQ(out, (std::vector<int32_t>{5, -1, 7, 8}));
    EXPECT_EQ(lua_gettop(L), 1);  // the caller pops
    lua_pop(L, 1);
    // A plain number is not a list, so the vector reader gives the whole fallback, while the
    // integer reader takes 42 from the same stack slot.
    lua_pushinteger(L, 42);
    NPC_Lua_ToIntVector(out, fallback, L);
    EXPECT_EQ(out, fallback.values);
    const int def = 3;
    EXPECT_EQ(NPC_Lua_ToIntOr(&def, L), 42);
    lua_pop(L, 1);
    // An empty table counts as a real answer: the result is an empty vector, not the fallback, and
    // the earlier contents of out are dropped. The integer reader, however, falls back to 3.
    lua_newtable(L);
    NPC_Lua_ToIntVector(out, fallback, L);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(NPC_Lua_ToIntOr(&def, L), 3);
    lua_pop(L, 1);
}

// Stands for server code that throws while a script is calling it; the test below registers it
// through LUA_GUARD.
int throwsRuntimeError(lua_State*) {
    throw std::runtime_error("disk on fire");
}

TEST_F(LuaEngine, CppExceptionsBecomeScriptErrors) {
    lua_pushcfunction(L, LUA_GUARD(throwsRuntimeError));
    lua_setglobal(L, "Throws");
    // pcall returns false and the message. select(2, ...) keeps the message, which must be the
    // exception's own text.
    EXPECT_EQ(eval("select(2, pcall(Throws))"), "disk on fire");
    // Script errors raised inside a guarded function still travel as script errors.
    EXPECT_NE(eval("select(2, pcall(Setup.GetJobFameLimit))").find("bad argument #1"), std::string::npos);
}

// ---- script files -------------------------------------------------------------------------------

TEST_F(LuaEngine, DoFileReportsLoadAndRunErrors) {
    testenv::TempDir dir;
    // The three files fail at different stages: bad.lua does not compile, fails.lua compiles and
    // then raises an error, good.lua runs through. The first two fail on their fifth line, so the
    // reported line number can be checked.
    const std::string bad = dir.file("bad.lua"), fails = dir.file("fails.lua"), good = dir.file("good.lua");
    testenv::writeFile(bad, "x = 1\n\n\n\nx = = 2\n");
    testenv::writeFile(fails, "local a = %ITEMSET_ID% != 1\n\n\n\nerror('late')\n");
    testenv::writeFile(good, "Ran = (Ran or 0) + 1\n");

    testing::internal::CaptureStdout();
    // Both kinds of failure return 1; only the printed text tells them apart, with Lua's status 3
    // for a syntax error and 2 for an error at run time.
    EXPECT_EQ(NPC_Lua_DoFile(bad.c_str()), 1);
    std::string out = stdoutText();
    EXPECT_NE(out.find("NPC_Lua_DoFile LoadFile Err :3(" + bad + ":5:"), std::string::npos) << out;
    // The file name is recorded even when loading fails, so it tells which file was tried last.
    EXPECT_STREQ(LastLoadedFile, bad.c_str());

    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_Lua_DoFile(fails.c_str()), 1);
    out = stdoutText();
    EXPECT_NE(out.find("NPC_Lua_DoFile Call Err :2(" + fails + ":5: late)"), std::string::npos) << out;
    EXPECT_STREQ(LastLoadedFile, fails.c_str());

    EXPECT_EQ(NPC_Lua_DoFile(good.c_str()), 0);
    EXPECT_EQ(eval("Ran"), "1");
    testing::internal::CaptureStdout();
    // A file that cannot be opened also returns 1, with the reason printed.
    EXPECT_EQ(NPC_Lua_DoFile(dir.file("missing.lua").c_str()), 1);
    EXPECT_NE(stdoutText().find("cannot open"), std::string::npos);
}

TEST_F(LuaEngine, MainScriptRunsAndFiresInitOnce) {
    testenv::TempDir dir;
    const std::string main = dir.file("init.lua");
    // The script registers OnInit while it runs, and Init fires only after that. A count of 1
    // shows that the handler was called, and not twice.
    testenv::writeFile(
        main, "InitCount = 0\nfunction OnInit() InitCount = InitCount + 1 end\nNL.RegInit(nil, 'OnInit')\n");
    NPC_Lua_RunMainScript(main.c_str());
    EXPECT_EQ(eval("InitCount"), "1");

    // The syntax error on the third line keeps the whole file from running, including the valid
    // lines before it. The new OnInit is therefore never defined and Fired stays nil.
    testenv::writeFile(main, "function OnInit() Fired = true end\nNL.RegInit(nil, 'OnInit')\nx = = 1\n");
    exec("Fired = nil");
    testing::internal::CaptureStdout();
    NPC_Lua_RunMainScript(main.c_str());
    const std::string out = stdoutText();
    EXPECT_NE(out.find("LoadFile Err :3(" + main + ":3:"), std::string::npos) << out;
    EXPECT_EQ(eval("Fired"), "nil");

    testenv::writeFile(main, "error('at run')\n");
    testing::internal::CaptureStdout();
    NPC_Lua_RunMainScript(main.c_str());
    EXPECT_NE(stdoutText().find(":2(" + main + ":1: at run)"), std::string::npos);
    // Neither the successful run nor the two failed ones may leave a value on the stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngine, RegEventFunctionsRunTheirFileFirst) {
    testenv::TempDir dir;
    const std::string file = dir.file("login.lua");
    testenv::writeFile(file, "function OnLogin(i) return i * 2 end\n");
    // An earlier registration is put in place so that its removal by the next call can be seen.
    NPC_Lua_RegisterEvent("LoginEvent", "Old");
    ASSERT_EQ(exec("NL.RegLoginEvent('" + file + "')"), "");
    EXPECT_EQ(NPC_Lua_GetEventFunc("LoginEvent"), nullptr);  // no callback: removed
    EXPECT_EQ(eval("type(OnLogin)"), "function");

    testing::internal::CaptureStdout();
    // A file that fails to load is reported but does not stop the registration. OnLogin is still
    // defined from the first file, so the event call below works and doubles 21 to 42.
    ASSERT_EQ(exec("NL.RegLoginEvent('" + dir.file("missing.lua") + "', 'OnLogin')"), "");
    EXPECT_NE(stdoutText().find("[LUA] NL.RegLoginEvent error: cannot open"), std::string::npos);
    EXPECT_STREQ(NPC_Lua_GetEventFunc("LoginEvent"), "OnLogin");
    const int def = 0;
    EXPECT_EQ(NPC_Lua_CallEvent1(L, LuaEvent::LoginEvent, &def, 21), 42);
}

TEST_F(LuaEngine, RequireAndLoadfileCompileWithTheExtension) {
    testenv::TempDir dir;
    std::filesystem::create_directories(dir.file("lib"));
    // Both fields compile only with the extension: %ITEMSET_TYPE% stands for 3, which makes v 4,
    // and != works as "not equal".
    testenv::writeFile(dir.file("lib/mod.lua"), "return { v = %ITEMSET_TYPE% + 1, ne = 1 != 2 }\n");
    testenv::writeFile(dir.file("broken.lua"), "return = 1\n");
    // Replaces the whole search path, so require looks for script files in the temporary directory
    // only. The dot in 'lib.mod' becomes a directory separator.
    ASSERT_EQ(exec("package.path = '" + dir.path() + "/?.lua;" + dir.path() + "/?/init.lua'"), "");
    EXPECT_EQ(eval("require('lib.mod').v"), "4");
    EXPECT_EQ(eval("require('lib.mod').ne"), "true");
    EXPECT_NE(eval("select(2, pcall(require, 'nothere'))").find("no file '" + dir.path() + "/nothere.lua'"),
              std::string::npos);
    EXPECT_NE(eval("select(2, pcall(require, 'broken'))").find("error loading module 'broken'"),
              std::string::npos);
    EXPECT_EQ(eval("loadfile('" + dir.file("lib/mod.lua") + "')().v"), "4");
    EXPECT_EQ(eval("dofile('" + dir.file("lib/mod.lua") + "').v"), "4");
    // Unlike require, loadfile does not raise an error for a broken file; it returns nil and the
    // message as a second value.
    EXPECT_EQ(eval("select(2, loadfile('" + dir.file("broken.lua") + "')) ~= nil"), "true");
}

// ---- modules ------------------------------------------------------------------------------------

TEST_F(LuaEngine, NlModule) {
    EXPECT_EQ(eval("NL.Ver()"), "dravo");
    EXPECT_EQ(eval("NL.Version()"), "20260517");
    EXPECT_EQ(eval("NL.GetErrorStr()"), "");
    const std::string argCount = TRANSLATE_getText(LUA_MSG_ARGCOUNT);
    ASSERT_FALSE(argCount.empty());
    // A wrong number of arguments is reported against argument 1 whatever the function, followed
    // by the translated count message. The check covers both too many and too few arguments.
    for (const char* bad : {"NL.Ver(1)", "NL.Version(1)", "NL.PrintError()", "NL.RegItemString('a', 'b')"}) {
        const std::string r = eval(std::string("select(2, pcall(function() return ") + bad + " end))");
        EXPECT_NE(r.find("bad argument #1"), std::string::npos) << bad << r;
        EXPECT_NE(r.find(argCount), std::string::npos) << bad << r;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(exec("NL.PrintError('oops')"), "");
    const std::string out = stdoutText();
    // The text is wrapped in the terminal codes for red and for reset, so that later output is not
    // coloured too.
    EXPECT_NE(out.find("\033[31m"), std::string::npos);
    EXPECT_NE(out.find("oops\n"), std::string::npos);
    EXPECT_NE(out.find("\033[0m"), std::string::npos);
}

TEST_F(LuaEngine, NlRegItemString) {
    // The switches are process-wide and outlive the script state, so the test starts by turning
    // them off.
    for (int& s : ItemStringEnabled) s = 0;
    testing::internal::CaptureStdout();
    // The kind is read from the start of the tag without regard to letter case: lua_USE_potion
    // turns on USE and LUA_prepickBox turns on PREPICK. PICK must stay off, although "prepick"
    // contains that word.
    EXPECT_EQ(eval("NL.RegItemString(nil, 'UseFn', 'lua_USE_potion')"), "1");
    EXPECT_EQ(eval("NL.RegItemString(nil, 'PrePick', 'LUA_prepickBox')"), "1");
    EXPECT_EQ(eval("NL.RegItemString(nil, 'UseFn2', 'lua_USE_potion')"), "1");
    stdoutText();
    EXPECT_EQ(ItemStringEnabled[ITEMSTRING_USE], 1);
    EXPECT_EQ(ItemStringEnabled[ITEMSTRING_PREPICK], 1);
    EXPECT_EQ(ItemStringEnabled[ITEMSTRING_PICK], 0);
    char name[HASH_ITEM_LUA_NAME_SIZE];
    // The same tag was registered twice, and the later function replaces the earlier one.
    ASSERT_EQ(HASH_getItemLuaFunction("lua_USE_potion", name), 0);
    EXPECT_STREQ(name, "UseFn2");
    // A number as tag: -1 and the switches stay.
    EXPECT_EQ(eval("NL.RegItemString(nil, 'F', 5)"), "-1");
    EXPECT_EQ(ItemStringEnabled[ITEMSTRING_USE], 1);
    // No function name, or a tag of no known kind: every switch goes off.
    EXPECT_EQ(eval("NL.RegItemString(nil, nil, 'LUA_use')"), "-1");
    EXPECT_EQ(ItemStringEnabled[ITEMSTRING_USE], 0);
    EXPECT_EQ(ItemStringEnabled[ITEMSTRING_PREPICK], 0);
}

TEST_F(LuaEngine, SetupModuleKeepsFameLimitsPerJob) {
    // The map is shared by the whole process. It is emptied here and again at the end, so the
    // defaults hold for this test and no limit leaks into others.
    JobFameLimitMap.clear();
    EXPECT_EQ(eval("Setup.GetJobFameLimit(300, 0)"), "47999");
    EXPECT_EQ(eval("Setup.SetJobFameLimit(300, 50000)"), "1");
    EXPECT_EQ(eval("Setup.GetJobFameLimit(300, 0)"), "50000");
    // The server's own function must see the value the script has set.
    EXPECT_EQ(SETUP_getJobFameLimit(300), 50000);
    // A limit of 0 is not stored as a limit: it takes the override away, and the default for the
    // job returns.
    EXPECT_EQ(eval("Setup.SetJobFameLimit(300, 0)"), "1");
    EXPECT_EQ(eval("Setup.GetJobFameLimit(300, 0)"), "47999");
    EXPECT_EQ(eval("Setup.GetJobFameLimit(370, 0)"), "57999");
    // The defaults depend on the job number, and neighbours can differ widely: 479 gives 43999
    // while 480 gives 160999.
    EXPECT_EQ(eval("Setup.GetJobFameLimit(479, 0)"), "43999");
    EXPECT_EQ(eval("Setup.GetJobFameLimit(480, 0)"), "160999");
    const std::string argCount = TRANSLATE_getText(LUA_MSG_ARGCOUNT);
    EXPECT_NE(eval("select(2, pcall(Setup.GetJobFameLimit, 300))").find(argCount), std::string::npos);
    EXPECT_NE(
        eval("select(2, pcall(Setup.SetJobFameLimit, 'x', 1))").find(TRANSLATE_getText(LUA_MSG_BADARG1)),
        std::string::npos);
    const std::string r = eval("select(2, pcall(Setup.SetJobFameLimit, 1, {}))");
    EXPECT_NE(r.find("bad argument #2"), std::string::npos) << r;
    EXPECT_NE(r.find(TRANSLATE_getText(LUA_MSG_BADARG2)), std::string::npos) << r;
    JobFameLimitMap.clear();
}

TEST_F(LuaEngine, MtModuleIsSeedable) {
    // The expression seeds the generator itself and joins five draws into one text. Evaluating it
    // twice must give equal texts, since the seed alone decides the sequence.
    const std::string seq =
        "(function() MT.seed(42) local t = {} for i = 1, 5 do t[i] = MT.random(1000000) end "
        "return table.concat(t, ',') end)()";
    EXPECT_EQ(eval(seq), eval(seq));
    // The loops return the first value that breaks the rule, so a failure shows the offending
    // number. Here the draws must be whole numbers from 1 to 6, both ends included.
    EXPECT_EQ(
        eval("(function() for i = 1, 200 do local v = MT.random(6) if v < 1 or v > 6 or v % 1 ~= 0 then "
             "return v end end return 'ok' end)()"),
        "ok");
    // An argument of 0 gives a number from 0 to 1 with the upper end allowed, while a call without
    // arguments must stay below 1.
    EXPECT_EQ(
        eval("(function() for i = 1, 200 do local v = MT.random(0) if v < 0 or v > 1 then return v end end "
             "return 'ok' end)()"),
        "ok");
    EXPECT_EQ(
        eval("(function() for i = 1, 200 do local v = MT.random() if v < 0 or v >= 1 then return v end end "
             "return 'ok' end)()"),
        "ok");
    EXPECT_EQ(eval("MT.random(5, 5)"), "5");
    // Bounds in the wrong order are accepted: 10 and -3 give values from -3 to 10.
    EXPECT_EQ(
        eval(
            "(function() for i = 1, 200 do local v = MT.random(10, -3) if v < -3 or v > 10 then return v end "
            "end return 'ok' end)()"),
        "ok");
}

// ---- the prelude ----------------------------------------------------------------------------------

TEST_F(LuaEngine, MigrationStopsAtAFailedStepAndRollsBack) {
    // A connection that records what it is asked; the second statement answers status 5.
    testing::internal::CaptureStdout();
    // SQL.GetConn is replaced in this test's state, so Execute works against the recorder. Each
    // query is logged as its text, a bar and its parameters joined by commas. Execute(true) asks
    // for a transaction around the steps.
    ASSERT_EQ(exec(R"(
        Log = {}
        local conn = {}
        function conn:Query(sql, ...) Log[#Log + 1] = sql .. '|' .. table.concat({...}, ',')
          if sql == 'two' then return { status = 5 } end
          return { status = 0 } end
        function conn:BeginTrans() Log[#Log + 1] = 'begin' end
        function conn:Commit() Log[#Log + 1] = 'commit' end
        function conn:Rollback() Log[#Log + 1] = 'rollback' end
        function conn:Release() Log[#Log + 1] = 'release' end
        SQL.GetConn = function() return conn end
        local m = newMigration('core', 3, 'three steps')
        m:AddStep('one', {1, 2})
        m:AddStep('two')
        m:AddStep('three')
        Result = m:Execute(true)
        Trace = table.concat(Log, ';'))"),
              "");
    stdoutText();
    EXPECT_EQ(eval("Result"), "0");
    // The second step fails, so the third is never sent and neither the commit nor the migration
    // record appears. The connection is released after the rollback.
    EXPECT_EQ(eval("Trace"), "begin;one|1,2;two|;rollback;release");

    testing::internal::CaptureStdout();
    // Log is a global the recorder looks up at each call, so a fresh table starts a new trace on
    // the same connection. Statement 'two' still answers status 5, but ignoreCheck lets the
    // migration continue; 'five' passes through its own check function.
    ASSERT_EQ(exec(R"(
        Log = {}
        local m = newMigration('core', 4, 'ok')
        m:AddStep('one')
        m:AddStep('two', nil, { ignoreCheck = true })
        m:AddStep('five', nil, { checkFn = function(a) return a.status == 0 end })
        Result = m:Execute(false)
        Trace = table.concat(Log, ';'))"),
              "");
    EXPECT_EQ(stdoutText(), "");
    EXPECT_EQ(eval("Result"), "1");
    // Without a transaction there is no begin or commit. After the last step the migration is
    // recorded by module, number and name, and then the connection is released.
    EXPECT_EQ(eval("Trace"),
              "one|;two|;five|;insert into lua_migration (module, id, name) values ( ? , ? , ? "
              ")|core,4,ok;release");
}

TEST_F(LuaEngine, MigrationReportsTheFailedStep) {
    testing::internal::CaptureStdout();
    // This connection has no transaction functions, which is enough because Execute(false) never
    // calls them.
    exec(R"(local conn = {}
        function conn:Query(sql) if sql == 'two' then return { status = 5 } end return { status = 0 } end
        function conn:Release() end
        SQL.GetConn = function() return conn end
        local m = newMigration('core', 3, 'x')
        m:AddStep('one') m:AddStep('two') m:AddStep('three')
        m:Execute(false))");
    // Steps are counted from 1 in the message, so 'two' is reported as step 2.
    EXPECT_NE(stdoutText().find("Do migration core:3 step: 2 failed. status: 5"), std::string::npos);
    // Without a connection, Execute answers 0 just like a failed migration and does not raise an
    // error.
    ASSERT_EQ(exec("SQL.GetConn = function() return nil end"), "");
    EXPECT_EQ(eval("newMigration('core', 1, 'n'):Execute(true)"), "0");
}

TEST_F(LuaEngine, DungeonExpiryHelpers) {
    // Three Map functions are replaced by simple ones: only floor 1 belongs to a dungeon, number
    // 10, and the global Expire holds its expiry time. The helpers under test are built on these.
    ASSERT_EQ(exec(R"(
        function Map.GetDungeonId(floor) if floor == 1 then return 10 end return -1 end
        function Map.GetDungeonExpireAtByDungeonId(id) return Expire end
        function Map.SetDungeonExpireAtByDungeonId(id, t) Expire = t return 1 end)"),
              "");
    // Floor 2 belongs to no dungeon, so setting and reading both answer -1.
    EXPECT_EQ(eval("Map.SetDungeonExpireAt(2, 5)"), "-1");
    EXPECT_EQ(eval("Map.GetDungeonExpireTime(2)"), "-1");
    // An expiry time 100 seconds in the past reads back as 0 remaining, not as a negative number.
    EXPECT_EQ(eval("Map.SetDungeonExpireAt(1, os.time() - 100)"), "1");
    EXPECT_EQ(eval("Map.GetDungeonExpireTime(1)"), "0");
    // Asking for more than 90 of the 100 seconds leaves room for a slow test run.
    EXPECT_EQ(eval("Map.SetDungeonExpireAt(1, os.time() + 100) and Map.GetDungeonExpireTime(1) > 90"),
              "true");
    // A negative expiry is a special value: -3 comes back unchanged instead of being turned into 0
    // like a time that has passed.
    EXPECT_EQ(eval("Map.SetDungeonExpireAt(1, -3) and Map.GetDungeonExpireTimeByDungeonId(10)"), "-3");
}

}  // namespace
