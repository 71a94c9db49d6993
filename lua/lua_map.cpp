// The Map script module: copies and deletions of script-made floors, floor sizes, free cells,
// walkability overrides, extension data and images of any floor, and the entrances and expiry times
// of the generated dungeons.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "char/chat_magic.h"
#include "core/console.h"
#include "core/random.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"
#include "map/dungeon_conf.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_services.h"
#include "map/maze.h"
#include "map/script_floor.h"

namespace {

constexpr int kMsgBadArgText = 3807;  // "参数错误: %s"
constexpr int kMsgInvalidMap = 3808;  // "无效地图"
constexpr int kImageShift = 200000;   // scripts see images from 22000 up with this added
constexpr int kShiftedFrom = 22000;
constexpr int kPosTries = 101;
constexpr int32_t kWalkBlocked = -2;
constexpr int32_t kWalkOpen = 1;

int num(lua_State* L, int i) {
    return LUA_toIntClamped(L, i);
}

int answer(lua_State* L, lua_Integer v) {
    lua_pushinteger(L, v);
    return 1;
}

int answer2(lua_State* L, lua_Integer a, lua_Integer b) {
    lua_pushinteger(L, a);
    lua_pushinteger(L, b);
    return 2;
}

bool validSet(int mapid) {
    return mapid >= 0 && mapid < MAPSET_NUM;
}

FloorRecord* floorOf(int mapid, int floorid) {
    return validSet(mapid) ? MAP_getFloor(__LINE__, mapid, floorid) : nullptr;
}

int toScriptImage(int image) {
    return image >= kShiftedFrom ? image + kImageShift : image;
}

int fromScriptImage(int image) {
    return image > kImageShift ? image - kImageShift : image;
}

// ---- floors ---------------------------------------------------------------------------------------

// (floor id of map set 1) -> the floor's dungeon configuration id; -1 none.
int mapGetDungeonId(lua_State* L) {
    LUA_checkArgCount(L, 1);
    LUA_needNumbers(L, 1, 1);
    const int floorid = num(L, 1);
    if (floorid < 0) return answer(L, -1);
    const FloorRecord* f = floorOf(MAPSET_DUNGEON, floorid);
    return answer(L, f && f->dungeonid >= 0 ? f->dungeonid : -1);
}

// (map set, floor id) -> width, height; a single -1 for a missing floor.
int mapGetMapSize(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_needNumbers(L, 1, 2);
    const FloorRecord* f = floorOf(num(L, 1), num(L, 2));
    if (!f) return answer(L, -1);
    return answer2(L, f->xsize, f->ysize);
}

// ([map set,] floor id) -> x, y of a random walkable cell; -1, -1 when none was found.
int mapGetAvailablePos(lua_State* L) {
    const int n = LUA_checkArgRange(L, 1, 2);
    for (int i = 1; i <= n; ++i)
        if (!LUA_isNumberArg(L, i)) LUA_argError(L, i, LUA_MSG_BADARG1);
    const int mapid = n == 1 ? MAPSET_SCRIPT : num(L, 1);
    const int floorid = num(L, n);
    const FloorRecord* f = floorOf(mapid, floorid);
    if (!f) return answer2(L, -1, -1);
    const int w = f->xsize, h = f->ysize;
    for (int t = 0; t < kPosTries; ++t) {
        const int x = w > 1 ? UTIL_random(0, w - 1) : 0;
        const int y = h > 1 ? UTIL_random(0, h - 1) : 0;
        if (MAP_walkAble(mapid, floorid, x, y)) return answer2(L, x, y);
    }
    return answer2(L, -1, -1);
}

// (map set, floor id [, parts]) -> the new slot of map set 5; -1 no source; -2 no slot.
int mapMakeCopyMap(lua_State* L) {
    const int n = LUA_checkArgRange(L, 2, 3);
    LUA_needNumbers(L, 1, 2);
    int parts = -1;
    if (n == 3 && !lua_isnil(L, 3)) {
        if (!LUA_isNumberArg(L, 3)) LUA_badArg(L, 3);
        parts = num(L, 3);
    }
    return answer(L, MAP_makeCopyFloor(num(L, 1), num(L, 2), parts));
}

// (slot of map set 5) -> 1 deleted; -1 outside the set or not in use.
int mapDelLuaMap(lua_State* L) {
    LUA_checkArgCount(L, 1);
    LUA_needNumbers(L, 1, 1);
    if (MAP_isDeletingScriptFloor()) return answer(L, -1);
    return answer(L, MAP_deleteScriptFloor(num(L, 1)) == 1 ? 1 : -1);
}

// ---- cells ----------------------------------------------------------------------------------------

// (map set, floor id, x, y, value) -> 0; -1 off every floor. -1 blocks, 1 opens, anything else lets
// the floor's own data decide again.
int mapSetWalkable(lua_State* L) {
    LUA_checkArgCount(L, 5);
    LUA_needNumbers(L, 1, 5);
    const int mapid = num(L, 1), floorid = num(L, 2), x = num(L, 3), y = num(L, 4), value = num(L, 5);
    if (!validSet(mapid) || !MAP_checkCoordinate(mapid, floorid, x, y)) return answer(L, -1);
    FloorRecord* f = MAP_getFloor(__LINE__, mapid, floorid);
    {
        // A dungeon worker may be reading this floor's overrides for a cave entrance.
        std::lock_guard<PlatformMutex> lock(MapCellLock);
        if (!f->walkmap) f->walkmap = new std::unordered_map<int32_t, int32_t>();
        const int32_t key = x + y * f->xsize;
        if (value == -1)
            (*f->walkmap)[key] = kWalkBlocked;
        else if (value == 1)
            (*f->walkmap)[key] = kWalkOpen;
        else
            f->walkmap->erase(key);
    }
    MAP_sendArroundMapdata(mapid, floorid, x, y);
    return answer(L, 0);
}

// (map set, floor id, x, y) -> 1 walkable, 0 not; -1 off every floor.
int mapIsWalkable(lua_State* L) {
    LUA_checkArgCount(L, 4);
    LUA_needNumbers(L, 1, 4);
    const int mapid = num(L, 1), floorid = num(L, 2), x = num(L, 3), y = num(L, 4);
    if (!validSet(mapid) || !MAP_checkCoordinate(mapid, floorid, x, y)) return answer(L, -1);
    return answer(L, MAP_walkAble(mapid, floorid, x, y));
}

// (map set, floor id, x, y) -> tile, object; -1, -1 off every floor.
int mapGetImage(lua_State* L) {
    LUA_checkArgCount(L, 4);
    LUA_needNumbers(L, 1, 4);
    const int mapid = num(L, 1), floorid = num(L, 2), x = num(L, 3), y = num(L, 4);
    int tile = 0, obj = 0;
    if (!validSet(mapid) || !MAP_checkCoordinate(mapid, floorid, x, y) ||
        !MAP_getTileAndObj(mapid, floorid, x, y, &tile, &obj))
        return answer2(L, -1, -1);
    return answer2(L, toScriptImage(tile), toScriptImage(obj));
}

// (map set, floor id, x, y, tile [, object]) -> 0; -1 off every floor; -2 unreadable; -3 unwritable.
// A nil image keeps that layer.
int mapSetImage(lua_State* L) {
    const int n = LUA_checkArgRange(L, 5, 6);
    LUA_needNumbers(L, 1, 4);
    if (!lua_isnil(L, 5) && !LUA_isNumberArg(L, 5)) LUA_badArg(L, 5);
    if (n == 6 && !lua_isnil(L, 6) && !LUA_isNumberArg(L, 6)) LUA_badArg(L, 6);
    const int mapid = num(L, 1), floorid = num(L, 2), x = num(L, 3), y = num(L, 4);
    if (!validSet(mapid) || !MAP_checkCoordinate(mapid, floorid, x, y)) return answer(L, -1);
    int tile = 0, obj = 0;
    if (!MAP_getTileAndObj(mapid, floorid, x, y, &tile, &obj)) return answer(L, -2);
    if (!lua_isnil(L, 5)) tile = fromScriptImage(num(L, 5));
    if (n == 6 && !lua_isnil(L, 6)) obj = fromScriptImage(num(L, 6));
    if (!MAP_setTileAndObj(mapid, floorid, x, y, tile, obj)) return answer(L, -3);
    MAP_sendArroundMapdata(mapid, floorid, x, y);
    return answer(L, 0);
}

// ---- extension data -------------------------------------------------------------------------------

// Arguments 1 and 2 as an existing floor; the invalid-map error otherwise.
FloorRecord* extFloor(lua_State* L) {
    LUA_needNumbers(L, 1, 2);
    FloorRecord* f = floorOf(num(L, 1), num(L, 2));
    if (!f || !f->extdata)
        luaL_error(L, "%s", TRANSLATE_format(nullptr, 0, kMsgBadArgText, TRANSLATE_getText(kMsgInvalidMap)));
    return f;
}

// Argument 3 as a key: a text or a number (3803), not empty (the plain error 3803).
const char* extKey(lua_State* L) {
    const int type = lua_type(L, 3);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) LUA_badArg(L, 3);
    const char* key = lua_tostring(L, 3);
    if (!key || !key[0]) LUA_scriptError(L, LUA_MSG_BADARG3);
    return key;
}

