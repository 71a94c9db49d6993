#pragma once
// What the native functions of the Char module share with their neighbours (NLG, Pet, Battle): the
// conversions of script arguments and the character lookup of a script index, and the native functions
// that stand in the Char table, the setters and unsetters of per-character callbacks
// (lua/lua_char_events.cpp) among them.

#include <climits>
#include <cstdint>

#include <lua.hpp>

#include "lua/lua_guard.h"
#include "lua/npc_lua.h"

#include "char/char_base.h"

// Argument `arg` as an int: a number cut toward zero, a numeric string converted the same way, anything
// else 0. A value beyond the int range is held at its nearest end and NaN reads as INT_MIN, so that it
// stays out of every range instead of wrapping onto a valid one.
int LUA_toIntClamped(lua_State* L, int arg);
// The same conversion of a value already read as a number.
inline int LUA_clampToInt(double d) {
    // Between the two bounds the conversion cuts toward zero into the int range.
    if (!(d > -2147483649.0)) return INT_MIN;  // also NaN
    if (d >= 2147483648.0) return INT_MAX;
    return static_cast<int>(d);
}

// The character a script index names: argument `arg` read as an int; an entry of the table that is in
// use and passes CHAR_CheckCharPointer. Null otherwise. An index outside the table other than -1 prints
// the console warning "%s:%d Error %s:%d \n" naming `file` and `line` (the calling function's place).
Chara* LUA_charLookup(lua_State* L, int arg, const char* file, int line);
#define LUA_CHAR_LOOKUP(L, arg) LUA_charLookup((L), (arg), __FILE__, __LINE__)
// The console warning of an index outside the table (none for -1).
void LUA_charIndexWarning(int index, const char* file, int line);
// The same lookup of an index already read (an entry of the table taken by its index always passes
// CHAR_CheckCharPointer once it is in use).
inline Chara* LUA_charAt(int index, const char* file, int line) {
    if (index >= 0 && index < CHAR_charaNum && CHAR_charaArray[index].data[CHAR_USE])
        return &CHAR_charaArray[index];
    LUA_charIndexWarning(index, file, line);
    return nullptr;
}

// How a Char function reads a number argument: true with its value, false when it is of the wrong type.
using LUA_NumberReader = bool (*)(lua_State* L, int arg, int32_t* out);
// Any value of number type, held at the ends of the int range (NaN the lowest) by LUA_clampToInt: the
// reading of the item, gold and title rows, where a number past every range meets the range codes.
bool LUA_readClampedInt(lua_State* L, int arg, int32_t* out);

// The opening of a Char function: `least` .. `most` arguments (else the count error), a non-nil index,
// arguments 1 .. `numbers` (at least the index) numbers through `read` (their values into `values`), then
// a character in use at the index. Null with `wrongType` or `noCharacter` pushed. `file` and `line` name the
// caller's place in the warning of an index outside the table.
Chara* LUA_charCall(lua_State* L, int least, int most, int numbers, int32_t* values, int wrongType,
                    int noCharacter, LUA_NumberReader read, const char* file, int line);
#define LUA_CHAR_CALL(L, least, most, numbers, values, wrongType, noCharacter, read)                      \
    LUA_charCall((L), (least), (most), (numbers), (values), (wrongType), (noCharacter), (read), __FILE__, \
                 __LINE__)

// One integer result, as a code or a value.
inline int LUA_pushCode(lua_State* L, lua_Integer value) {
    lua_pushinteger(L, value);
    return 1;
}
// One integer result of a call that did its work: the last-error text is emptied first.
inline int LUA_pushDone(lua_State* L, lua_Integer value) {
    LastScriptError[0] = '\0';
    return LUA_pushCode(L, value);
}

// Raises the argument error for argument 1 with catalogue message `msgId` when argument `arg` is nil
// (2301 a character index, 2302 a battle index, 2303 an item index).
void LUA_checkNotNil(lua_State* L, int arg, int msgId);

// Catalogue texts of the nil-index errors.
constexpr int LUA_MSG_NILCHAR = 2301;    // "对像索引不能为nil"
constexpr int LUA_MSG_NILBATTLE = 2302;  // "战斗索引不能为nil"
constexpr int LUA_MSG_NILITEM = 2303;

