// The Guild script module over a fixture list of guilds: the readers, the title-number test before
// the lookup, texts that fill their field, and the argument errors.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/translate.h"
#include "guild/guild_services.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"
#include "support/bad_input.h"
#include "support/lua_eval.h"
#include "test_map_fixture.h"

namespace {

using maptest::captured;

// Runs the Guild script readers in a bare Lua state against two guild records held by the fixture
// itself. SetUp links the records into a list, points GUILD_list at it and registers the module;
// each test then evaluates Lua expressions through run() and compares the text that comes back.
// The tests may overwrite the records or LastScriptError, and gtest builds a new fixture for each
// test, so changes to the records don't carry over.
class LuaGuild : public ::testing::Test {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        a.guildID = 0;
        a.serverNumber = 7;
        a.roomType = 2;
        a.state = 0;
        a.memberCount = 12;
        std::strcpy(a.guildName, "Band");
        std::strcpy(a.roomName, "Hall");
        std::strcpy(a.brief, "We fight.");
        // Titles 0 and 31 are the two ends of the accepted range; the tests expect -1 for -1 and
        // 32.
        std::strcpy(a.titleName[0], "Master");
        std::strcpy(a.titleName[31], "Last");
        b.guildID = 5;
        b.serverNumber = -3;
        b.roomType = 1;
        b.state = 2;
        b.memberCount = 1;
        // b.next stays null from the value-initialisation, which ends the list after guild 5.
        a.next = &b;
        GUILD_list = &a;
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_register(L, "Guild", LuaModule_Guild);
        // luaL_register leaves the module table on the stack; without this the later lua_gettop
        // checks for 0 would fail.
        lua_settop(L, 0);
    }
    void TearDown() override {
        // The list head points at members of this fixture, so it must not outlive them.
        GUILD_list = nullptr;
        lua_close(L);
    }
    // Several results come back joined by single spaces, and a raised error comes back as text
    // starting with "error:".
    std::string run(const std::string& expr) { return luatest::results(L, expr); }

    // Zeroed, so texts that SetUp doesn't fill are empty strings: guild 5 has the name ''.
    GuildRecord a{}, b{};
    lua_State* L = nullptr;
};

TEST_F(LuaGuild, ReadersAnswerTheFieldsOfTheGuildWithThatId) {
    struct Case {
        const char* expr;
        const char* answer;
    } const cases[] = {
        {"Guild.GetServer(0), Guild.GetServer(5)", "7 -3"},
        {"Guild.GetRoomType(0), Guild.GetRoomType(5)", "2 1"},
        {"Guild.GetName(0), Guild.GetRoomName(0), Guild.GetBrief(0)", "Band Hall We fight."},
        {"Guild.GetName(5) == ''", "true"},
        {"Guild.GetTitleName(0, 0), Guild.GetTitleName(0, 31)", "Master Last"},
        {"Guild.GetMember(0), Guild.GetMember(5)", "12 1"},
        {"Guild.GetStatus(0), Guild.GetStatus(5)", "0 2"},
        {"Guild.GetName(5.9)", ""},  // cut to guild 5
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.expr), c.answer) << c.expr;
}

// The pair (99, 32) is wrong in both arguments and gives -1, the title number's code, while (99,
// 0) gets as far as the lookup and gives -2. The text '5' converts to guild 5, whose name is
// empty; read as 0 it would give "Band".
TEST_F(LuaGuild, UnknownGuildsAndTitleNumbers) {
    struct Case {
        const char* expr;
        const char* answer;
    } const cases[] = {
        {"Guild.GetServer(-5), Guild.GetServer(1)", "-1 -1"},
        {"Guild.GetRoomType(9), Guild.GetName(1), Guild.GetRoomName(1), Guild.GetBrief(1)", "-1 -1 -1 -1"},
        {"Guild.GetMember(1), Guild.GetStatus(1)", "-1 -1"},
        {"Guild.GetTitleName(99, 32), Guild.GetTitleName(0, -1)", "-1 -1"},
        {"Guild.GetTitleName(99, 0)", "-2"},
        {"Guild.GetName('5') == ''", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.expr), c.answer) << c.expr;
}

