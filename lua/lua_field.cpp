// The Field script module: named text values of a character, its account or the whole server, kept in
// the database so that they outlive logouts and restarts.

#include <string>

#include "db/db_services.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

constexpr int kBadChar = -1;
constexpr int kBadKey = -2;
constexpr int kBadValue = -3;
constexpr int kNoConnection = -3;

// Argument `arg` as text when it is a string or a number (its text form).
bool textArg(lua_State* L, int arg, std::string& out) {
    const int t = lua_type(L, arg);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    size_t len = 0;
    const char* s = lua_tolstring(L, arg, &len);
    out.assign(s, len);
    return true;
}

FieldOwner ownerOf(const Chara* c) {
    return {CHAR_getChar(c, CHAR_CDKEY), CHAR_getInt(c, CHAR_DATAPLACENUMBER),
            CHAR_getInt(c, CHAR_REGISTNUMBER)};
}

// (character index, key, value or nil) -> 1 done; -1 bad character; -2 no key; -3 bad value or no
// database; -6 writing failed; -7 erasing failed.
int fieldSet(lua_State* L) {
    LUA_checkArgCount(L, 3);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    const Chara* c = LUA_CHAR_LOOKUP(L, 1);
    if (c == nullptr) return LUA_pushCode(L, kBadChar);
    std::string key, value;
    if (!textArg(L, 2, key) || key.empty()) return LUA_pushCode(L, kBadKey);
    if (!lua_isnil(L, 3) && !textArg(L, 3, value)) return LUA_pushCode(L, kBadValue);
    return LUA_pushCode(L, DB_fieldSet(ownerOf(c), key, value));
}

// (character index, key) -> the value; nil none; "" the query failed; -1 bad character; -2 no key;
// -3 no database.
int fieldGet(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    const Chara* c = LUA_CHAR_LOOKUP(L, 1);
    if (c == nullptr) return LUA_pushCode(L, kBadChar);
    std::string key;
    if (!textArg(L, 2, key) || key.empty()) return LUA_pushCode(L, kBadKey);
    const FieldValue v = DB_fieldGet(ownerOf(c), key);
    switch (v.kind) {
        case FieldValue::NoConnection:
            return LUA_pushCode(L, kNoConnection);
        case FieldValue::QueryFailed:
            lua_pushliteral(L, "");
            return 1;
        case FieldValue::None:
            lua_pushnil(L);
            return 1;
        case FieldValue::Integer:
            return LUA_pushCode(L, static_cast<lua_Integer>(v.integer));
        case FieldValue::Number:
            lua_pushnumber(L, v.number);
            return 1;
        case FieldValue::Text:
            break;
    }
    lua_pushlstring(L, v.text.data(), v.text.size());
    return 1;
}

}  // namespace

const luaL_Reg LuaModule_Field[] = {
    {"Set", LUA_GUARD(fieldSet)},
    {"Get", LUA_GUARD(fieldGet)},
    {nullptr, nullptr},
};
