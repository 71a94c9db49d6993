// The TechArea script module: gathering areas made, listed, read, changed and removed by scripts on
// any floor while the server runs.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "map/map_floor.h"
#include "skill/skill_services.h"

// Every table access holds TechAreaLock (the dungeon workers copy areas into free rows); the arguments
// are read and the answers pushed outside it, so no script error leaves the lock held.
namespace {

constexpr int kCreateArgs = 31;
constexpr int kNameArg = 7;

int num(lua_State* L, int i) {
    return LUA_toIntClamped(L, i);
}

int answer(lua_State* L, lua_Integer v) {
    lua_pushinteger(L, v);
    return 1;
}

bool inTable(int index) {
    return TechAreaTable && index >= 0 && index < TechAreaNum;
}

void setName(TechAreaRecord* a, const char* text) {
    UTIL_strncpyDbcs(a->name, text ? text : "", sizeof a->name, 1);
}

// The matched rectangle follows the corners as the script set them: (FROMX, FROMY, TOX - FROMX,
// TOY - FROMY), not normalised.
// Corners far apart would overflow the width: it is held at the int range.
int32_t span(int32_t from, int32_t to) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{to} - from, INT32_MIN, INT32_MAX));
}
void syncRectX(TechAreaRecord* a) {
    a->rectX = a->data[TECH_AREA_FROMX];
    a->rectWidth = span(a->data[TECH_AREA_FROMX], a->data[TECH_AREA_TOX]);
}
void syncRectY(TechAreaRecord* a) {
    a->rectY = a->data[TECH_AREA_FROMY];
    a->rectHeight = span(a->data[TECH_AREA_FROMY], a->data[TECH_AREA_TOY]);
}

// (index) -> 0 freed; -1 outside the table.
int taRemoveTechArea(lua_State* L) {
    LUA_checkArgCount(L, 1);
    LUA_needNumbers(L, 1, 1);
    const int index = num(L, 1);
    if (!inTable(index)) return answer(L, -1);
    {
        std::lock_guard<PlatformMutex> lock(TechAreaLock);
        TechAreaTable[index].data[TECH_AREA_USE] = 0;
    }
    return answer(L, 0);
}

// (map set, floor id, x, y, width, height, name, skill id, z-order, failure chance, needed item, ten
// pairs of item id and chance) -> the new area's index; -2 a negative rectangle value; -1 no floor;
// -3 no free record.
int taCreateTechArea(lua_State* L) {
    LUA_checkArgCount(L, kCreateArgs);
    LUA_needNumbers(L, 1, kNameArg - 1);
    const int nameType = lua_type(L, kNameArg);
    if (nameType != LUA_TSTRING && nameType != LUA_TNUMBER) LUA_badArg(L, kNameArg);
    LUA_needNumbers(L, kNameArg + 1, kCreateArgs);
    const int mapid = num(L, 1), floorid = num(L, 2), x = num(L, 3), y = num(L, 4);
    const int width = num(L, 5), height = num(L, 6);
    if (x < 0 || y < 0 || width < 0 || height < 0) return answer(L, -2);
    if (MAP_getFloorXSize(mapid, floorid) < 0 || MAP_getFloorYSize(mapid, floorid) < 0) return answer(L, -1);
    const char* name = lua_tostring(L, kNameArg);
    int32_t values[kCreateArgs + 1] = {};
    for (int i = 8; i <= kCreateArgs; ++i) values[i] = num(L, i);
    const int32_t cfgId = MAP_getFloorDungeonId(mapid, floorid);
    const int32_t seqNo = MAP_getFloorSeqNo(mapid, floorid);
    std::lock_guard<PlatformMutex> lock(TechAreaLock);
    int index = 0;
    while (inTable(index) && TechAreaTable[index].data[TECH_AREA_USE]) ++index;
    if (!inTable(index)) return answer(L, -3);
    TechAreaRecord* a = &TechAreaTable[index];
    a->data[TECH_AREA_USE] = 1;
    a->data[TECH_AREA_ENABLE] = 1;
    setName(a, name);
    a->data[TECH_AREA_ID] = -1;
    a->data[TECH_AREA_SKILLID] = values[8];
    a->data[TECH_AREA_CFGID] = cfgId;
    a->data[TECH_AREA_SEQNO] = seqNo;
    a->data[TECH_AREA_MAPID] = mapid;
    a->data[TECH_AREA_FLOOR] = floorid;
    // Width and height are at most INT32_MAX and the corners kept as 32-bit values: the sums are
    // taken in 64 bits and held at the int range.
    a->data[TECH_AREA_FROMX] = x;
    a->data[TECH_AREA_FROMY] = y;
    a->data[TECH_AREA_TOX] = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, INT32_MAX));
    a->data[TECH_AREA_TOY] = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, INT32_MAX));
    a->data[TECH_AREA_ZORDER] = values[9];
    a->data[TECH_AREA_FAILEDPROB] = values[10];
    a->data[TECH_AREA_NEED_ITEM] = values[11];
    for (int k = 0; k < TECH_AREA_ITEMNUM; ++k) {
        a->data[TECH_AREA_ITEMID1 + k] = values[12 + 2 * k];
        a->data[TECH_AREA_ITEMPROB1 + k] = values[13 + 2 * k];
    }
    a->rectX = x;
    a->rectY = y;
    a->rectWidth = width;
    a->rectHeight = height;
    return answer(L, index);
}

