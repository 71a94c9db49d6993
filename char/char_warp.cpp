// Warping: the delete notice at the old place, the move of the world object, the new surroundings
// for the warped player and the warped character for the players around, with "WarpEvent" able to
// redirect the target and "AfterWarpEvent" told the result.

#include "char/char_warp.h"

#include <cstring>

#include "char/char_base.h"
#include "char/char_effect.h"
#include "char/char_encount.h"
#include "char/char_follow.h"
#include "char/char_pool.h"
#include "char/char_send.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kUnit = "char/char_warp";
constexpr int kMsgNoScript = 1523;
// The character's index, the four old values (map set, floor, x, y) and the four target values: 1
// + 4 + 4.
constexpr int kWarpEventArgs = 9;

bool isPlayer(const Chara* c) {
    return c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// Calls a warp event with the nine integers; with `target` set, a table of exactly four integers that are
// all 0 or above and name a valid cell replaces the target.
void warpEvent(const char* event, Chara* c, const int old[4], int target[4], bool redirect) {
    // Each early return leaves the target as it was, so a missing script or handler, or an error
    // inside it, does not stop the warp.
    lua_State* L = Script_Lua;
    if (!L) {
        CONSOLE_printf("%s", TRANSLATE_getText(kMsgNoScript));
        return;
    }
    if (c->data[CHAR_INDEX] < 0) return;
    const char* function = NPC_Lua_GetEventFunc(event);
    if (!function) return;
    // The stack height to go back to; restoring it on the later exits drops the function, its
    // result or an error text in one go.
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, kWarpEventArgs + 2)) return;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushinteger(L, c->data[CHAR_INDEX]);
    for (int i = 0; i < 4; ++i) lua_pushinteger(L, old[i]);
    for (int i = 0; i < 4; ++i) lua_pushinteger(L, target[i]);
    if (LUA_pcallLimited(L, kWarpEventArgs, 1) != 0) {
        const char* text = lua_tostring(L, -1);
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", event, text ? text : "");
        lua_settop(L, top);
        return;
    }
    if (redirect && lua_istable(L, -1) && lua_objlen(L, -1) == 4) {
        int v[4];
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            lua_rawgeti(L, -1, i + 1);
            int32_t n = 0;
            // The type test comes first so that a string such as "10" is refused instead of being
            // converted. The first bad element ends the loop, and the elements after it are not
            // read.
            ok = lua_type(L, -1) == LUA_TNUMBER && LUA_toInt32(L, -1, &n) && n >= 0;
            v[i] = n;
            lua_pop(L, 1);
        }
        // The target is written only once all four values have passed, so it is never half old and
        // half redirected.
        if (ok && MAP_IsValidCoordinate(v[0], v[1], v[2], v[3]))
            for (int i = 0; i < 4; ++i) target[i] = v[i];
    }
    lua_settop(L, top);
}

}  // namespace