// (map set, floor id, key, value) -> 0; nil removes the key.
int mapSetExtData(lua_State* L) {
    LUA_checkArgCount(L, 4);
    FloorRecord* f = extFloor(L);
    const char* key = extKey(L);
    if (std::strcmp(key, "-1") == 0) LUA_scriptError(L, LUA_MSG_BADARG3);
    if (!LUA_storeExtValue(L, 4, f->extdata, key)) LUA_scriptError(L, LUA_MSG_BADARG1 + 3);
    return answer(L, 0);
}

// (map set, floor id, key) -> the stored integer, number or text; nil when absent.
int mapGetExtData(lua_State* L) {
    LUA_checkArgCount(L, 3);
    const FloorRecord* f = extFloor(L);
    LUA_pushExtValue(L, ExtData_find(f->extdata, extKey(L)));
    return 1;
}

// ---- generated dungeons ---------------------------------------------------------------------------

// The first entry of the configuration in table order, in use or not; null when none. The caller
// holds DungeonEntryMutex.
DungeonEntry* dungeonOf(int configId) {
    for (int i = 0; DungeonEntryTable && i < DungeonEntryNum; ++i)
        if (DungeonEntryTable[i].configId == configId) return &DungeonEntryTable[i];
    return nullptr;
}

// (dungeon id) -> map set, floor, x, y of its entrance; -2 none; -1 a negative id.
int mapFindDungeonEntry(lua_State* L) {
    LUA_checkArgCount(L, 1);
    LUA_needNumbers(L, 1, 1);
    const int id = num(L, 1);
    if (id < 0) return answer(L, -1);
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    const DungeonEntry* d = dungeonOf(id);
    if (!d) return answer(L, -2);
    lua_pushinteger(L, d->mapId);
    lua_pushinteger(L, d->floor);
    lua_pushinteger(L, d->x);
    lua_pushinteger(L, d->y);
    return 4;
}

