// The typed item and parameter script callers through a real script state and real character
// records: a handler's answer, the default without a handler or after a failing one, the answers
// without a state and for bad characters, the arguments scripts see, and the stack left as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "char/char_base.h"
#include "core/const_source.h"
#include "core/game_rules.h"
#include "core/strhash.h"
#include "core/translate.h"
#include "lua/lua_item_events.h"
#include "lua/lua_lexext.h"
#include "lua/lua_nl.h"
#include "lua/npc_lua.h"
#include "test_script_fixture.h"

namespace {

class LuaItemEvents : public ::testing::Test, protected scripttest::ScriptCalls {
  protected:
    static void SetUpTestSuite() {
        TRANSLATE_load("/nonexistent/msg.yml");
        GameRules.extbagpage = 0;
        GameRules.defaultbagsize = 28;
        table_ = CONST_buildScriptConstTable();
    }

    void SetUp() override {
        ASSERT_EQ(CHAR_initCharArray(2, 2, 2), 1);
        player_ = make(0, CHAR_TYPEPLAYER);
        pet_ = make(1, CHAR_TYPEPET);
        NPC_Lua_ClearEvents();
        openScript(table_);
        ASSERT_EQ(exec("function Record(...) Seen = table.concat({...}, ',') return Answer end "
                       "function Fail() error('broken') end "
                       "Answer = 7"),
                  "");
    }
    void TearDown() override {
        closeScript();
        NPC_Lua_ClearEvents();
        ItemLuaFunctionMap.clear();
        CHAR_endCharArray();
    }

    static Chara* make(int list, int kind) {
        Chara* c = CHAR_takeFreeEntry(list);
        EXPECT_NE(c, nullptr);
        CHAR_clearChara(c);
        CHAR_initChara(c, kind);
        c->data[CHAR_USE] = 1;
        return c;
    }
    int idx(const Chara* c) const { return c->data[CHAR_INDEX]; }

    static inline const ConstEntry* table_ = nullptr;
    Chara* player_ = nullptr;
    Chara* pet_ = nullptr;
};

// One row per event caller: what it fires, how it is called, what the handler should see, its
// answer without a handler, and its answers without a state and for bad characters.
struct EventRow {
    const char* event;
    std::function<int(Chara*)> call;
    std::function<std::string(int index)> seen;
    int noHandler;
    int noState;
    int badChara;
    int negativeIndex;
};

TEST_F(LuaItemEvents, EventCallersAnswerFallBackAndRefuse) {
    player_->data[CHAR_HEADIMAGE] = 120;
    const EventRow rows[] = {
        {"ItemUseEvent", [](Chara* c) { return NPC_Lua_NL_ItemUseCallBack(c, 4, 33); },
         [](int i) { return std::to_string(i) + ",4,33"; }, 0, -1, -2, -3},
        {"ItemAttachEvent", [](Chara* c) { return NPC_Lua_NL_ItemAttachCallBack(c, 21); },
         [](int i) { return std::to_string(i) + ",21"; }, 0, -1, -2, -3},
        {"ItemPickUpEvent", [](Chara* c) { return NPC_Lua_NL_ItemPickUpCallBack(c, 22); },
         [](int i) { return std::to_string(i) + ",22"; }, 0, -1, -2, -3},
        {"HeadCoverEvent", [](Chara* c) { return NPC_Lua_NL_HeadCoverCallBack(c); },
         [](int i) { return std::to_string(i) + ",120"; }, 120, -1, -2, -3},
        {"TechOptionEvent", [](Chara* c) { return NPC_Lua_NL_TechOptionCallBack(c, 3, "AR:", 500); },
         [](int i) { return std::to_string(i) + ",AR:,-1,500"; }, 500, -1, -2, -3},
        {"ItemDetachEvent", [](Chara* c) { return NPC_Lua_NL_ItemDetachCallBack(c, 23); },
         [](int i) { return std::to_string(i) + ",23"; }, 0, 0, 0, 0},
        {"StatusCalcEvent", [](Chara* c) { return NPC_Lua_NL_StatusCalcCallBack(c); },
         [](int i) { return std::to_string(i); }, 0, 0, 0, 0},
    };
    for (const EventRow& r : rows) {
        SCOPED_TRACE(r.event);
        const int top = lua_gettop(L);
        // No handler: the default, silently.
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.call(player_), r.noHandler);
        EXPECT_EQ(stdoutText(), "");

        // A handler's answer, with the integers scripts see.
        NPC_Lua_RegisterEvent(r.event, "Record");
        ASSERT_EQ(exec("Seen = nil Answer = 7"), "");
        EXPECT_EQ(r.call(player_), 7);
        EXPECT_EQ(global("Seen"), r.seen(idx(player_)));
        ASSERT_EQ(exec("Answer = -5"), "");
        EXPECT_EQ(r.call(player_), -5);
        // An answer that is no number gives the default.
        ASSERT_EQ(exec("Answer = 'x'"), "");
        EXPECT_EQ(r.call(player_), r.noHandler);

        // A failing handler prints the event's error line and gives the default.
        NPC_Lua_RegisterEvent(r.event, "Fail");
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.call(player_), r.noHandler);
        const std::string out = stdoutText();
        EXPECT_EQ(out.rfind(std::string("[LUA] ") + r.event + " error: ", 0), 0u) << out;
        EXPECT_NE(out.find("broken"), std::string::npos) << out;

