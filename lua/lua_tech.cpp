// The Tech script module: scripts read and tune the rows of the technique table, and find a
// technique's row by its id.

#include <cstdint>
#include <cstring>

#include "core/util.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "skill/tech.h"

namespace {

bool validRow(int index) {
    return TECH_techArray && index >= 0 && index < TECH_techNum;
}

bool isIntField(int field) {
    return field >= 0 && field < TECH_DATAINTNUM;
}
bool isTextField(int field) {
    return field >= TECH_NAME && field < TECH_NAME + TECH_DATACHARNUM;
}

// Tech.GetData(index, field): an integer field, a text field, nil for another field, -1 for a row
// outside the table.
int techGetData(lua_State* L) {
    LUA_checkNumberArgs(L, 2, 2);
    const int index = LUA_toIntClamped(L, 1);
    const int field = LUA_toIntClamped(L, 2);
    if (!validRow(index)) return LUA_pushCode(L, -1);
    if (isIntField(field)) return LUA_pushCode(L, TECH_getInt(index, field));
    if (isTextField(field)) {
        lua_pushstring(L, TECH_getChar(index, field));
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// Tech.SetData(index, field, value): 0 written; -1 a row outside the table; -2 a text of the field's
// size or longer (nothing written); -3 a field naming nothing. What the server derived from a field
// (the id map, the bound handler, the skill row) stays as it was.
int techSetData(lua_State* L) {
    LUA_checkNumberArgs(L, 3, 2);
    const int index = LUA_toIntClamped(L, 1);
    const int field = LUA_toIntClamped(L, 2);
    if (!validRow(index)) return LUA_pushCode(L, -1);
    TechRecord& row = TECH_techArray[index];
    if (isIntField(field)) {
        if (!lua_isnumber(L, 3)) LUA_badArg(L, 3);
        row.data[field] = LUA_toIntClamped(L, 3);
        return LUA_pushCode(L, 0);
    }
    if (isTextField(field)) {
        if (!lua_isstring(L, 3)) LUA_argError(L, 3, LUA_MSG_BADARG3);
        const char* value = lua_tostring(L, 3);
        if (std::strlen(value) >= static_cast<size_t>(TECH_CHAR_SIZE)) return LUA_pushCode(L, -2);
        UTIL_strncpyDbcs(row.text[field - TECH_NAME], value, TECH_CHAR_SIZE, 1);
        return LUA_pushCode(L, 0);
    }
    return LUA_pushCode(L, -3);
}

// Tech.GetTechIndex(id): the row of the technique with that id, -1 for none. It serves the scripts of
// world objects, and like their Obj functions a call that returns empties the last-error text.
int techGetTechIndex(lua_State* L) {
    LUA_checkNumberArgs(L, 1, 1);
    return LUA_pushDone(L, TECH_getTechIndex(LUA_toIntClamped(L, 1)));
}

}  // namespace

const luaL_Reg LuaModule_Tech[] = {
    {"GetData", LUA_GUARD(techGetData)},
    {"SetData", LUA_GUARD(techSetData)},
    {"GetTechIndex", LUA_GUARD(techGetTechIndex)},
    {nullptr, nullptr},
};
