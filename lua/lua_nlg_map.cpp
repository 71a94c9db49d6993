// The NLG script functions of the map: floor queries and changes, the look and moves of characters
// after a script changed them (refresh, actions, steps, turns, head icons, palette and screen
// effects, sounds), the NPC argument text, and a few engine services (game-day phase, random
// numbers, the main loop's sleep, a forced crash, the pets' random-shot switches).

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <mutex>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_fever.h"
#include "char/char_party.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_tech.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/server.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_nl_npc.h"
#include "lua/lua_nlg_map.h"
#include "lua/npc_lua.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"

namespace {

// The unit the console lines of the NLG module name.
constexpr const char* kUnit = "ext/NLG.cpp";
constexpr int kStatusAll = -1;            // every field of a status block
constexpr int kObjImageOffset = 200000;   // object images above this are written less it
constexpr int kObjImageMax = UINT16_MAX;  // the largest image a cell's object layer holds
constexpr int kPaletteDefault = 320;
constexpr int kStepValue = 100;      // the walk value a script step shows
constexpr int kNameSize = 128;       // MAP_getFloorName's buffer
constexpr int kMsgNilObject = 2304;  // "物件索引不能为nil"
// "无效的CharIndex" in the server's code page.
constexpr const char kInvalidCharIndex[] =
    "\xCE\xDE\xD0\xA7\xB5\xC4"
    "CharIndex";

#define lookup(L, arg) LUA_charLookup((L), (arg), kUnit, __LINE__)

int pushNone() {
    LastScriptError[0] = '\0';
    return 0;
}
bool numbers(lua_State* L, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (!LUA_isNumberArg(L, i)) return false;
    return true;
}
bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}
// The world object of a character when it is one in use that stands for it, else -1.
int liveObject(const Chara* c) {
    const int obj = c->data[CHAR_OBJINDEX];
    if (obj < 0 || obj >= ObjectTableNum || ObjectTable[obj].type != OBJTYPE_CHARA) return -1;
    return obj;
}
// The connection of a character for the client messages: -3 none, -4 a descriptor not in use.
int clientOf(Chara* c) {
    const int fd = CONNECT_getFdFromChar(c);
    if (fd < 0 || !ConnectTable || fd >= ConnectTableSize) return -3;
    if (!ConnectTable[fd].use) return -4;
    return fd;
}

// A player's level from its experience, the level-up points it earns, and everything its client shows
// of itself sent again.
void refreshPlayer(Chara* c) {
    const int levels = CHAR_getLevelUpCount(c);
    if (levels > 0) {
        if (NPC_Lua_GetEventFunc(LuaEvent::LevelUpEvent) != nullptr) NPC_Lua_NL_LevelUpCallBack(c, levels);
        if (!CHAR_CheckCharPointer(c)) return;  // the script ended the character
        const int64_t points =
            c->data[CHAR_LEVELUPPOINT] + static_cast<int64_t>(GameRules.charuppoint) * levels;
        c->data[CHAR_LEVELUPPOINT] = static_cast<int32_t>(std::clamp<int64_t>(points, INT32_MIN, INT32_MAX));
    }
    CHAR_sendLevelUpPoint(c);
    CHAR_updateParameters(c);
    CHAR_renewTech(c);
    NPC_Lua_FireCharaAfterUpLevelEvent(c->data[CHAR_INDEX], levels);
    if (!CHAR_CheckCharPointer(c)) return;
    CHAR_sendStatus(c, kStatusAll);
    CHAR_sendStatus2(c, kStatusAll);
    CHAR_sendPartyMembers(c);
    CHAR_sendAlbumList(c);
    CHAR_sendJob(c);
    CHAR_sendSkillDataAll(c);
    CHAR_sendTitles(c);
    CHAR_sendFeverTime(c);
    CHAR_sendInjuryAction(c);
}

// The world object follows the position fields a script wrote. A position off every floor leaves
// the object where it stands: moving it there would take it out of every cell list.
void refreshObject(Chara* c) {
    int obj = liveObject(c);
    if (obj < 0) return;
    CHAR_sendCharaToAround(obj, c->data[CHAR_POSE], 0);
    // A watching script may have ended the character and freed its object: a freed object must not
    // be put back into a cell list.
    if (!CHAR_CheckCharPointer(c) || (obj = liveObject(c)) < 0) return;
    ObjectRecord& o = ObjectTable[obj];
    const int m = c->data[CHAR_MAPID], f = c->data[CHAR_FLOOR], x = c->data[CHAR_X], y = c->data[CHAR_Y];
    if (o.mapid != m || o.floor != f || o.x != x || o.y != y) {
        if (MAP_IsValidCoordinate(m, f, x, y) && MAP_objmove(obj, o.mapid, o.floor, o.x, o.y, m, f, x, y)) {
            o.mapid = m;
            o.floor = f;
            o.x = x;
            o.y = y;
        }
    }
    CHAR_sendObjectToAround(obj);
}

