// The Char functions of parties, suits, title slots, dummy players, routes and wandering, crystal
// currency, the skill action, the house floor, the explicit save, the return to the login gate and
// the account ban.

#include "lua/lua_char_ops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_login_reset.h"
#include "char/char_loop.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/title_names.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_services.h"
#include "lua/npc_lua.h"
#include "map/house.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kUnit = "ext/chara";
constexpr int kSuitPlaces = 16;
constexpr int kRouteLetters = 63;
constexpr int kMostWanderSteps = 10;
constexpr int kBnyParty = 1;  // bNY kind: the answer to a join
constexpr int kNoChar = -1;   // the index that names no character

// ---- argument checks -----------------------------------------------------------------------------

// Argument `arg` as a 32-bit number, or the script error `msgId`.
int32_t numberOrScriptError(lua_State* L, int arg, int msgId) {
    int32_t v = 0;
    if (!LUA_checkInt32Arg(L, arg, &v)) LUA_scriptError(L, msgId);
    return v;
}

// Argument `arg` as a 32-bit number, or the argument error of its position.
int32_t numberOrBadArg(lua_State* L, int arg) {
    int32_t v = 0;
    if (!LUA_checkInt32Arg(L, arg, &v)) LUA_badArg(L, arg);
    return v;
}

// Argument `arg` as a 32-bit number, or the argument error with a text of its own.
int32_t numberOrArgError(lua_State* L, int arg, const char* text) {
    int32_t v = 0;
    if (!LUA_checkInt32Arg(L, arg, &v)) luaL_argerror(L, arg, text);
    return v;
}

// Exactly `n` arguments, or the script error 3800.
void countOrScriptError(lua_State* L, int n) {
    if (lua_gettop(L) != n) LUA_scriptError(L, LUA_MSG_BADARG);
}

// The character of an index: in use, else null (an index outside the table but -1 is warned about).
Chara* usable(int index, int line) {
    return LUA_charAt(index, kUnit, line);
}

bool isPlayer(const Chara* c) {
    return c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && c->data[CHAR_INDEX] >= 0 &&
           c->data[CHAR_INDEX] < CHAR_playerNum;
}

// The player of a usable character, or null. Refusing a usable character of another kind is still an
// answer about a character, so the last-error text is emptied then as well.
Chara* playerOrRefusal(Chara* c) {
    if (isPlayer(c)) return c;
    if (c) LastScriptError[0] = '\0';
    return nullptr;
}

// The one-argument form of the later rows: the count error 2300, the argument error 3801; the player
// of the index or null.
Chara* playerOfOnlyArg(lua_State* L, int line) {
    LUA_checkArgCount(L, 1);
    const int index = numberOrBadArg(L, 1);
    return playerOrRefusal(usable(index, line));
}

// The one-argument form of the earlier rows: the script errors 3800 and 3801; the usable character.
Chara* charOfOnlyArg(lua_State* L, int line) {
    countOrScriptError(L, 1);
    return usable(numberOrScriptError(L, 1, LUA_MSG_BADARG1), line);
}

// A boolean argument as 0 or 1, a number as its value; false when it is neither (nil is 0 when
// `nilIsZero`).
bool flagArg(lua_State* L, int arg, bool nilIsZero, int32_t* out) {
    if (lua_type(L, arg) == LUA_TBOOLEAN) {
        *out = lua_toboolean(L, arg) ? 1 : 0;
        return true;
    }
    if (nilIsZero && lua_isnoneornil(L, arg)) {
        *out = 0;
        return true;
    }
    return LUA_checkInt32Arg(L, arg, out);
}

// The two arguments of the title-slot functions: the usable player (null otherwise) and the slot.
struct TitleSlot {
    Chara* player;
    int32_t slot;
};
TitleSlot titleSlotArgs(lua_State* L, int line) {
    LUA_checkArgCount(L, 2);
    const int index = numberOrScriptError(L, 1, LUA_MSG_BADARG1);
    const int32_t slot = numberOrBadArg(L, 2);
    Chara* c = usable(index, line);
    // Only players have title slots; other kinds answer as no character.
    return {isPlayer(c) ? c : nullptr, slot};
}

