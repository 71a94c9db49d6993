// The typed party, login-point, crafting, gathering, right-click and title script callers through a
// real script state, real character records and a captured connection table: the handler's answer,
// the defaults without a handler, a state or a valid character, what the callers' callers do with the
// answers, and the stack left as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/const_source.h"
#include "core/translate.h"
#include "lua/lua_typed_events.h"
#include "lua/npc_lua.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"

namespace {

class LuaTypedEvents : public chartest::CharFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        ann_ = player(1, "Ann", 10, 10);
        bob_ = player(2, "Bob", 11, 10);
        NPC_Lua_ClearEvents();
        // Built after the fixture has loaded the catalogue: the names are its texts.
        openScript(CONST_buildScriptConstTable());
        ASSERT_EQ(exec("function Record(...) Seen = table.concat({...}, ',') return Answer end "
                       "function Fail() error('broken') end "
                       "Answer = 7"),
                  "");
    }
    void TearDown() override {
        closeScript();
        NPC_Lua_ClearEvents();
        chartest::CharFixture::TearDown();
    }
    int idx(const Chara* c) const { return c->data[CHAR_INDEX]; }
    std::string ids(std::initializer_list<int> v) const {
        std::string out;
        for (int x : v) out += (out.empty() ? "" : ",") + std::to_string(x);
        return out;
    }
    // Runs `call` without a script state: its answer, and whether it printed "Script_Lua is NULL".
    int withoutState(const std::function<int()>& call, bool* printed) {
        Script_Lua = nullptr;
        testing::internal::CaptureStdout();
        const int r = call();
        const std::string out = stdoutText();
        Script_Lua = L;
        *printed = out.find("lua/npc_lua_callback:") != std::string::npos &&
                   out.find(TRANSLATE_getText(1523)) != std::string::npos;
        return r;
    }

    // The system messages ("Zd") sent to fd, unescaped.
    static std::vector<std::string> messages(int fd) {
        std::vector<std::string> out;
        for (const std::string& l : named(fd, "Zd")) {
            const auto f = chartest::fields(l);
            out.push_back(f.size() > 1 ? chartest::unescape(f[1]) : "");
        }
        return out;
    }

    Chara* ann_ = nullptr;
    Chara* bob_ = nullptr;
};

// One row per caller: its event, the call, what the handler sees, and its answers without a handler,
// without a state and for an invalid character (a record outside the table and one with a negative
// own index).
struct Row {
    const char* event;
    std::function<int(Chara*)> call;
    std::function<std::string(int index)> seen;
    int noHandler, noState, badChara, negativeIndex;
};

TEST_F(LuaTypedEvents, CallersAnswerFallBackAndCheckTheirCharacters) {
    const int bob = idx(bob_);
    int m = 0, f = 100, x = 5, y = 6;
    const Row rows[] = {
        {"PartyEvent", [&](Chara* c) { return NPC_Lua_NL_PartyEventCallBack(c, bob_, PARTY_EVENT_JOIN); },
         [&](int i) {
             return ids({i, bob, 0});
         },
         1, 1, -2, -3},
        {"GetLoginPointEvent", [&](Chara* c) { return NPC_Lua_NL_GetLoginPointCallBack(c, &m, &f, &x, &y); },
         [&](int i) {
             return ids({i, 0, 100, 5, 6});
         },
         0, 0, 0, 0},
        {"MergeItemEvent", [](Chara* c) { return NPC_Lua_NL_MergeItemCallBack(c, 71, 3, 12, 9200); },
         [&](int i) {
             return ids({i, 71, 3, 12, 9200});
         },
         0, 0, 0, 0},
        {"TitleCheckCallEvent", [](Chara* c) { return TITLE_checkLuaCondition(c, 40, 2); },
         [&](int i) {
             return ids({i, 40, 2});
         },
         0, 0, 0, 0},
    };
    Chara outside{};  // a record outside the table
    outside.data[CHAR_USE] = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.event);
        const int top = lua_gettop(L);
        EXPECT_EQ(r.call(ann_), r.noHandler);
        NPC_Lua_RegisterEvent(r.event, "Record");
        ASSERT_EQ(exec("Seen = nil"), "");
        EXPECT_EQ(r.call(ann_), 7);
        EXPECT_EQ(global("Seen"), r.seen(idx(ann_)));
        NPC_Lua_RegisterEvent(r.event, "Fail");
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.call(ann_), r.noHandler);
        EXPECT_NE(stdoutText().find(std::string("[LUA] ") + r.event + " error:"), std::string::npos);
        NPC_Lua_RegisterEvent(r.event, "Record");
        bool printed = false;
        EXPECT_EQ(withoutState([&] { return r.call(ann_); }, &printed), r.noState);
        EXPECT_TRUE(printed);
        ASSERT_EQ(exec("Seen = nil"), "");
        EXPECT_EQ(r.call(&outside), r.badChara);
        const int own = ann_->data[CHAR_INDEX];
        ann_->data[CHAR_INDEX] = -1;
        EXPECT_EQ(r.call(ann_), r.negativeIndex);
        ann_->data[CHAR_INDEX] = own;
        EXPECT_EQ(global("Seen"), "nil") << "nothing fired for a bad character";
        EXPECT_EQ(lua_gettop(L), top);
        NPC_Lua_RemoveEvent(r.event);
    }
}