        // Characters that are not live records fire nothing.
        NPC_Lua_RegisterEvent(r.event, "Record");
        ASSERT_EQ(exec("Seen = nil"), "");
        Chara outside{};
        EXPECT_EQ(r.call(&outside), r.badChara);
        EXPECT_EQ(r.call(nullptr), r.badChara);
        const int own = player_->data[CHAR_INDEX];
        player_->data[CHAR_INDEX] = -1;
        EXPECT_EQ(r.call(player_), r.negativeIndex);
        player_->data[CHAR_INDEX] = own;
        EXPECT_EQ(global("Seen"), "nil");

        // Without a state: the missing-state line and the refusal.
        Script_Lua = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.call(player_), r.noState);
        EXPECT_NE(stdoutText().find("lua/npc_lua_callback:"), std::string::npos);
        Script_Lua = L;

        NPC_Lua_RemoveEvent(r.event);
        EXPECT_EQ(lua_gettop(L), top);
    }
}

// Players hand their own head image to the event; every other kind the pet head image.
TEST_F(LuaItemEvents, HeadCoverStartsFromTheKindsHeadImage) {
    player_->data[CHAR_HEADIMAGE] = 120;
    pet_->data[CHAR_PET_HEADIMAGE] = 340;
    EXPECT_EQ(NPC_Lua_NL_HeadCoverCallBack(player_), 120);
    EXPECT_EQ(NPC_Lua_NL_HeadCoverCallBack(pet_), 340);
    ASSERT_EQ(exec("function Cover(i, cur) return cur + 1 end"), "");
    NPC_Lua_RegisterEvent("HeadCoverEvent", "Cover");
    EXPECT_EQ(NPC_Lua_NL_HeadCoverCallBack(player_), 121);
    EXPECT_EQ(NPC_Lua_NL_HeadCoverCallBack(pet_), 341);
}

// A handler registered through the script prelude is the one the callers find.
TEST_F(LuaItemEvents, ScriptRegistrationReachesTheCallers) {
    ASSERT_EQ(exec("function Veto(c, i) return -1 end NL.RegItemAttachEvent(nil, 'Veto')"), "");
    EXPECT_EQ(NPC_Lua_NL_ItemAttachCallBack(player_, 5), -1);
    ASSERT_EQ(exec("NL.RegItemAttachEvent(nil, nil)"), "");
    EXPECT_EQ(NPC_Lua_NL_ItemAttachCallBack(player_, 5), 0);
    for (const char* reg : {"RegItemOverLapEvent", "RegPreItemPickUpEvent", "RegPreItemDropEvent",
                            "RegItemConsumeEvent", "RegItemUseEvent", "RegItemPickUpEvent"}) {
        lua_getglobal(L, "NL");
        lua_getfield(L, -1, reg);
        EXPECT_TRUE(lua_isfunction(L, -1)) << reg;
        lua_pop(L, 2);
    }
}

struct ItemStringRow {
    const char* name;
    const char* errorLine;
    std::function<int(const char* fn, Chara*)> call;
    std::function<std::string(int index)> seen;
};