// The character argument of SetAutoWalk and AddCrystal: a number naming a character in use.
Chara* indexedCharOrArgError(lua_State* L, int line) {
    const int index = numberOrArgError(L, 1, "charaIndex error");
    if (!CHAR_CHECKINDEX(kUnit, line, index)) luaL_argerror(L, 1, "charaIndex is incorrect.");
    return CHAR_getCharPointer(index);
}

void sendJoinAnswer(Chara* c, int joined) {
    const int fd = CONNECT_getFdFromChar(c);
    if (fd >= 0) kwelproto_bNY_send(fd, kBnyParty, joined);
}

}  // namespace

// (index) -> 0 after the parameters were recomputed, -1 no usable character
int LUA_charUpCharStatus(lua_State* L) {
    Chara* c = usable(LUA_int32ArgOr(L, 1, kNoChar), __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    CHAR_updateParameters(c);
    return LUA_pushCode(L, 0);
}

// (joiner, target [, force]) -> 0 joined, -1 joiner refused, -2 target refused, -3 the join failed
int LUA_charJoinParty(lua_State* L) {
    const int top = LUA_checkArgRange(L, 2, 3);
    const int joinerIndex = numberOrBadArg(L, 1);
    const int targetIndex = numberOrBadArg(L, 2);
    int32_t force = 0;
    if (top == 3 && !flagArg(L, 3, true, &force)) LUA_badArg(L, 3);
    Chara* joiner = usable(joinerIndex, __LINE__);
    if (!joiner) return LUA_pushCode(L, -1);
    Chara* target = usable(targetIndex, __LINE__);
    if (!target) return LUA_pushCode(L, -2);
    if (!isPlayer(joiner) || (!force && joiner->data[CHAR_BATTLEMODE] != 0)) return LUA_pushCode(L, -1);
    if (!isPlayer(target) || (!force && (target->data[CHAR_BATTLEMODE] != 0 ||
                                         !CHAR_getFlg(kUnit, __LINE__, target, CHAR_FLG_PARTY))))
        return LUA_pushCode(L, -2);
    const int joined = CHAR_JoinParty(joiner, target) == 1 ? 1 : 0;
    sendJoinAnswer(joiner, joined);
    sendJoinAnswer(target, joined);
    return LUA_pushCode(L, joined ? 0 : -3);
}

// (index) -> what leaving the party answered; 0 no usable character
int LUA_charLeaveParty(lua_State* L) {
    Chara* c = charOfOnlyArg(L, __LINE__);
    return LUA_pushCode(L, c ? CHAR_LeaveParty(c) : 0);
}

// (index) -> 0 marked as a script-driven player; -1 not a player, or a logged-in client holds it (then
// it stays unmarked, so the client's player is still saved)
int LUA_charSetDummy(lua_State* L) {
    countOrScriptError(L, 1);
    const int index = numberOrScriptError(L, 1, LUA_MSG_BADARG1);
    if (!CHAR_CHECKINDEX(kUnit, __LINE__, index)) return LUA_pushCode(L, -1);
    Chara* c = CHAR_getCharPointer(index);
    CharaPlayerExt* ext = isPlayer(c) ? CHAR_getPlayerExt(c) : nullptr;
    if (!ext) return LUA_pushDone(L, -1);
    const int fd = c->data[CHAR_FD];
    if (CONNECT_checkFd(fd) && CONNECT_isAccountLoggedIn(fd)) return LUA_pushDone(L, -1);
    ext->dummy = 1;
    return LUA_pushDone(L, 0);
}

// (index) -> the dummy mark of a player, false for other kinds; 0 no usable character
int LUA_charIsDummy(lua_State* L) {
    Chara* c = charOfOnlyArg(L, __LINE__);
    if (!c) return LUA_pushCode(L, 0);
    lua_pushboolean(L, CHAR_isDummy(c));
    return 1;
}

// (index) -> the number of suits worn; 0 no usable character
int LUA_charGetSuitCount(lua_State* L) {
    Chara* c = charOfOnlyArg(L, __LINE__);
    return LUA_pushCode(L, c ? c->data[CHAR_PASSIVECOUNT] : 0);
}

// (index, place 0-15) -> the suit id of the place; -1 place off range; 0 no character in use
int LUA_charGetSuitId(lua_State* L) {
    countOrScriptError(L, 2);
    const int index = numberOrScriptError(L, 1, LUA_MSG_BADARG1);
    const int32_t place = numberOrScriptError(L, 2, LUA_MSG_BADARG2);
    if (!CHAR_CHECKINDEX(kUnit, __LINE__, index)) return LUA_pushCode(L, 0);
    if (place < 0 || place >= kSuitPlaces) return LUA_pushCode(L, -1);
    return LUA_pushCode(L, CHAR_getCharPointer(index)->data[CHAR_SUITSET_BASE + 1 + place]);
}

// (index) -> the address of the character's record as a light user-data value; 0 no usable character
int LUA_charGetCharPointer(lua_State* L) {
    Chara* c = charOfOnlyArg(L, __LINE__);
    if (!c) return LUA_pushCode(L, 0);
    lua_pushlightuserdata(L, c);
    return 1;
}

// (player, slot 0-47) -> the title id in the slot; -1 no usable player; -2 slot off range
int LUA_charGetTitleBySlot(lua_State* L) {
    const TitleSlot t = titleSlotArgs(L, __LINE__);
    if (!t.player) return LUA_pushCode(L, -1);
    if (t.slot < 0 || t.slot >= CHAR_TITLEMAX) return LUA_pushDone(L, -2);
    return LUA_pushDone(L, CHAR_getPlayerExt(t.player)->titles[t.slot]);
}

// (player, slot 0-47) -> the name of the slot's title, nil for an empty slot or an id without a name;
// -1 no usable player; -2 slot off range
int LUA_charGetTitleNameBySlot(lua_State* L) {
    const TitleSlot t = titleSlotArgs(L, __LINE__);
    if (!t.player) return LUA_pushCode(L, -1);
    if (t.slot < 0 || t.slot >= CHAR_TITLEMAX) return LUA_pushDone(L, -2);
    LastScriptError[0] = '\0';
    const int id = CHAR_getPlayerExt(t.player)->titles[t.slot];
    const char* name = id >= 0 ? TITLE_getTitleName(id) : nullptr;
    if (name)
        lua_pushlstring(L, name, strnlen(name, 32));
    else
        lua_pushnil(L);
    return 1;
}

// (index, technique id) -> the force points the technique costs the character; -1 no usable character
int LUA_charCalcConsumeFp(lua_State* L) {
    LUA_checkArgCount(L, 2);
    const int index = numberOrBadArg(L, 1);
    const int32_t tech = numberOrBadArg(L, 2);
    Chara* c = usable(index, __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, BATTLE_calcTechFpCost(c, tech));
}

// (player) -> 0 save started; -1 no usable character; -2 not a player; -3 a dummy, which is never saved
int LUA_charSaveToDb(lua_State* L) {
    LUA_checkArgCount(L, 1);
    Chara* c = usable(numberOrBadArg(L, 1), __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    if (!isPlayer(c)) return LUA_pushDone(L, -2);
    if (CHAR_isDummy(c)) return LUA_pushDone(L, -3);
    CHAR_charSave(c);
    return LUA_pushDone(L, 0);
}

// (player) -> the room floor of the player's house; -1 not a player
int LUA_charGetMyRoomFloor(lua_State* L) {
    Chara* c = playerOfOnlyArg(L, __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, HOUSE_getCharRoomFloor(c, c->data[CHAR_HOUSEID]));
}

// (player) -> the return to the state of a fresh login; 0 when the login gate script refuses it or no
// script state runs it; -1 not a player
int LUA_charSimpleLogout(lua_State* L) {
    Chara* c = playerOfOnlyArg(L, __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    if (!NPC_Lua_GetEventFunc(LuaEvent::LoginGateEvent)) return LUA_pushDone(L, CHAR_resetLoginState(c));
    if (!Script_Lua) {
        NPC_Lua_PrintNoScript(__LINE__);
        return LUA_pushDone(L, 0);
    }
    const int none = 0;
    const int gate = NPC_Lua_CallEvent1(Script_Lua, LuaEvent::LoginGateEvent, &none, c->data[CHAR_INDEX]);
    if (gate < 0 || !CHAR_CheckCharPointer(c)) return LUA_pushDone(L, 0);
    return LUA_pushDone(L, CHAR_resetLoginState(c));
}

// (player) -> what disabling the account answered; -1 not a player
int LUA_charBan(lua_State* L) {
    Chara* c = playerOfOnlyArg(L, __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, DB_disableAccount(c));
}

// (player, action) -> 0 stored and shown to the players around; -1 not a player
int LUA_charSetSkillAction(lua_State* L) {
    LUA_checkArgCount(L, 2);
    Chara* c = playerOrRefusal(usable(numberOrBadArg(L, 1), __LINE__));
    if (!c) return LUA_pushCode(L, -1);
    const int32_t action = numberOrBadArg(L, 2);
    c->data[CHAR_SKILLPOSE] = action;
    CHAR_sendWalkToAround(c->data[CHAR_OBJINDEX], CHAR_ACTSKILL, &action, 1);
    return LUA_pushDone(L, 0);
}

// (index [, {directions}]) -> 1 once the walk along the directions started (no table: an empty route,
// which ends a queued walk); -1 no usable character
int LUA_charMoveArray(lua_State* L) {
    const int top = LUA_checkArgRange(L, 1, 2);
    const int index = numberOrBadArg(L, 1);
    const bool hasTable = top == 2 && lua_istable(L, 2);
    if (top == 2 && !hasTable && !lua_isnil(L, 2)) LUA_scriptError(L, LUA_MSG_BADARG2);
    Chara* c = usable(index, __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    char route[kRouteLetters + 1] = {};
    if (hasTable)
        for (int i = 1; i <= kRouteLetters; ++i) {
            lua_rawgeti(L, 2, i);
            int32_t dir = 0;
            // A skipped entry leaves its letter zero, so the route ends before it.
            if (LUA_checkInt32Arg(L, -1, &dir)) route[i - 1] = static_cast<char>('a' + (dir & 7));
            lua_pop(L, 1);
        }
    CHAR_startRouteWalk(c, c->data[CHAR_X], c->data[CHAR_Y], route, 1);
    return LUA_pushDone(L, 1);
}

// (index, movable, distance, interval, x min, x max, y min, y max) -> 1 once the wander block is set
int LUA_charSetAutoWalk(lua_State* L) {
    Chara* c = indexedCharOrArgError(L, __LINE__);
    int32_t movable = 0;
    if (!flagArg(L, 2, false, &movable)) luaL_argerror(L, 2, "iMovable error");
    const int32_t distance = numberOrArgError(L, 3, "distance error");
    int32_t rest[5];
    for (int i = 0; i < 5; ++i) rest[i] = numberOrArgError(L, 4 + i, "interval error");
    // A player's record has no wander block (its slots there hold the player's own values), and the
    // character loop never wanders players.
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) return LUA_pushDone(L, 1);
    CharWanderBlock w = CHAR_getWander(c);
    w.on = static_cast<uint8_t>(movable);
    w.mostSteps = std::min<uint8_t>(static_cast<uint8_t>(distance), kMostWanderSteps);
    w.interval = static_cast<uint16_t>(rest[0]);
    w.xMin = static_cast<int16_t>(static_cast<uint16_t>(rest[1]));
    w.xMax = static_cast<int16_t>(static_cast<uint16_t>(rest[2]));
    w.yMin = static_cast<int16_t>(static_cast<uint16_t>(rest[3]));
    w.yMax = static_cast<int16_t>(static_cast<uint16_t>(rest[4]));
    CHAR_setWander(c, w);
    return LUA_pushDone(L, 1);
}

// (index, amount) -> 1 once the amount was added to the crystal currency and sent
int LUA_charAddCrystal(lua_State* L) {
    Chara* c = indexedCharOrArgError(L, __LINE__);
    const int32_t amount = numberOrArgError(L, 2, "crystal error");
    // Only players hold the currency; the same slot of other kinds means something else.
    if (c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return LUA_pushDone(L, 1);
    const int64_t sum = static_cast<int64_t>(c->data[CHAR_CRYSTAL]) + amount;
    c->data[CHAR_CRYSTAL] = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    // The currency is shown in the gold field of the status text.
    CHAR_sendStatus(c, CHAR_STATUS_GOLD);
    return LUA_pushDone(L, 1);
}
