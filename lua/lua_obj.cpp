// The Obj script module: the raw fields of world objects by index, and placing, finding,
// re-sending and removing gold, warps and items on floor cells.

#include <cstdint>

#include "char/char_item.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"
#include "map/map_object.h"

namespace {

constexpr const char* kUnit = "ext/objEx";
constexpr const char* kUnitItem = "item/item";
constexpr int kMsgIndexNil = 2304;  // "物件索引不能为nil"

void clearLastError() {
    LastScriptError[0] = '\0';
}

// Tells the players around about the object.
void sendObjectToAround(int objIndex) {
    CHAR_sendObjectToAround(objIndex);
}

// Tells the players around that the object is gone, then frees its slot.
void deleteObjectAround(int objIndex) {
    CHAR_ObjectDelete(objIndex);
}

// Argument `i` of a row that has already checked its arguments are numbers (or numeric texts): NaN,
// an infinity or a value past 32 bits raises the argument's error instead of wrapping onto a cell.
int32_t arg(lua_State* L, int i) {
    int32_t v = 0;
    if (!LUA_checkInt32OrTextArg(L, i, &v)) LUA_badArg(L, i);
    return v;
}

bool inTable(int n) {
    return n >= 0 && n < ObjectTableNum;
}

int answer(lua_State* L, lua_Integer v) {
    lua_pushinteger(L, v);
    return 1;
}

// ---- field accessors: no type check, no cell-list change, nothing sent ---------------------------

// Argument 1: exactly `count` arguments, a non-nil first one; false (with -1 or -2 pushed) when an
// argument is no number or the index lies outside the table.
bool accessorIndex(lua_State* L, int count, int* index, int32_t* value = nullptr) {
    LUA_checkArgCount(L, count);
    if (lua_isnoneornil(L, 1)) LUA_argError(L, 1, kMsgIndexNil);
    int32_t values[2] = {0, 0};
    for (int i = 1; i <= count; ++i) {
        if (!LUA_checkInt32Arg(L, i, &values[i - 1])) {  // a numeric text is not a number here
            lua_pushinteger(L, -1);
            return false;
        }
    }
    *index = values[0];
    if (value) *value = values[1];
    if (!inTable(*index)) {
        lua_pushinteger(L, -2);
        return false;
    }
    return true;
}

template <int32_t ObjectRecord::*Field>
int objGet(lua_State* L) {
    int n = 0;
    if (!accessorIndex(L, 1, &n)) return 1;
    clearLastError();
    return answer(L, ObjectTable[n].*Field);
}

template <int32_t ObjectRecord::*Field>
int objSet(lua_State* L) {
    int n = 0;
    int32_t value = 0;
    if (!accessorIndex(L, 2, &n, &value)) return 1;
    const int32_t previous = ObjectTable[n].*Field;
    ObjectTable[n].*Field = value;
    clearLastError();
    return answer(L, previous);
}

// The delete time crosses the script boundary as a signed 32-bit number.
int objGetDelTime(lua_State* L) {
    int n = 0;
    if (!accessorIndex(L, 1, &n)) return 1;
    clearLastError();
    return answer(L, static_cast<int32_t>(ObjectTable[n].deltime));
}

int objSetDelTime(lua_State* L) {
    int n = 0;
    int32_t value = 0;
    if (!accessorIndex(L, 2, &n, &value)) return 1;
    const int32_t previous = static_cast<int32_t>(ObjectTable[n].deltime);
    ObjectTable[n].deltime = static_cast<int64_t>(value);
    clearLastError();
    return answer(L, previous);
}

// ---- placing, finding, re-sending and removing ---------------------------------------------------

// (objindex) -> 0 removed; -1 outside the table or free; -3 a character or ship.
int objRemoveObject(lua_State* L) {
    LUA_checkNumberArgs(L, 1, 1);
    const int n = arg(L, 1);
    clearLastError();
    if (!inTable(n) || ObjectTable[n].type == OBJTYPE_NOUSE) return answer(L, -1);
    const ObjectRecord& o = ObjectTable[n];
    switch (o.type) {
        case OBJTYPE_ITEM:
            if (o.index >= 0 && o.index < ITEM_itemNum) ITEM_setWorkObjIndex(o.index, -1);
            [[fallthrough]];
        case OBJTYPE_GOLD:
        case OBJTYPE_WARPPOINT:
            deleteObjectAround(n);
            return answer(L, 0);
        default:
            return answer(L, -3);
    }
}

// Adds the object and shows it around; the script's answer is its index, or -3 when the table is full.
int addShown(lua_State* L, const ObjectRecord& o) {
    const int n = OBJECT_addObject(&o);
    if (n < 0) return answer(L, -3);
    sendObjectToAround(n);
    return answer(L, n);
}

// (mapid, floor, x, y, amount) -> object index; -1 not walkable; -2 amount; -3 table full.
int objAddGold(lua_State* L) {
    LUA_checkNumberArgs(L, 5, 5);
    const int mapid = arg(L, 1), floor = arg(L, 2), x = arg(L, 3), y = arg(L, 4), amount = arg(L, 5);
    clearLastError();
    if (!MAP_walkAble(mapid, floor, x, y)) return answer(L, -1);
    if (amount <= 0) return answer(L, -2);
    return addShown(L, OBJECT_makeAt(OBJTYPE_GOLD, amount, mapid, floor, x, y));
}

// (mapid, floor, x, y, target mapid, floor, x, y) -> object index; -1 warp cell, -2 target cell
// not walkable; -3 table full.
int objAddWarp(lua_State* L) {
    LUA_checkNumberArgs(L, 8, 8);
    const int mapid = arg(L, 1), floor = arg(L, 2), x = arg(L, 3), y = arg(L, 4);
    const int tmapid = arg(L, 5), tfloor = arg(L, 6), tx = arg(L, 7), ty = arg(L, 8);
    clearLastError();
    if (!MAP_walkAble(mapid, floor, x, y)) return answer(L, -1);
    if (!MAP_walkAble(tmapid, tfloor, tx, ty)) return answer(L, -2);
    ObjectRecord o = OBJECT_makeAt(OBJTYPE_WARPPOINT, 0, mapid, floor, x, y);
    o.warpmapid = tmapid;
    o.warpfloor = tfloor;
    o.warpx = tx;
    o.warpy = ty;
    return addShown(L, o);
}

// (objindex) -> 0 re-sent; -1 not a number; -2 outside the table.
int objUpObject(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (lua_isnoneornil(L, 1)) LUA_argError(L, 1, kMsgIndexNil);
    int32_t n = 0;
    if (!LUA_checkInt32Arg(L, 1, &n)) return answer(L, -1);
    if (!inTable(n)) return answer(L, -2);
    sendObjectToAround(n);
    clearLastError();
    return answer(L, 0);
}

// (mapid, floor, x, y, item) -> object index; -1 not walkable; -2 held by a character; -3 table
// full; nothing for an item index outside the table or not in use.
int objAddItem(lua_State* L) {
    LUA_checkNumberArgs(L, 5, 5);
    const int mapid = arg(L, 1), floor = arg(L, 2), x = arg(L, 3), y = arg(L, 4), item = arg(L, 5);
    clearLastError();
    if (!MAP_walkAble(mapid, floor, x, y)) return answer(L, -1);
    if (item == -1) return 0;
    if (item < 1 || item >= ITEM_itemNum) {
        CONSOLE_yellow("%s:%d err %s:%d \n", kUnitItem, __LINE__, kUnit, __LINE__);
        return 0;
    }
    if (!ITEM_itemArray[item].used) return 0;
    if (ITEM_getCharPointer(item) != nullptr) return answer(L, -2);
    const int n = ITEM_putItemOnMap(item, mapid, floor, x, y, 0);
    if (n < 0) return answer(L, -3);
    sendObjectToAround(n);
    return answer(L, n);
}

// (mapid, floor, x, y) -> count, {[0] = -1, [1..count] = object indices in list order}.
int objGetObject(lua_State* L) {
    LUA_checkNumberArgs(L, 4, 4);
    const int mapid = arg(L, 1), floor = arg(L, 2), x = arg(L, 3), y = arg(L, 4);
    clearLastError();
    lua_newtable(L);
    lua_pushinteger(L, -1);
    lua_rawseti(L, -2, 0);
    int count = 0;
    for (const ObjectRecord* o = MAP_getTopObj(kUnit, __LINE__, mapid, floor, x, y); o; o = o->next) {
        lua_pushinteger(L, o->objindex);
        lua_rawseti(L, -2, ++count);
    }
    lua_pushinteger(L, count);
    lua_insert(L, -2);
    return 2;
}

}  // namespace