// All checks come before the first change, so a return of 0 leaves the character where it was.
// After that the order matters: the script may change the target, the old surroundings are told,
// the position is stored in both the character and its world object, and only then are the new
// surroundings sent.
int CHAR_warp(const char* file, int line, Chara* c, int mapSet, int floor, int x, int y) {
    if (!c || !CHAR_CheckCharPointer(c)) return 0;
    const int obj = c->data[CHAR_OBJINDEX];
    if (obj < 0 || obj >= ObjectTableNum) {
        CONSOLE_printf("%s:%d invalid objindex %d, name: %s, %s:%d", kUnit, __LINE__, obj,
                       CHAR_getChar(c, CHAR_NAME), file ? file : "", line);
        return 0;
    }
    if (!MAP_IsValidCoordinate(mapSet, floor, x, y)) {
        CONSOLE_printf("%s:%d error: invalid Coordinate mapid[%d] fl[%d] x[%d] y[%d] %s:%d from %s:%d\n",
                       kUnit, __LINE__, mapSet, floor, x, y, kUnit, __LINE__, file ? file : "", line);
        if (const FloorRecord* f =
                mapSet >= 0 && mapSet < MAPSET_NUM ? MAP_getFloor(__LINE__, mapSet, floor) : nullptr)
            CONSOLE_printf("%s:%d index = %d, xsize = %d, y size = %d\n", kUnit, __LINE__,
                           MAP_getFloorIndex(__LINE__, mapSet, floor), f->xsize, f->ysize);
        return 0;
    }
    // Copied now because the fields are overwritten below, while the floor comparison and
    // "AfterWarpEvent" still need the old place.
    const int old[4] = {c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]};
    int target[4] = {mapSet, floor, x, y};
    // From here on only `target` counts; the parameters may no longer name the destination.
    warpEvent("WarpEvent", c, old, target, true);

    ObjectRecord& o = ObjectTable[obj];
    CHAR_sendObjectDeleteToAround(o.mapid, o.floor, o.x, o.y, obj);
    c->data[CHAR_MAPID] = target[0];
    c->data[CHAR_FLOOR] = target[1];
    c->data[CHAR_X] = target[2];
    c->data[CHAR_Y] = target[3];
    // The object record still holds the old cell and supplies the source of the move, so it is
    // updated only afterwards.
    if (!MAP_objmove(obj, o.mapid, o.floor, o.x, o.y, target[0], target[1], target[2], target[3]))
        CONSOLE_printf("%s:%d ERROR MAP_OBJMOVE objindex=%d\n", kUnit, __LINE__, obj);
    o.mapid = target[0];
    o.floor = target[1];
    o.x = target[2];
    o.y = target[3];

    const bool player = isPlayer(c);
    const int fd = CHAR_viewFd(c);
    // A bank window stays with the floor it was opened on.
    if (player && (old[0] != target[0] || old[1] != target[1])) CHAR_closeBankWindow(c);
    if (player) {
        const int low = CHAR_getEncountProbMin(c, target[0], target[1], target[2], target[3]);
        const int high = CHAR_getEncountProbMax(c, target[0], target[1], target[2], target[3]);
        // -1 keeps the stored bound. With low 5 and high -1, 5 is stored, the old high stays, and
        // both are sent.
        if (low != -1) c->data[CHAR_ENCOUNTLOW] = low;
        if (high != -1) c->data[CHAR_ENCOUNTHIGH] = high;
        if ((low != -1 || high != -1) && fd >= 0)
            kwelproto_OaHi_send(fd, c->data[CHAR_ENCOUNTLOW], c->data[CHAR_ENCOUNTHIGH]);
        if (c->data[CHAR_WALKINGPET] != -1) {
            c->data[CHAR_WALKINGPETDIR] = -1;
            c->data[CHAR_WALKINGPETPREVDIR] = c->data[CHAR_DIR];
        }
        kwelproto_NI_flushChar(c);
        ++c->data[CHAR_WALKSEQNO];
        CHAR_sendMapInfo(c);
        if (c->data[CHAR_BATTLEMODE] == 0) CHAR_sendAroundAll(c);
    }
    // A pet in mail mode is shown with its mail effect in place of the usual object notice and
    // warp action.
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET && c->data[CHAR_PET_MAILMODE] != 0) {
        MAP_sendArroundChar(c->data[CHAR_BASEIMAGENUMBER], obj, target[0], target[1], target[2], target[3], 0,
                            1, c->data[CHAR_PET_MAILEFFECT]);
    } else {
        CHAR_sendObjectToAround(obj);
        CHAR_sendCharaToAround(obj, CHAR_ACTWARP, 0);
    }
    if (player) {
        if (c->data[CHAR_PARTYMODE] == CHAR_PARTY_LEADER) {
            const int one[1] = {1};
            CHAR_sendWalkToAround(obj, CHAR_ACTLEADER, one, 1);
        }
        if (fd >= 0) MAP_sendArroundMapChecksum(fd, target[0], target[1], target[2], target[3]);
        // Steps still queued were meant for the old place and would otherwise be walked from the
        // new cell.
        CHAR_getWalkQueue(c)[0] = '\0';
        if (c->data[CHAR_PARTYMODE] != CHAR_PARTY_CLIENT)
            c->data[CHAR_WORKFLG] |= (1 << CHAR_WORKFLG_POSITIONLOCK);
        CHAR_sendFloorEffects(c);
        if (c->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE) {
            // When a party changes floor one member at a time, the early arrivals still find
            // others on the old floor and send nothing. With three members moving from floor 100
            // to 200, only the third warp sends the party info.
            bool together = true;
            for (int p = 0; p < CHAR_PARTYMAX; ++p) {
                Chara* m = CHAR_partyMember(c, p);
                if (m && (m->data[CHAR_MAPID] != target[0] || m->data[CHAR_FLOOR] != target[1]))
                    together = false;
            }
            if (together) CHAR_sendPartyInfo(c);
        }
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(c)) {
            // These values last only until the player's next warp, even one within the same floor.
            for (int32_t& v : ext->localFlags) v = 0;
            for (int i = 0; i < 8; ++i) ext->localCounters[i] = 0;
        }
        CHAR_warpFollower(c);
    }
    // Reports the final target, after any redirection; what the handler returns is ignored.
    warpEvent("AfterWarpEvent", c, old, target, false);
    return 1;
}

// Members are warped one by one in party slot order, and empty slots are skipped. A character
// without a party, or one that is no player, goes through the same loop alone.
int CHAR_warpWithParty(Chara* c, int mapSet, int floor, int x, int y) {
    if (!c || !CHAR_CheckCharPointer(c)) return 0;
    Chara* members[CHAR_PARTYMAX] = {};
    if (c->data[CHAR_PARTYMODE] == CHAR_PARTY_NONE || !isPlayer(c)) {
        members[0] = c;
    } else {
        for (int p = 0; p < CHAR_PARTYMAX; ++p) members[p] = CHAR_partyMember(c, p);
    }
    int tm = mapSet, tf = floor, tx = x, ty = y;
    bool first = true;
    for (Chara* m : members) {
        if (!m || !CHAR_CheckCharPointer(m)) continue;
        if (!CHAR_warp(kUnit, __LINE__, m, tm, tf, tx, ty)) {
            // The failed call changed nothing, so these fields still name the member's own cell.
            // Members warped before it stay at the new place.
            CHAR_warp(kUnit, __LINE__, m, m->data[CHAR_MAPID], m->data[CHAR_FLOOR], m->data[CHAR_X],
                      m->data[CHAR_Y]);
            return 0;
        }
        if (first) {
            // Where the first member really landed becomes the target for the rest, so a
            // redirection by "WarpEvent" carries the party along. The event still runs for each
            // later member.
            tm = m->data[CHAR_MAPID];
            tf = m->data[CHAR_FLOOR];
            tx = m->data[CHAR_X];
            ty = m->data[CHAR_Y];
            first = false;
        }
    }
    CHAR_sendPartyInfo(c);
    return 1;
}