void setHeadIcon(Chara* c, int icon) {
    c->data[CHAR_HEADIMAGE] = icon;
    const int obj = liveObject(c);
    if (obj >= 0) CHAR_sendObjectToAround(obj);
}

// The global random-shot switch: 1 or 0 for a boolean, a number as an int; raises `error` for
// anything else.
int switchValue(lua_State* L, int arg, int error) {
    if (lua_type(L, arg) == LUA_TBOOLEAN) return lua_toboolean(L, arg) ? 1 : 0;
    if (LUA_isNumberArg(L, arg)) return LUA_toIntClamped(L, arg);
    return LUA_argError(L, arg, error);
}
// Whether a pet id goes into the random-shot set: true or a non-zero number (a fraction such as 0.5
// too, which an int would read as 0); raises `error` for anything else.
bool switchOn(lua_State* L, int arg, int error) {
    if (lua_type(L, arg) == LUA_TBOOLEAN) return lua_toboolean(L, arg) != 0;
    if (LUA_isNumberArg(L, arg)) return lua_tonumber(L, arg) != 0;
    return LUA_argError(L, arg, error) != 0;
}

}  // namespace

// ---- floors -------------------------------------------------------------------------------------

// (mapSet, floor, x, y) -> 1 walkable, 0 not, -1 wrong types
int LUA_nlgWalkable(lua_State* L) {
    LUA_checkArgCount(L, 4);
    if (!numbers(L, 1, 4)) return LUA_pushCode(L, -1);
    const int walk = MAP_walkAble(LUA_toIntClamped(L, 1), LUA_toIntClamped(L, 2), LUA_toIntClamped(L, 3),
                                  LUA_toIntClamped(L, 4));
    return LUA_pushDone(L, walk ? 1 : 0);
}

// (mapSet, floor, name) -> 1 set, 0 refused, -1 wrong types, -2 unknown floor, -3 empty name
int LUA_nlgSetMapName(lua_State* L) {
    LUA_checkArgCount(L, 3);
    if (!numbers(L, 1, 2) || lua_type(L, 3) != LUA_TSTRING) return LUA_pushCode(L, -1);
    const int mapSet = LUA_toIntClamped(L, 1), floor = LUA_toIntClamped(L, 2);
    if (MAP_getFloorIndex(__LINE__, mapSet, floor) < 0) return LUA_pushCode(L, -2);
    size_t length = 0;
    const char* name = lua_tolstring(L, 3, &length);
    if (length == 0) return LUA_pushCode(L, -3);
    return LUA_pushDone(L, MAP_setFloorName(mapSet, floor, name) ? 1 : 0);
}

// (mapSet, floor) -> the floor's name (nil when unreadable), -1 wrong types, -2 unknown floor
int LUA_nlgGetMapName(lua_State* L) {
    LUA_checkArgCount(L, 2);
    if (!numbers(L, 1, 2)) return LUA_pushCode(L, -1);
    const int mapSet = LUA_toIntClamped(L, 1), floor = LUA_toIntClamped(L, 2);
    if (MAP_getFloorIndex(__LINE__, mapSet, floor) < 0) return LUA_pushCode(L, -2);
    char name[kNameSize] = {};
    if (!MAP_getFloorName(mapSet, floor, name)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushstring(L, name);
    LastScriptError[0] = '\0';
    return 1;
}

// (mapSet, floor, x, y, image) -> 1 written, 0 not, -1 wrong types
int LUA_nlgSetObj(lua_State* L) {
    LUA_checkArgCount(L, 5);
    LUA_checkNotNil(L, 5, kMsgNilObject);
    if (!numbers(L, 1, 5)) return LUA_pushCode(L, -1);
    const int mapSet = LUA_toIntClamped(L, 1), floor = LUA_toIntClamped(L, 2);
    const int x = LUA_toIntClamped(L, 3), y = LUA_toIntClamped(L, 4);
    int image = LUA_toIntClamped(L, 5);
    if (image > kObjImageOffset) image -= kObjImageOffset;
    // The object layer holds 16-bit images, and -1 would read as "leave the cell unchanged": such
    // an image is not written, so nothing is shown either.
    if (image < 0 || image > kObjImageMax) return LUA_pushCode(L, 0);
    if (!MAP_setTileAndObj(mapSet, floor, x, y, -1, image)) return LUA_pushCode(L, 0);
    MAP_sendArroundMapdata(mapSet, floor, x, y);
    return LUA_pushDone(L, 1);
}

// (floor) -> seconds until the generated dungeon on that floor of map set 1 expires; -1 not a number,
// -2 no dungeon entries, -3 not a dungeon floor, -4 its entry is gone
int LUA_nlgGetDungeonLimit(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!LUA_isNumberArg(L, 1)) return LUA_pushCode(L, -1);
    if (!DungeonEntryTable || DungeonEntryNum <= 0) return LUA_pushCode(L, -2);
    const int slot = LUA_toIntClamped(L, 1);
    int64_t left = 0;
    int result = 0;  // 0 found, else the code
    {
        // The dungeon workers claim and release the floors of map set 1 and the entries under these.
        std::scoped_lock lock(DungeonEntryMutex, MapFloorAllocLock);
        const MapSet& set = MapSetTable[MAPSET_DUNGEON];
        const FloorRecord* f = set.floors && slot >= 0 && slot < set.capacity ? &set.floors[slot] : nullptr;
        if (!f || f->floorid != slot || f->seqno == -1) {
            result = -3;
        } else {
            result = -4;
            for (int i = 0; i < DungeonEntryNum; ++i) {
                const DungeonEntry& e = DungeonEntryTable[i];
                if (!e.use || e.seqNo != f->seqno) continue;
                left = static_cast<int64_t>(e.expireTime) - NowTime.sec;
                result = 0;
                break;
            }
        }
    }
    if (result != 0) return LUA_pushCode(L, result);
    return LUA_pushDone(L, std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
}

// ---- characters on the map ---------------------------------------------------------------------

// (charIndex) -> nothing; -1 not a number, -2 invalid character
int LUA_nlgUpChar(lua_State* L) {
    LUA_checkArgCount(L, 1);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!LUA_isNumberArg(L, 1)) return LUA_pushCode(L, -1);
    Chara* c = lookup(L, 1);
    if (!c) return LUA_pushCode(L, -2);
    if (isPlayer(c)) refreshPlayer(c);
    if (CHAR_CheckCharPointer(c)) refreshObject(c);
    return pushNone();
}