// Each number argument of each reader given no number (NaN, an infinity, a value past 32 bits, a
// table, a text, a boolean) reads as 0, so guild 0 (the first listed) and its title 0 answer; guild ids
// listed nowhere and title numbers off range give the readers' codes.
TEST_F(LuaGuild, BadInputReadsAsZeroOrGivesEachReadersCodes) {
    // The # marks the argument under test. 2^31 - 1 and -2^31 are the ends of the 32-bit range, so
    // they are kept as ids and match no guild; had they turned into 0, GetMember would answer 12
    // instead of -1.
    const std::vector<badinput::Row> rows = {
        {"Guild.GetServer(#)", "7"},
        {"Guild.GetRoomType(#)", "2"},
        {"Guild.GetName(#)", "Band"},
        {"Guild.GetRoomName(#)", "Hall"},
        {"Guild.GetBrief(#)", "We fight."},
        {"Guild.GetMember(#)", "12"},
        {"Guild.GetStatus(#)", "0"},
        {"Guild.GetTitleName(#, 0)", "Master"},
        {"Guild.GetTitleName(0, #)", "Master"},
        {"Guild.GetServer(-1)", "-1"},
        {"Guild.GetStatus(2^31 - 1)", "-1"},
        {"Guild.GetMember(-2^31)", "-1"},
        {"Guild.GetTitleName(0, 32)", "-1"},
        {"Guild.GetTitleName(0, -2^31)", "-1"},
        {"Guild.GetTitleName(4, 31)", "-2"},
        {"Guild.GetTitleName(0, 31)", "Last"},
        {"Guild.GetStatus(5)", "2"},
    };
    for (const std::string& m : badinput::mismatches(rows, [&](const std::string& e) { return run(e); }))
        ADD_FAILURE() << m;
    EXPECT_EQ(lua_gettop(L), 0);
}

// The miss has to run first: a lookup that finds its guild empties the text, so "old" surviving
// GetServer(1) shows that a failed one leaves it alone.
TEST_F(LuaGuild, AFoundGuildClearsTheLastErrorText) {
    std::strcpy(LastScriptError, "old");
    EXPECT_EQ(run("Guild.GetServer(1)"), "-1");
    EXPECT_STREQ(LastScriptError, "old");
    EXPECT_EQ(run("Guild.GetServer(0)"), "7");
    EXPECT_STREQ(LastScriptError, "");
    // Set again because the hit above emptied it; otherwise GetBrief would pass without clearing
    // anything.
    std::strcpy(LastScriptError, "old");
    EXPECT_EQ(run("Guild.GetBrief(0)"), "We fight.");
    EXPECT_STREQ(LastScriptError, "");
}

// Filling each whole field leaves no terminating zero in it, so the reader has to stop by size: 31
// bytes for names and titles, 99 for the brief.
TEST_F(LuaGuild, TextsThatFillTheirFieldAreCutWithTheOverflowReported) {
    std::memset(a.guildName, 'n', sizeof a.guildName);
    std::memset(a.roomName, 'r', sizeof a.roomName);
    std::memset(a.brief, 'b', sizeof a.brief);
    std::memset(a.titleName[3], 't', sizeof a.titleName[3]);
    std::string out;
    const std::string console = captured([&] {
        out = run("Guild.GetName(0), Guild.GetRoomName(0), Guild.GetBrief(0), Guild.GetTitleName(0, 3)");
    });
    EXPECT_EQ(out, std::string(31, 'n') + " " + std::string(31, 'r') + " " + std::string(99, 'b') + " " +
                       std::string(31, 't'));
    EXPECT_NE(console.find("buffer over"), std::string::npos);
    EXPECT_NE(console.find("lua/npc_lua_guild"), std::string::npos);

    // A double-byte character across the cut is dropped whole.
    std::memset(a.guildName, 'n', sizeof a.guildName);
    // The pair sits at bytes 30 and 31. A plain cut at 31 bytes would keep the lead byte alone, so
    // the expected length is 30.
    a.guildName[30] = '\xb0';
    a.guildName[31] = '\xa1';
    captured([&] { out = run("#Guild.GetName(0)"); });
    EXPECT_EQ(out, "30");
}

TEST_F(LuaGuild, ArgumentErrors) {
    const std::string count = TRANSLATE_getText(2300), nil = TRANSLATE_getText(2301);
    // Searching for an empty string succeeds in any text, so empty messages would make the checks
    // below pass without proving anything.
    ASSERT_NE(count, "");
    ASSERT_NE(nil, "");
    struct Case {
        const char* expr;
        // A reference, so both strings must outlive the table. The GetStatus(nil, 1) row breaks
        // both rules and expects the count text: the number of arguments is tested before nil.
        const std::string& text;
    } const cases[] = {
        {"Guild.GetName()", count},         {"Guild.GetName(0, 1)", count},
        {"Guild.GetTitleName(0)", count},   {"Guild.GetName(nil)", nil},
        {"Guild.GetServer(nil)", nil},      {"Guild.GetTitleName(nil, 0)", nil},
        {"Guild.GetStatus(nil, 1)", count},
    };
    for (const Case& c : cases) {
        const std::string out = run(c.expr);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(out.rfind("error:", 0), 0u) << c.expr;
        EXPECT_NE(out.find(c.text), std::string::npos) << c.expr << " " << out;
    }
    // Repeated so that even one value left behind per failed call would pile up on the stack.
    for (int i = 0; i < 1000; ++i) run("Guild.GetName()");
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
