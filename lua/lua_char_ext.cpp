// The Char functions of a character's two key-value stores (the saved extension data and the work store
// that ends with the record) and of its identifier text.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"

namespace {

constexpr const char* kUnit = "ext/chara";
constexpr int kMsgBadArgFormat = 3807;  // the argument error with a placeholder
constexpr int kMsgBadIndex = 3809;      // invalid character index
// The key under which GetExtData answers the identifier text, and that SetExtData refuses.
constexpr const char* kUuidKey = "-1";
constexpr size_t kUuidSize = 256;
// An enemy keeps its identifier in the fourth and fifth texts.
constexpr int kEnemyUuidBytes = 2 * CHAR_STRING_LEN;

// Argument 1 as a character in use, after the checks of the extension functions: the count (3800),
// a number (3801), then an index in use (3807 with 3809, reported against argument `indexArg`).
Chara* extCharArg(lua_State* L, int count, int indexArg) {
    if (lua_gettop(L) != count) LUA_scriptError(L, LUA_MSG_BADARG);
    if (!LUA_isNumberArg(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    const int index = LUA_toIntClamped(L, 1);
    if (!CHAR_CHECKINDEX(kUnit, __LINE__, index))
        luaL_argerror(L, indexArg,
                      TRANSLATE_format(nullptr, 0, kMsgBadArgFormat, TRANSLATE_getText(kMsgBadIndex)));
    return CHAR_getCharPointer(index);
}

// The key of argument 2: a text, or a number in its text form; not empty (3802).
const char* keyArg(lua_State* L) {
    const int type = lua_type(L, 2);
    const char* key = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, 2) : nullptr;
    if (!key || !key[0]) LUA_argError(L, 2, LUA_MSG_BADARG2);
    return key;
}

// Pushes the character's identifier text; false for a kind that has none.
bool pushUuid(lua_State* L, const Chara* c) {
    switch (c->data[CHAR_WHICHTYPE]) {
        case CHAR_TYPEPET: {
            const CharaPetSkills* skills = CHAR_getPetSkills(c);
            if (!skills) return false;
            lua_pushlstring(L, skills->uuid, strnlen(skills->uuid, sizeof skills->uuid));
            return true;
        }
        case CHAR_TYPEENEMY: {
            const char* text = CHAR_getChar(c, CHAR_OWNERCDKEY);
            lua_pushlstring(L, text, strnlen(text, kEnemyUuidBytes));
            return true;
        }
        case CHAR_TYPEPLAYER: {
            char text[kUuidSize];
            const char* cdkey = CHAR_getChar(c, CHAR_CDKEY);
            std::snprintf(text, sizeof text, "%.*s:%d", static_cast<int>(strnlen(cdkey, CHAR_STRING_LEN)),
                          cdkey, c->data[CHAR_REGISTNUMBER]);
            lua_pushstring(L, text);
            return true;
        }
        default:
            return false;
    }
}

int getFrom(lua_State* L, ExtData* (*storeOf)(const Chara*), bool uuidKey) {
    Chara* c = extCharArg(L, 2, -1);
    const char* key = keyArg(L);
    if (uuidKey && std::strcmp(key, kUuidKey) == 0) {
        if (!pushUuid(L, c)) lua_pushnil(L);
        return 1;
    }
    LUA_pushExtValue(L, ExtData_find(storeOf(c), key));
    return 1;
}

int setIn(lua_State* L, ExtData* (*storeOf)(const Chara*), bool refuseUuidKey) {
    Chara* c = extCharArg(L, 3, -1);
    const char* key = keyArg(L);
    if (refuseUuidKey && std::strcmp(key, kUuidKey) == 0) LUA_argError(L, 2, LUA_MSG_BADARG2);
    if (!LUA_storeExtValue(L, 3, storeOf(c), key)) LUA_argError(L, 3, LUA_MSG_BADARG3);
    lua_pushinteger(L, 0);
    return 1;
}

}  // namespace

// A number is kept as a 32-bit integer when it is one; any other number (a fraction, one beyond 32 bits,
// NaN, an infinity) as a double, so that it reads back as it was written.
void LUA_storeExtNumber(ExtData* store, const char* key, double d) {
    if (d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX)
        ExtData_setInt(store, key, static_cast<int32_t>(d));
    else
        ExtData_setDouble(store, key, d);
}

bool LUA_storeExtValue(lua_State* L, int arg, ExtData* store, const char* key) {
    switch (lua_type(L, arg)) {
        case LUA_TNUMBER:
            LUA_storeExtNumber(store, key, lua_tonumber(L, arg));
            return true;
        case LUA_TSTRING:
            ExtData_setString(store, key, lua_tostring(L, arg));
            return true;
        case LUA_TNIL:
            ExtData_erase(store, key);
            return true;
        default:
            return false;
    }
}

void LUA_pushExtValue(lua_State* L, const ExtValue* v) {
    if (!v)
        lua_pushnil(L);
    else if (v->kind == ExtValue::Int)
        lua_pushinteger(L, v->i);
    else if (v->kind == ExtValue::Double)
        lua_pushnumber(L, v->d);
    else
        lua_pushlstring(L, v->s.data(), v->s.size());
}

// (index, key) -> the value, nil when absent; the key "-1" is the identifier text
int LUA_charGetExtData(lua_State* L) {
    return getFrom(L, CHAR_getExtData, true);
}

// (index, key, value) -> 0; nil removes the key
int LUA_charSetExtData(lua_State* L) {
    return setIn(L, CHAR_getExtData, true);
}

int LUA_charGetTempData(lua_State* L) {
    return getFrom(L, CHAR_getWorkStore, false);
}

int LUA_charSetTempData(lua_State* L) {
    return setIn(L, CHAR_getWorkStore, false);
}

// (index) -> the identifier text of a player ("<account>:<registration number>"), pet or enemy; nil for
// the other kinds
int LUA_charGetUUID(lua_State* L) {
    Chara* c = extCharArg(L, 1, 1);
    if (!pushUuid(L, c)) lua_pushnil(L);
    return 1;
}