// (charIndex, action) -> 1, -1 wrong types, -2 invalid character
int LUA_nlgSetAction(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!numbers(L, 1, 2)) return LUA_pushCode(L, -1);
    Chara* c = lookup(L, 1);
    if (!c) return LUA_pushCode(L, -2);
    const int action = LUA_toIntClamped(L, 2);
    const int obj = liveObject(c);
    if (obj >= 0) CHAR_sendCharaToAround(obj, action, 1);
    c->data[CHAR_POSE] = action;
    return LUA_pushDone(L, 1);
}

// (charIndex, direction) -> the step's result (1 invalid character, 4 refused), -1 wrong types,
// -2 invalid character
int LUA_nlgWalkMove(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!numbers(L, 1, 2)) return LUA_pushCode(L, -1);
    Chara* c = lookup(L, 1);
    if (!c) return LUA_pushCode(L, -2);
    const int result = CHAR_walk(c, LUA_toIntClamped(L, 2), 0);
    if (CHAR_CheckCharPointer(c)) {
        c->data[CHAR_POSE] = -1;
        const int obj = liveObject(c);
        if (c->data[CHAR_BATTLEMODE] == 0 && obj >= 0) {
            const int data[1] = {kStepValue};
            CHAR_sendWalkToAround(obj, CHAR_ACTWALK, data, 0);
        }
    }
    return LUA_pushDone(L, result);
}

// (charIndex, direction) -> nothing: the character turns and addresses what stands ahead of it
int LUA_nlgCharLook(lua_State* L) {
    LUA_checkArgCount(L, 2);
    if (!numbers(L, 1, 2)) return 0;
    Chara* c = lookup(L, 1);
    if (!c) return 0;
    CHAR_walk(c, LUA_toIntClamped(L, 2), 1);
    return pushNone();
}

// (charIndex, icon) -> 1, -1 wrong types, -2 invalid character; -1 as index: every online player
int LUA_nlgSetHeadIcon(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!numbers(L, 1, 2)) return LUA_pushCode(L, -1);
    const int icon = LUA_toIntClamped(L, 2);
    if (LUA_toIntClamped(L, 1) == -1) {
        for (int i = 0; i < CHAR_playerNum; ++i) {
            Chara* p = &CHAR_charaArray[i];
            if (p->data[CHAR_USE] && p->data[CHAR_ACTIVE] == 1) setHeadIcon(p, icon);
        }
        return LUA_pushDone(L, 1);
    }
    Chara* c = lookup(L, 1);
    if (!c) return LUA_pushCode(L, -2);
    setHeadIcon(c, icon);
    return LUA_pushDone(L, 1);
}