// (dungeon id) -> its expiry time (0 never); -2 none; -1 a negative id.
int mapGetDungeonExpireAt(lua_State* L) {
    LUA_checkArgCount(L, 1);
    LUA_needNumbers(L, 1, 1);
    const int id = num(L, 1);
    if (id < 0) return answer(L, -1);
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    const DungeonEntry* d = dungeonOf(id);
    return answer(L, d ? d->expireTime : -2);
}

// (dungeon id, time) -> 0; -2 none; -1 a negative id (the time is then not looked at).
int mapSetDungeonExpireAt(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_needNumbers(L, 1, 1);
    const int id = num(L, 1);
    if (id < 0) return answer(L, -1);
    LUA_needNumbers(L, 2, 2);
    const int time = num(L, 2);
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    DungeonEntry* d = dungeonOf(id);
    if (!d) return answer(L, -2);
    d->expireTime = time;
    return answer(L, 0);
}

// ---- maze floors ----------------------------------------------------------------------------------

constexpr int kMsgBadArgs = 3800;  // "参数错误"
constexpr const char* kUnitMaze = "lua/map";

// Argument i as text: nil and absent give "".
const char* textArg(lua_State* L, int i, int n) {
    if (i > n || lua_isnil(L, i)) return "";
    if (!lua_isstring(L, i)) LUA_badArg(L, i);
    return lua_tostring(L, i);
}

