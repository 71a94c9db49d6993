// The Obj script module given bad input: every number argument of every row given no number, object
// indexes that are free or outside the table, and what each row answers or raises for them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/translate.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "map/map_object.h"
#include "support/bad_input.h"
#include "support/lua_eval.h"
#include "test_map_fixture.h"

namespace {

class LuaObjBadInput : public maptest::MapFixture {
  protected:
    void SetUp() override {
        MapFixture::SetUp();
        loadFloors({{1000, "field", 10, 10}});
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_register(L, "Obj", LuaModule_Obj);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        MapFixture::TearDown();
    }
    // The answers, or "raises" and the number of the argument an error names.
    std::string answer(const std::string& expr) {
        const std::string got = luatest::results(L, expr);
        if (got.rfind("error:", 0) != 0) return got;
        const size_t at = got.rfind('#');
        return "raises " + (at == std::string::npos ? got : got.substr(at, 2));
    }
    lua_State* L = nullptr;
};

// Each number argument of each row given no number (NaN, an infinity, a value past 32 bits, a table, a
// text, a boolean), a freed object and indexes outside the table: the accessors' -1 and -2 (they test
// only the table's range, so a freed record is still read and written), the placing rows' argument
// errors; nothing is placed and the live object keeps its fields.
TEST_F(LuaObjBadInput, EachRowsCodesOrArgumentErrors) {
    const ObjectRecord gold = OBJECT_makeAt(OBJTYPE_GOLD, 5, 0, 1000, 1, 1);
    const int live = OBJECT_addObject(&gold);
    ASSERT_GE(live, 0);
    ObjectTable[live].x = 3;
    const int freed = OBJECT_addObject(&gold);
    ASSERT_GE(freed, 0);
    OBJECT_removeObject(freed);
    const int before = ObjectLiveCount;
    for (const auto& [name, value] :
         {std::pair<const char*, int>{"o", live}, {"freed", freed}, {"outside", ObjectTableNum}}) {
        lua_pushinteger(L, value);
        lua_setglobal(L, name);
    }
    const std::vector<badinput::Row> rows = {
        {"Obj.GetType(#)", "-1"},
        {"Obj.GetCharIndex(#)", "-1"},
        {"Obj.GetX(#)", "-1"},
        {"Obj.GetFloor(#)", "-1"},
        {"Obj.GetDelTime(#)", "-1"},
        {"Obj.GetWarpMapId(#)", "-1"},
        {"Obj.SetX(#, 5)", "-1"},
        {"Obj.SetX(o, #)", "-1"},
        {"Obj.SetType(o, #)", "-1"},
        {"Obj.SetDelTime(#, 5)", "-1"},
        {"Obj.SetDelTime(o, #)", "-1"},
        {"Obj.SetWarpFloor(o, #)", "-1"},
        {"Obj.UpObject(#)", "-1"},
        {"Obj.RemoveObject(#)", "raises #1"},
        {"Obj.GetObject(#, 1000, 1, 1)", "raises #1"},
        {"Obj.GetObject(0, 1000, 1, #)", "raises #4"},
        {"Obj.AddGold(#, 1000, 1, 1, 5)", "raises #1"},
        {"Obj.AddGold(0, 1000, 1, 1, #)", "raises #5"},
        {"Obj.AddWarp(0, 1000, 1, 1, 0, #, 2, 2)", "raises #6"},
        {"Obj.AddItem(0, 1000, #, 1, 1)", "raises #3"},
        {"Obj.AddItem(0, 1000, 1, 1, #)", "raises #5"},
        {"Obj.GetX(freed)", "1"},
        {"Obj.SetX(freed, 5)", "1"},
        {"Obj.UpObject(freed)", "0"},
        {"Obj.RemoveObject(freed)", "-1"},
        {"Obj.GetX(outside)", "-2"},
        {"Obj.GetX(-1)", "-2"},
        {"Obj.SetX(outside, 5)", "-2"},
        {"Obj.SetDelTime(-1, 5)", "-2"},
        {"Obj.UpObject(outside)", "-2"},
        {"Obj.RemoveObject(outside)", "-1"},
        {"Obj.RemoveObject(-1)", "-1"},
        {"(Obj.GetObject(0, 1000, -1, 1))", "0"},
        {"Obj.AddItem(0, 1000, 1, 1, -1)", ""},
    };
    for (const std::string& m : badinput::mismatches(rows, [&](const std::string& e) { return answer(e); }))
        ADD_FAILURE() << m;
    EXPECT_EQ(ObjectLiveCount, before);
    EXPECT_EQ(ObjectTable[live].x, 3);
    EXPECT_EQ(ObjectTable[live].type, OBJTYPE_GOLD);
}

TEST_F(LuaObjBadInput, WrongCountsRaiseTheCountErrorAndKeepTheStackHeight) {
    const std::string count = TRANSLATE_getText(LUA_MSG_ARGCOUNT);
    ASSERT_NE(count, "");
    for (const char* expr :
         {"Obj.GetX()", "Obj.GetX(0, 1)", "Obj.SetX(0)", "Obj.SetDelTime(0, 1, 2)", "Obj.UpObject()",
          "Obj.RemoveObject()", "Obj.GetObject(0, 1000, 1)", "Obj.AddGold(0, 1000, 1, 1)",
          "Obj.AddWarp(0, 1000, 1, 1, 0, 1000, 2)", "Obj.AddItem(0, 1000, 1, 1, 1, 1)"}) {
        const std::string got = luatest::results(L, expr);
        EXPECT_EQ(got.rfind("error:", 0), 0u) << expr << " " << got;
        EXPECT_NE(got.find(count), std::string::npos) << expr << " " << got;
    }
    for (int i = 0; i < 1000; ++i) luatest::results(L, i % 2 ? "Obj.AddGold(0, 1000)" : "Obj.SetX(0/0)");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(ObjectLiveCount, 0);
}

}  // namespace