// (map set, floor id, x, y, skill id) -> count, {{index =, zOrder =}, ...}; a single -2 for a
// negative cell, -1 for a missing floor.
int taGetIndexList(lua_State* L) {
    LUA_checkArgCount(L, 5);
    LUA_needNumbers(L, 1, 5);
    const int mapid = num(L, 1), floorid = num(L, 2), x = num(L, 3), y = num(L, 4), skill = num(L, 5);
    if (x < 0 || y < 0) return answer(L, -2);
    if (MAP_getFloorXSize(mapid, floorid) < 0) return answer(L, -1);
    std::vector<std::pair<int, int32_t>> found;  // index, z-order
    {
        std::lock_guard<PlatformMutex> lock(TechAreaLock);
        for (int i = 0; inTable(i); ++i) {
            const TechAreaRecord& a = TechAreaTable[i];
            if (a.data[TECH_AREA_MAPID] != mapid || a.data[TECH_AREA_FLOOR] != floorid ||
                a.data[TECH_AREA_SKILLID] != skill)
                continue;
            // Both ends belong to the rectangle; 64 bits keep a far corner from wrapping.
            if (x < a.rectX || int64_t{x} > int64_t{a.rectX} + a.rectWidth) continue;
            if (y < a.rectY || int64_t{y} > int64_t{a.rectY} + a.rectHeight) continue;
            found.emplace_back(i, a.data[TECH_AREA_ZORDER]);
        }
    }
    lua_pushinteger(L, 0);
    lua_newtable(L);
    int count = 0;
    for (const auto& [i, zOrder] : found) {
        lua_newtable(L);
        lua_pushinteger(L, i);
        lua_setfield(L, -2, "index");
        lua_pushinteger(L, zOrder);
        lua_setfield(L, -2, "zOrder");
        lua_rawseti(L, -2, ++count);
    }
    lua_pushinteger(L, count);
    lua_replace(L, -3);
    return 2;
}

// (index, field) -> the field (0-34) or the name (4000); -1 outside the table or free; any other
// field: the two arguments back.
int taGetData(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_needNumbers(L, 1, 2);
    const int index = num(L, 1), field = num(L, 2);
    if (!inTable(index)) return answer(L, -1);
    TechAreaRecord a;
    {
        std::lock_guard<PlatformMutex> lock(TechAreaLock);
        a = TechAreaTable[index];
    }
    if (!a.data[TECH_AREA_USE]) return answer(L, -1);
    if (field >= 0 && field < TECH_AREA_DATANUM) return answer(L, a.data[field]);
    if (field == TECH_AREA_NAME) {
        lua_pushstring(L, a.name);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    return 2;
}

// (index, field, value) -> 0 changed; -1 outside the table or free; -2 field 0; nil another field.
int taSetData(lua_State* L) {
    LUA_checkArgCount(L, 3);
    LUA_needNumbers(L, 1, 2);
    const int index = num(L, 1), field = num(L, 2);
    const int type = lua_type(L, 3);
    const bool text = field == TECH_AREA_NAME;
    if (type != LUA_TNUMBER && !(text && type == LUA_TSTRING)) LUA_badArg(L, 3);
    const char* name = text ? lua_tostring(L, 3) : nullptr;
    const int value = type == LUA_TNUMBER ? num(L, 3) : 0;
    if (!inTable(index)) return answer(L, -1);
    std::lock_guard<PlatformMutex> lock(TechAreaLock);
    if (!TechAreaTable[index].data[TECH_AREA_USE]) return answer(L, -1);
    if (field == TECH_AREA_USE) return answer(L, -2);
    TechAreaRecord* a = &TechAreaTable[index];
    if (text) {
        setName(a, name);
        return answer(L, 0);
    }
    if (field < 1 || field >= TECH_AREA_DATANUM) {
        lua_pushnil(L);
        return 1;
    }
    a->data[field] = field == TECH_AREA_ENABLE ? (value != 0 ? 1 : 0) : value;
    if (field == TECH_AREA_FROMX || field == TECH_AREA_TOX) syncRectX(a);
    if (field == TECH_AREA_FROMY || field == TECH_AREA_TOY) syncRectY(a);
    return answer(L, 0);
}

}  // namespace

const luaL_Reg LuaModule_TechArea[] = {
    {"RemoveTechArea", LUA_GUARD(taRemoveTechArea)},
    {"CreateTechArea", LUA_GUARD(taCreateTechArea)},
    {"GetIndexList", LUA_GUARD(taGetIndexList)},
    {"GetData", LUA_GUARD(taGetData)},
    {"SetData", LUA_GUARD(taSetData)},
    {nullptr, nullptr},
};