TEST_F(LuaItemEvents, ItemStringCallersAnswerAndReportFailures) {
    const ItemStringRow rows[] = {
        {"attach", "[LUA]NPC_Lua_NL_ItemStringAttachCallBack Lua Err :",
         [](const char* fn, Chara* c) { return NPC_Lua_NL_ItemStringAttachCallBack(fn, c, 11); },
         [](int i) { return std::to_string(i) + ",11"; }},
        {"detach", "[LUA]NPC_Lua_NL_ItemStringDetachCallBack Lua Err :",
         [](const char* fn, Chara* c) { return NPC_Lua_NL_ItemStringDetachCallBack(fn, c, 12); },
         [](int i) { return std::to_string(i) + ",12"; }},
        {"prepick", "[LUA]NPC_Lua_NL_ItemStringPrePickUpCallBack Lua Err :",
         [](const char* fn, Chara* c) { return NPC_Lua_NL_ItemStringPrePickUpCallBack(fn, c, 13); },
         [](int i) { return std::to_string(i) + ",13"; }},
        {"pick", "[LUA]NPC_Lua_NL_ItemStringPickUpCallBack Lua Err :",
         [](const char* fn, Chara* c) { return NPC_Lua_NL_ItemStringPickUpCallBack(fn, c, 14); },
         [](int i) { return std::to_string(i) + ",14"; }},
        {"use", "[LUA]NPC_Lua_NL_ItemStringUseCallBack Lua Err :",
         [](const char* fn, Chara* c) { return NPC_Lua_NL_ItemStringUseCallBack(fn, c, 2, 15); },
         [](int i) { return std::to_string(i) + ",2,15"; }},
    };
    for (const ItemStringRow& r : rows) {
        SCOPED_TRACE(r.name);
        const int top = lua_gettop(L);
        ASSERT_EQ(exec("Seen = nil Answer = 9"), "");
        EXPECT_EQ(r.call("Record", player_), 9);
        EXPECT_EQ(global("Seen"), r.seen(idx(player_)));
        // Not a number: 0.
        ASSERT_EQ(exec("Answer = {}"), "");
        EXPECT_EQ(r.call("Record", player_), 0);
        ASSERT_EQ(exec("Answer = '-3'"), "");
        EXPECT_EQ(r.call("Record", player_), -3);

        // A failing function, and a name that holds no function: -4 with the row's line.
        for (const char* fn : {"Fail", "NoSuchFunction"}) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(r.call(fn, player_), -4) << fn;
            const std::string out = stdoutText();
            EXPECT_NE(out.find(r.errorLine + std::to_string(LUA_ERRRUN) + "("), std::string::npos) << out;
            EXPECT_EQ(out.rfind("lua/npc_lua_callback:", 0), 0u) << out;
        }

        Chara outside{};
        EXPECT_EQ(r.call("Record", &outside), -2);
        const int own = player_->data[CHAR_INDEX];
        player_->data[CHAR_INDEX] = -1;
        EXPECT_EQ(r.call("Record", player_), -3);
        player_->data[CHAR_INDEX] = own;

        Script_Lua = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.call("Record", player_), -1);
        EXPECT_NE(stdoutText().find("Script_Lua is NULL"), std::string::npos);
        Script_Lua = L;
        EXPECT_EQ(lua_gettop(L), top);
    }
}

// The function of an item's handler name comes from NL.RegItemString.
TEST_F(LuaItemEvents, RegisteredItemStringIsCalled) {
    ASSERT_EQ(exec("function Wear(c, i) return c * 100 + i end"), "");
    testing::internal::CaptureStdout();
    ASSERT_EQ(exec("NL.RegItemString(nil, 'Wear', 'LUA_attHelm')"), "");
    stdoutText();
    EXPECT_EQ(ItemStringEnabled[ITEMSTRING_ATTACH], 1);
    char fn[HASH_ITEM_LUA_NAME_SIZE];
    ASSERT_EQ(HASH_getItemLuaFunction("LUA_attHelm", fn), 0);
    EXPECT_EQ(NPC_Lua_NL_ItemStringAttachCallBack(fn, player_, 4), idx(player_) * 100 + 4);
}

// Callers inside a running script call leave that call's stack as they found it, also after 1,000
// failures.
TEST_F(LuaItemEvents, ManyFailuresLeaveTheStack) {
    lua_pushinteger(L, 77);
    const int top = lua_gettop(L);
    NPC_Lua_RegisterEvent("ItemUseEvent", "Fail");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1000; ++i) {
        NPC_Lua_NL_ItemUseCallBack(player_, 0, i);
        NPC_Lua_NL_ItemStringUseCallBack("Fail", player_, 0, i);
    }
    stdoutText();
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(lua_tointeger(L, -1), 77);
    lua_pop(L, 1);
}

}  // namespace