TEST_F(LuaTypedEvents, PartyEventRefusesAJoinOnlyWithZero) {
    struct Case {
        const char* body;  // nullptr: no handler
        int answer;
    };
    const Case cases[] = {{nullptr, 1},       {"return 0", 0},   {"return 1", 1},  {"return 5", 5},
                          {"return true", 1}, {"return nil", 1}, {"return '0'", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body ? c.body : "no handler");
        NPC_Lua_RemoveEvent("PartyEvent");
        if (c.body) {
            ASSERT_EQ(exec(std::string("function Party(a, b, mode) ") + c.body + " end"), "");
            NPC_Lua_RegisterEvent("PartyEvent", "Party");
        }
        const int r = NPC_Lua_NL_PartyEventCallBack(ann_, bob_, PARTY_EVENT_JOIN);
        EXPECT_EQ(r, c.answer);
        EXPECT_EQ(r != 0, c.answer != 0) << "0 alone refuses the join";
    }
    // Leaving: the handler sees mode 1 and the party's first entry (the player itself when alone);
    // 0 keeps the player where it is, anything else lets it leave.
    ASSERT_EQ(exec("function Party(a, b, mode) Seen = a .. ',' .. b .. ',' .. mode return Answer end"), "");
    NPC_Lua_RegisterEvent("PartyEvent", "Party");
    ASSERT_EQ(exec("Answer = 0"), "");
    EXPECT_EQ(CHAR_LeaveParty(ann_), 0);
    EXPECT_EQ(global("Seen"), ids({idx(ann_), idx(ann_), 1}));
    ASSERT_EQ(exec("Answer = 3"), "");
    EXPECT_EQ(CHAR_LeaveParty(ann_), 1);
    NPC_Lua_RemoveEvent("PartyEvent");
    EXPECT_EQ(CHAR_LeaveParty(ann_), 1);
}