// Index into the configuration table drawn the way the script forms draw it, or -1 when it is empty.
int drawConfig() {
    const int count = MAZE_configCount();
    return count > 0 ? UTIL_random(0, count - 1) : -1;
}

// (file, callback, width, height, name [, cfgId]) or (file, callback, width, height, name, corridor,
// room bounds x4, images x8 [, extra]) -> the new floor's id in map set 5; -1 when none was made.
int mapMakeMazeMap(lua_State* L) {
    const int n = lua_gettop(L);
    if (n != 5 && n != 6 && n != 19 && n != 20) return LUA_scriptError(L, kMsgBadArgs);
    const std::string file = textArg(L, 1, n);
    const std::string callback = textArg(L, 2, n);
    if (!LUA_isNumberArg(L, 3)) LUA_badArg(L, 3);
    if (!LUA_isNumberArg(L, 4)) LUA_badArg(L, 4);
    if (lua_type(L, 5) != LUA_TSTRING) LUA_badArg(L, 5);
    const std::string name = lua_tostring(L, 5);
    int index = -1;
    if (n == 6) {
        if (!LUA_isNumberArg(L, 6)) LUA_badArg(L, 6);
        const int cfgId = num(L, 6);
        index = MAZE_findConfig(cfgId);
        if (index < 0) {
            CONSOLE_printf("%s:%d error: not found dungeonconfig id [%d]\n", kUnitMaze, __LINE__, cfgId);
            LUA_badArg(L, 6);
        }
    } else {
        index = drawConfig();
    }
    static MazeParams params;
    std::memset(&params, 0, sizeof params);
    params.width = num(L, 3);
    params.height = num(L, 4);
    // Without a configuration row the arguments alone must make the floor: only the wide forms can.
    if (index < 0 && n < 19) return answer(L, -1);
    int extra = index >= 0 ? MAZE_paramsFromConfig(index, &params, n <= 6) : 0;
    params.cfgId = -1;
    if (n >= 19) {
        for (int i = 7; i <= 19; ++i)
            if (!LUA_isNumberArg(L, i)) LUA_badArg(L, i);
        params.roomWidthMin = num(L, 8);
        params.roomWidthMax = num(L, 9);
        params.roomHeightMin = num(L, 10);
        params.roomHeightMax = num(L, 11);
        int32_t* images[] = {&params.floorTile,  &params.fillTile,  &params.fillObject, &params.wallTop,
                             &params.wallBottom, &params.wallRight, &params.wallLeft,   &params.wallCorner};
        for (int i = 0; i < 8; ++i) *images[i] = fromScriptImage(num(L, 12 + i));
        // The layers hold 16 bits: an image they cannot hold is the script's error, not a quiet other image.
        if (const int bad = MAZE_firstBadImage(&params); bad >= 0) return LUA_badArg(L, 12 + bad);
        if (n == 20) {
            if (!lua_isnil(L, 20) && !LUA_isNumberArg(L, 20)) LUA_badArg(L, 20);
            extra = lua_isnil(L, 20) ? 0 : num(L, 20);
        }
    }
    if (n < 19) {
        if (const int bad = MAZE_firstBadImage(&params); bad >= 0) {
            CONSOLE_printf("%s:%d error: bad maze image %d of dungeonconfig id [%d]\n", kUnitMaze, __LINE__,
                           bad + 1, DungeonConfigTable[index].cfgId);
            return answer(L, -1);
        }
    }
    if (params.wallCorner == 0) {
        params.roomWidthMin = std::max(params.roomWidthMin, 8);
        params.roomHeightMin = std::max(params.roomHeightMin, 8);
    }
    const int walls[] = {params.wallCorner, params.wallTop, params.wallRight};
    int extent = 0;
    for (const int w : walls)
        extent =
            std::max({extent, MAP_getImageInfo(w, IMAGEINFO_XSIZE), MAP_getImageInfo(w, IMAGEINFO_YSIZE)});
    params.corridorWidth = 4 + std::min(extent, 0xffff);  // extents come from the image file
    const struct {
        int image;
        const char* role;
    } square[] = {{params.wallTop, "wallobj_horizontal"},
                  {params.wallRight, "wallobj_vertical"},
                  {params.wallCorner, "wallobj_cross"}};
    for (const auto& w : square)
        if (MAP_getImageInfo(w.image, IMAGEINFO_XSIZE) != MAP_getImageInfo(w.image, IMAGEINFO_YSIZE)) {
            CONSOLE_printf("%s:%d error: incorrect wall size\n", kUnitMaze, __LINE__);
            return luaL_error(L, "%s", TRANSLATE_format(nullptr, 0, kMsgBadArgText, w.role));
        }
    // A script event raised while a script floor is deleted would wait on this thread's own lock.
    if (MAP_isDeletingScriptFloor()) return answer(L, -1);
    const int floorId = MAZE_buildScriptFloor(&params, name.c_str(), extra);
    if (floorId < 0) return answer(L, -1);
    if (!file.empty()) {
        // Only a script below the script root runs, as for a game master's doluafile.
        if (CHATMAGIC_isRunnableScript(file.c_str()))
            NPC_Lua_DoFile(file.c_str());
        else
            CONSOLE_printf("%s:%d refused script file %s: not a .lua file below the script root\n", kUnitMaze,
                           __LINE__, file.c_str());
    }
    if (!callback.empty()) {
        const int top = lua_gettop(L);
        lua_getglobal(L, callback.c_str());
        lua_pushinteger(L, floorId);
        lua_pushinteger(L, floorId != 0 ? 1 : 0);
        const int status = lua_pcall(L, 2, 0, 0);
        if (status != 0) {
            const char* why = lua_tostring(L, -1);
            CONSOLE_printf("%s:%d [LUA]NPC_Lua_MakeMazeCallBack Lua Err :%d(%s)\n", kUnitMaze, __LINE__,
                           status, why ? why : "");
        }
        lua_settop(L, top);
    }
    return answer(L, floorId);
}

}  // namespace