// Registration order of the module's rows; the aliases share their row's function.
const luaL_Reg LuaModule_Obj[] = {
    {"GetObject", LUA_GUARD(objGetObject)},
    {"GetType", LUA_GUARD(objGet<&ObjectRecord::type>)},
    {"GetCharIndex", LUA_GUARD(objGet<&ObjectRecord::index>)},
    {"GetX", LUA_GUARD(objGet<&ObjectRecord::x>)},
    {"GetY", LUA_GUARD(objGet<&ObjectRecord::y>)},
    {"GetFloor", LUA_GUARD(objGet<&ObjectRecord::floor>)},
    {"GetMapId", LUA_GUARD(objGet<&ObjectRecord::mapid>)},
    {"GetMap", LUA_GUARD(objGet<&ObjectRecord::mapid>)},
    {"GetDelTime", LUA_GUARD(objGetDelTime)},
    {"SetType", LUA_GUARD(objSet<&ObjectRecord::type>)},
    {"SetX", LUA_GUARD(objSet<&ObjectRecord::x>)},
    {"SetY", LUA_GUARD(objSet<&ObjectRecord::y>)},
    {"SetFloor", LUA_GUARD(objSet<&ObjectRecord::floor>)},
    {"SetMapId", LUA_GUARD(objSet<&ObjectRecord::mapid>)},
    {"SetMap", LUA_GUARD(objSet<&ObjectRecord::mapid>)},
    {"SetDelTime", LUA_GUARD(objSetDelTime)},
    {"GetWarpX", LUA_GUARD(objGet<&ObjectRecord::warpx>)},
    {"GetWarpY", LUA_GUARD(objGet<&ObjectRecord::warpy>)},
    {"GetWarpFloor", LUA_GUARD(objGet<&ObjectRecord::warpfloor>)},
    {"GetWarpMapId", LUA_GUARD(objGet<&ObjectRecord::warpmapid>)},
    {"GetWarpMap", LUA_GUARD(objGet<&ObjectRecord::warpmapid>)},
    {"SetWarpX", LUA_GUARD(objSet<&ObjectRecord::warpx>)},
    {"SetWarpY", LUA_GUARD(objSet<&ObjectRecord::warpy>)},
    {"SetWarpFloor", LUA_GUARD(objSet<&ObjectRecord::warpfloor>)},
    {"SetWarpMapId", LUA_GUARD(objSet<&ObjectRecord::warpmapid>)},
    {"SetWarpMap", LUA_GUARD(objSet<&ObjectRecord::warpmapid>)},
    {"AddItem", LUA_GUARD(objAddItem)},
    {"AddGold", LUA_GUARD(objAddGold)},
    {"AddWarp", LUA_GUARD(objAddWarp)},
    {"RemoveObject", LUA_GUARD(objRemoveObject)},
    {"UpObject", LUA_GUARD(objUpObject)},
    {nullptr, nullptr},
};