// (charIndex, palette [, value]) -> 1, -1 wrong types, -2 invalid character, -3 no connection,
// -4 connection not in use
int LUA_nlgSetPal(lua_State* L) {
    const int n = LUA_checkArgRange(L, 2, 3);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!numbers(L, 1, n)) return LUA_pushCode(L, -1);
    Chara* c = lookup(L, 1);
    if (!c) return LUA_pushCode(L, -2);
    const int fd = clientOf(c);
    if (fd < 0) return LUA_pushCode(L, fd);
    // bJg <palette:i> <value:i>
    kwelproto_beginMessage("bJg");
    kwelproto_addInt(LUA_toIntClamped(L, 2));
    kwelproto_addInt(n == 3 ? LUA_toIntClamped(L, 3) : kPaletteDefault);
    kwelproto_finishMessage(fd);
    return LUA_pushDone(L, 1);
}

// (charIndex, effect, value) -> 1, -1 wrong types, -2 invalid character, -3 no connection,
// -4 connection not in use
int LUA_nlgEffect(lua_State* L) {
    LUA_checkArgCount(L, 3);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!numbers(L, 1, 3)) return LUA_pushCode(L, -1);
    Chara* c = lookup(L, 1);
    if (!c) return LUA_pushCode(L, -2);
    const int fd = clientOf(c);
    if (fd < 0) return LUA_pushCode(L, fd);
    kwelproto_zzd_send(fd, LUA_toIntClamped(L, 2), LUA_toIntClamped(L, 3), "");  // zzd <effect> <value> <"">
    return LUA_pushDone(L, 1);
}

// (charIndex, value1, value2, value3) -> 0; the sound goes to the character's client when it has one
int LUA_nlgPlaySe(lua_State* L) {
    LUA_checkArgCount(L, 4);
    if (!LUA_isNumberArg(L, 1)) return LUA_argError(L, 1, LUA_MSG_BADARG1);
    Chara* c = lookup(L, 1);
    if (!c) return luaL_argerror(L, 1, kInvalidCharIndex);
    const int fd = c->data[CHAR_FD];
    if (isPlayer(c) && fd >= 0 && CONNECT_checkFd(fd))
        kwelproto_murD_send(fd, LUA_toIntClamped(L, 2), LUA_toIntClamped(L, 3), LUA_toIntClamped(L, 4));
    return LUA_pushDone(L, 0);
}

// (npcIndex) -> the argument text of the NPC's creation entry
int LUA_nlgGetArgNpc(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!LUA_isNumberArg(L, 1)) return LUA_argError(L, 1, LUA_MSG_BADARG1);
    Chara* c = lookup(L, 1);
    if (!c || c->data[CHAR_WHICHTYPE] <= CHAR_TYPEPET) return luaL_argerror(L, 1, kInvalidCharIndex);
    // Slot 525 alone may name a rule that has been freed and given to another NPC since.
    const std::string arg = LUA_npcArgumentText(c);
    lua_pushlstring(L, arg.data(), arg.size());
    LastScriptError[0] = '\0';
    return 1;
}

// ---- engine services ----------------------------------------------------------------------------

// () -> the game-day phase 0-3
int LUA_nlgGetGameTime(lua_State* L) {
    LUA_checkArgCount(L, 0);
    return LUA_pushDone(L, BATTLE_AI_getDayPhase());
}

// (a, b) -> a random integer between the two, both included; -1 wrong types
int LUA_nlgRand(lua_State* L) {
    LUA_checkArgCount(L, 2);
    if (!numbers(L, 1, 2)) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, UTIL_random(LUA_toIntClamped(L, 1), LUA_toIntClamped(L, 2)));
}

// ([milliseconds]) -> nothing: the main loop's sleep from its next pass on; -1 no sleep at all
int LUA_nlgLowCpuUsage(lua_State* L) {
    int sleep = -1;
    if (lua_gettop(L) == 1) sleep = std::max(LUA_toIntClamped(L, 1), -1);
    GAMERULES_setSleepMs(sleep);
    return pushNone();
}

// (switch) or (petId, on) -> nothing
int LUA_nlgSetPetRandomShot(lua_State* L) {
    const int n = lua_gettop(L);
    if (n == 1) {
        BATTLE_setPetRandomShotSwitch(switchValue(L, 1, LUA_MSG_BADARG1));
        return pushNone();
    }
    if (n != 2) return LUA_scriptError(L, LUA_MSG_BADARG);
    const int petId = LUA_isNumberArg(L, 1) ? LUA_toIntClamped(L, 1) : -1;
    if (petId < 0) return LUA_scriptError(L, LUA_MSG_BADARG);
    BATTLE_setPetRandomShotPet(petId, switchOn(L, 2, LUA_MSG_BADARG2));
    return pushNone();
}

// () -> does not return: the server ends through its crash path, report and dump included
int LUA_nlgRaiseCrash(lua_State*) {
    std::raise(SIGSEGV);
    return 0;
}
