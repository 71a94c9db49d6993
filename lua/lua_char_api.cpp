// Argument conversions and the character lookup shared by the game API modules.

#include "lua/lua_char_api.h"

#include "char/char_base.h"
#include "lua/lua_guard.h"

int LUA_toIntClamped(lua_State* L, int arg) {
    // lua_tonumber answers 0 for a value that is neither a number nor a numeric text.
    return LUA_clampToInt(lua_tonumber(L, arg));
}

void LUA_charIndexWarning(int index, const char* file, int line) {
    CHAR_CHECKINDEX(file, line, index);
}

Chara* LUA_charLookup(lua_State* L, int arg, const char* file, int line) {
    if (!lua_isnumber(L, arg)) return nullptr;
    return LUA_charAt(LUA_clampToInt(lua_tonumber(L, arg)), file, line);
}

bool LUA_readClampedInt(lua_State* L, int arg, int32_t* out) {
    if (!LUA_isNumberArg(L, arg)) return false;
    *out = LUA_clampToInt(lua_tonumber(L, arg));
    return true;
}

Chara* LUA_charCall(lua_State* L, int least, int most, int numbers, int32_t* values, int wrongType,
                    int noCharacter, LUA_NumberReader read, const char* file, int line) {
    LUA_checkArgRange(L, least, most);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    // The index is always a number argument: it is what names the character.
    for (int i = 1; i <= numbers || i == 1; ++i) {
        if (read(L, i, &values[i - 1])) continue;
        LUA_pushCode(L, wrongType);
        return nullptr;
    }
    Chara* c = LUA_charAt(values[0], file, line);
    if (!c) LUA_pushCode(L, noCharacter);
    return c;
}

void LUA_checkNotNil(lua_State* L, int arg, int msgId) {
    if (lua_isnoneornil(L, arg)) LUA_argError(L, 1, msgId);
}