// A script value that is a number itself, not a numeric text: the type test of the Char functions.
inline bool LUA_isNumberArg(lua_State* L, int arg) {
    return lua_type(L, arg) == LUA_TNUMBER;
}

// Extension-data values of scripts: a number is stored as a 32-bit integer when it is one, else as a
// double; a stored value (or nil for none) is pushed as it was written.
struct ExtData;
struct ExtValue;
void LUA_storeExtNumber(ExtData* store, const char* key, double d);
// Stores the script value at `arg` under `key`: a number as above, a text, or nil to remove the key;
// false, with nothing changed, for a value of another kind.
bool LUA_storeExtValue(lua_State* L, int arg, ExtData* store, const char* key);
void LUA_pushExtValue(lua_State* L, const ExtValue* v);

// Raises LUA_badArg for the first of the arguments `from` .. `to` that is not a number.
inline void LUA_needNumbers(lua_State* L, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (!LUA_isNumberArg(L, i)) LUA_badArg(L, i);
}

// The rows of the Char table, by function group (lua/lua_char_data.cpp, lua_char_flags.cpp,
// lua_char_items.cpp, lua_char_ext.cpp). Char.GetUUID also stands in the Pet table as Pet.GetUUID.
int LUA_charGetData(lua_State* L);
int LUA_charSetData(lua_State* L);
int LUA_charNowEvent(lua_State* L);
int LUA_charEndEvent(lua_State* L);
int LUA_charGlobalEvent(lua_State* L);
int LUA_charGlobalTEvent(lua_State* L);
int LUA_charGlobalGAEvent(lua_State* L);
int LUA_charLocalEvent(lua_State* L);
int LUA_charLocalCount(lua_State* L);
int LUA_charAddGold(lua_State* L);
int LUA_charFindItemId(lua_State* L);
int LUA_charGetItemIndex(lua_State* L);
int LUA_charHaveItem(lua_State* L);
int LUA_charItemSlot(lua_State* L);
int LUA_charItemNum(lua_State* L);
int LUA_charGetTitle(lua_State* L);
int LUA_charGetHouseItem(lua_State* L);
int LUA_charGetPoolItem(lua_State* L);
int LUA_charCheckTitle(lua_State* L);
int LUA_charSetItemIndex(lua_State* L);
int LUA_charGetTitleIndex(lua_State* L);
int LUA_charGetGold(lua_State* L);
int LUA_charGetExtData(lua_State* L);
int LUA_charSetExtData(lua_State* L);
int LUA_charGetTempData(lua_State* L);
int LUA_charSetTempData(lua_State* L);
int LUA_charGetUUID(lua_State* L);
// Moving what a player carries (lua/lua_char_trade.cpp).
int LUA_charMovePet(lua_State* L);
int LUA_charDelItemBySlot(lua_State* L);
int LUA_charMoveItem(lua_State* L);
int LUA_charTradeItem(lua_State* L);
int LUA_charTradePet(lua_State* L);
int LUA_charSetPetDepartureState(lua_State* L);
int LUA_charSetPetDepartureStateAll(lua_State* L);
int LUA_charSetPoolItem(lua_State* L);
int LUA_charRemovePoolItem(lua_State* L);

// Per-character callbacks: Char.Set...Event (file, function, index [, interval]) and
// Char.Unset...Event (index), in the rows of the Char table.
int LUA_charSetWalkPreEvent(lua_State* L);
int LUA_charSetWalkPostEvent(lua_State* L);
int LUA_charSetPostOverEvent(lua_State* L);
int LUA_charSetLoopEvent(lua_State* L);
int LUA_charSetTalkedEvent(lua_State* L);
int LUA_charSetWindowTalkedEvent(lua_State* L);
int LUA_charSetItemPutEvent(lua_State* L);
int LUA_charSetWatchEvent(lua_State* L);
int LUA_charUnsetWalkPostEvent(lua_State* L);
int LUA_charUnsetWalkPreEvent(lua_State* L);
int LUA_charUnsetPostOverEvent(lua_State* L);
int LUA_charUnsetLoopEvent(lua_State* L);
int LUA_charUnsetTalkedEvent(lua_State* L);
int LUA_charUnsetWindowTalkedEvent(lua_State* L);
int LUA_charUnsetItemPutEvent(lua_State* L);
int LUA_charUnsetWatchEvent(lua_State* L);