TEST_F(LuaTypedEvents, GetLoginPointHandlerMovesThePointThroughThePositionFields) {
    // MovePoint() sets three of the four position fields of Ann's record, as a script's Char.SetData would.
    lua_pushlightuserdata(L, ann_);
    lua_pushcclosure(
        L,
        [](lua_State* s) {
            Chara* p = static_cast<Chara*>(lua_touserdata(s, lua_upvalueindex(1)));
            p->data[CHAR_FLOOR] = 200;
            p->data[CHAR_X] = 3;
            p->data[CHAR_Y] = 4;
            return 0;
        },
        1);
    lua_setglobal(L, "MovePoint");
    struct Case {
        const char* body;
        int mapSet, floor, x, y;
    };
    const Case cases[] = {
        {"return 99", 0, 100, 20, 21},
        {"error('broken')", 0, 100, 20, 21},
        {"MovePoint() return 0", 0, 200, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_EQ(exec(std::string("function Login(...) ") + c.body + " end"), "");
        NPC_Lua_RegisterEvent("GetLoginPointEvent", "Login");
        ann_->data[CHAR_FLOOR] = 777;  // where Ann stands: the handler sees the point there instead
        int m = 0, f = 100, x = 20, y = 21;
        testing::internal::CaptureStdout();
        NPC_Lua_NL_GetLoginPointCallBack(ann_, &m, &f, &x, &y);
        stdoutText();
        EXPECT_EQ(ids({m, f, x, y}), ids({c.mapSet, c.floor, c.x, c.y}));
        EXPECT_EQ(ann_->data[CHAR_FLOOR], 777) << "the warp that follows starts from where Ann stands";
    }
}

TEST_F(LuaTypedEvents, GatherItemAnswersTheItemToGive) {
    const int top = lua_gettop(L);
    EXPECT_EQ(NPC_Lua_NL_GatherItemCallBack(idx(ann_), 30, 2, -1), -1);
    NPC_Lua_RegisterEvent("GatherItemEvent", "Record");
    EXPECT_EQ(NPC_Lua_NL_GatherItemCallBack(idx(ann_), 30, 2, -1), 7);
    EXPECT_EQ(global("Seen"), ids({idx(ann_), 30, 2, -1}));
    ASSERT_EQ(exec("Answer = 'x'"), "");
    EXPECT_EQ(NPC_Lua_NL_GatherItemCallBack(idx(ann_), 30, 2, 9200), 9200);
    NPC_Lua_RegisterEvent("GatherItemEvent", "Fail");
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_Lua_NL_GatherItemCallBack(idx(ann_), 30, 2, 9200), 9200);
    EXPECT_NE(stdoutText().find("[LUA] GatherItemEvent error:"), std::string::npos);
    bool printed = false;
    EXPECT_EQ(withoutState([&] { return NPC_Lua_NL_GatherItemCallBack(idx(ann_), 30, 2, 44); }, &printed),
              44);
    EXPECT_TRUE(printed);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaTypedEvents, RightClickHandledShowsNothingElseOtherwiseThePrivateProfileNotice) {
    char expected[256];
    TRANSLATE_format(expected, sizeof expected, 1321, "Bob");
    ASSERT_NE(std::string(expected).find("Bob"), std::string::npos) << "the catalogue has the notice";
    struct Case {
        const char* body;  // nullptr: no handler
        int answer;
        bool notice;
    };
    const Case cases[] = {{nullptr, 0, true},    {"return 1", 1, false},  {"return 0", 0, true},
                          {"return 2", 2, true}, {"error('x')", 0, true}, {"return '1'", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body ? c.body : "no handler");
        NPC_Lua_RemoveEvent("RightClickEvent");
        if (c.body) {
            ASSERT_EQ(exec(std::string("function Click(a, b) Seen = a .. ',' .. b ") + c.body + " end"), "");
            NPC_Lua_RegisterEvent("RightClickEvent", "Click");
        }
        clearSent();
        ASSERT_EQ(exec("Seen = nil"), "");
        testing::internal::CaptureStdout();
        EXPECT_EQ(NPC_Lua_NL_RightClickCallBack(1, obj(bob_)), c.answer);
        stdoutText();
        if (c.body) {
            EXPECT_EQ(global("Seen"), ids({idx(ann_), idx(bob_)}));
        }
        EXPECT_EQ(messages(1), c.notice ? std::vector<std::string>{expected} : std::vector<std::string>{});
        EXPECT_TRUE(sent(2).empty());
    }
    // Only a player standing as a world object can be clicked, by the player of a connection.
    NPC_Lua_RegisterEvent("RightClickEvent", "Record");
    clearSent();
    ASSERT_EQ(exec("Seen = nil"), "");
    for (int object : {-1, ObjectTableNum, 63}) EXPECT_EQ(NPC_Lua_NL_RightClickCallBack(1, object), 0);
    EXPECT_EQ(NPC_Lua_NL_RightClickCallBack(7, obj(bob_)), 0);
    EXPECT_EQ(NPC_Lua_NL_RightClickCallBack(-1, obj(bob_)), 0);
    EXPECT_EQ(global("Seen"), "nil");
    EXPECT_TRUE(sent(1).empty());
}

}  // namespace