const luaL_Reg LuaModule_Map[] = {
    {"GetDungeonId", LUA_GUARD(mapGetDungeonId)},
    {"GetMapSize", LUA_GUARD(mapGetMapSize)},
    {"GetAvailablePos", LUA_GUARD(mapGetAvailablePos)},
    {"MakeCopyMap", LUA_GUARD(mapMakeCopyMap)},
    {"DelLuaMap", LUA_GUARD(mapDelLuaMap)},
    {"SetWalkable", LUA_GUARD(mapSetWalkable)},
    {"IsWalkable", LUA_GUARD(mapIsWalkable)},
    {"SetExtData", LUA_GUARD(mapSetExtData)},
    {"GetExtData", LUA_GUARD(mapGetExtData)},
    {"GetImage", LUA_GUARD(mapGetImage)},
    {"SetImage", LUA_GUARD(mapSetImage)},
    {"FindDungeonEntry", LUA_GUARD(mapFindDungeonEntry)},
    {"GetDungeonExpireAtByDungeonId", LUA_GUARD(mapGetDungeonExpireAt)},
    {"SetDungeonExpireAtByDungeonId", LUA_GUARD(mapSetDungeonExpireAt)},
    {"MakeMazeMap", LUA_GUARD(mapMakeMazeMap)},
    {nullptr, nullptr},
};
