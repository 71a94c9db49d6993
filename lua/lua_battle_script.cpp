// The Battle module functions through which scripts start encounters, battles against chosen
// enemies and duels, read and set a battle's type, gain mode and winner, find the fighter of an
// entry, take a character out of its battle and name the function run when a battle is won.

#include <cstdint>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/enemy.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_battle_script.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_internal.h"
#include "lua/npc_lua.h"
#include "npc/npc_services.h"

namespace {

constexpr int kMsgNoEnemyInSight = 1337;  // "感觉到魔族的气息，但是却看不到踪影。"

constexpr int kEntriesPerSide = 10;
constexpr int kEntries = 2 * kEntriesPerSide;

// A number argument as a 32-bit integer (the shared reader of the script modules).
bool int32Arg(lua_State* L, int arg, int* out) {
    int32_t v = 0;
    if (!LUA_checkInt32Arg(L, arg, &v)) return false;
    *out = v;
    return true;
}

// A record of the battle table, used or not; null outside the table.
BattleRecord* battleAt(int b) {
    return BattleArray != nullptr && b >= 0 && b < BattleNum ? &BattleArray[b] : nullptr;
}

// Arguments 1 .. `last` all read as 32-bit numbers (NaN, infinities and values past 32 bits do not).
bool int32Args(lua_State* L, int last) {
    int v = 0;
    for (int i = 1; i <= last; ++i)
        if (!int32Arg(L, i, &v)) return false;
    return true;
}

// The battle of argument 1 of a battle getter or setter: the count, a nil index (2302), then the
// numbers of arguments 1 .. `numbers`. Null after pushing the code: -2 wrong types, -3 outside the
// table.
BattleRecord* battleArg(lua_State* L, int count, int numbers) {
    LUA_checkArgCount(L, count);
    LUA_checkNotNil(L, 1, LUA_MSG_NILBATTLE);
    if (!int32Args(L, numbers)) {
        LUA_pushCode(L, -2);
        return nullptr;
    }
    int b = 0;
    int32Arg(L, 1, &b);
    BattleRecord* rec = battleAt(b);
    if (!rec) LUA_pushCode(L, -3);
    return rec;
}

// The character a script names by argument `arg`: a number naming a character in use, else null.
Chara* charaArg(lua_State* L, int arg, int line) {
    int index = 0;
    if (!int32Arg(L, arg, &index)) return nullptr;
    return LUA_charAt(index, __FILE__, line);
}

// The integers of the array at `arg`, elements 1 .. min(length, 10), handed to `put` with their
// position; elements that are no number are left out.
template <typename Put>
void readArray(lua_State* L, int arg, Put put) {
    if (lua_type(L, arg) != LUA_TTABLE) return;
    const lua_Integer n = static_cast<lua_Integer>(lua_objlen(L, arg));
    for (lua_Integer i = 1; i <= n && i <= LUA_VSENEMY_NUM; ++i) {
        lua_rawgeti(L, arg, i);
        int v = 0;
        if (int32Arg(L, -1, &v)) put(static_cast<int>(i - 1), v);
        lua_pop(L, 1);
    }
}

}  // namespace

// (battle, entry) -> the index of the fighter in entry 0-19
int LUA_battleGetPlayer(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILBATTLE);
    int b = 0, entry = 0;
    if (!int32Arg(L, 1, &b) || !int32Arg(L, 2, &entry)) return LUA_pushCode(L, -2);
    BattleRecord* rec = battleAt(b);
    if (!rec || !rec->use) return LUA_pushCode(L, -3);
    if (entry < 0 || entry >= kEntries) return LUA_pushCode(L, -4);
    Chara* c = BATTLE_getEntryChara(&rec->side[entry / kEntriesPerSide].entry[entry % kEntriesPerSide]);
    if (!c || !CHAR_CheckCharPointer(c)) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, c->data[CHAR_INDEX]);
}

// (battle) -> the type
int LUA_battleGetType(lua_State* L) {
    BattleRecord* rec = battleArg(L, 1, 1);
    return rec ? LUA_pushDone(L, rec->type) : 1;
}

// (battle) -> the gain mode
int LUA_battleGetGainMode(lua_State* L) {
    BattleRecord* rec = battleArg(L, 1, 1);
    return rec ? LUA_pushDone(L, rec->gainMode) : 1;
}

// (battle) -> the win side, -1 while undecided
int LUA_battleGetWinSide(lua_State* L) {
    BattleRecord* rec = battleArg(L, 1, 1);
    return rec ? LUA_pushDone(L, rec->winSide) : 1;
}

namespace {
// The value argument of a setter (already found a number), stored unchecked.
int32_t valueArg(lua_State* L) {
    int v = 0;
    int32Arg(L, 2, &v);
    return v;
}
}  // namespace

// (battle, type) -> 1
int LUA_battleSetType(lua_State* L) {
    BattleRecord* rec = battleArg(L, 2, 2);
    if (!rec) return 1;
    rec->type = valueArg(L);
    return LUA_pushDone(L, 1);
}

// (battle, mode) -> 1
int LUA_battleSetGainMode(lua_State* L) {
    BattleRecord* rec = battleArg(L, 2, 2);
    if (!rec) return 1;
    rec->gainMode = valueArg(L);
    return LUA_pushDone(L, 1);
}

// (index) -> 0 once the character left its battle
int LUA_battleExitBattle(lua_State* L) {
    LUA_checkArgCount(L, 1);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!int32Args(L, 1)) return LUA_pushCode(L, -2);
    Chara* c = charaArg(L, 1, __LINE__);
    if (!c) return LUA_pushCode(L, -3);
    const int code = BATTLE_scriptExit(c);
    return code == 0 ? LUA_pushDone(L, 0) : LUA_pushCode(L, code);
}

// (file, function, battle) -> 1 name stored, -1 name cleared; the one win event of the battle
int LUA_battleSetWinEvent(lua_State* L) {
    LUA_checkArgCount(L, 3);
    LUA_checkNotNil(L, 3, LUA_MSG_NILBATTLE);
    int b = 0;
    if (!int32Arg(L, 3, &b)) return LUA_pushCode(L, -1);
    if (!battleAt(b)) return LUA_pushCode(L, -2);
    NPC_Lua_LoadEventScript(L);
    const lua_Integer value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    // The script file just run may have changed the table; the record is looked up again.
    BattleRecord* rec = battleAt(b);
    if (!rec) return LUA_pushCode(L, -2);
    if (value > 0) {
        STRCPYSAFE(rec->winEvent, sizeof rec->winEvent, lua_tostring(L, 2));
        rec->winEventSet = 1;
    } else {
        rec->winEvent[0] = '\0';
        rec->winEventSet = 0;
    }
    return value > 0 ? LUA_pushDone(L, value) : LUA_pushCode(L, value);
}

namespace {
// A random encounter of the character on its own place: 1 when the battle started, else -1.
int encounterOnThePlace(Chara* c) {
    if (CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_NOENCOUNT)) return -1;
    if (c->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT) {
        CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgNoEnemyInSight));
        return -1;
    }
    CHAR_setPosition(c, c->data[CHAR_X], c->data[CHAR_Y]);
    CHAR_getWalkQueue(c)[0] = '\0';
    if (BATTLE_CreateVsEnemy(c, 0, c) == 0) return 1;
    CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgNoEnemyInSight));
    return -1;
}
}  // namespace

// (npc, index[, enemy list]) -> the result of the encounter
int LUA_battleEncount(lua_State* L) {
    const int n = LUA_checkArgRange(L, 2, 3);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    LUA_checkNotNil(L, 2, LUA_MSG_NILCHAR);
    if (!int32Args(L, 2)) return LUA_pushCode(L, -1);
    Chara* npc = charaArg(L, 1, __LINE__);
    Chara* c = charaArg(L, 2, __LINE__);
    if (!npc || !c) return LUA_pushCode(L, -1);
    if (npc == c) {
        const int started = encounterOnThePlace(c);
        return started == 1 ? LUA_pushDone(L, started) : LUA_pushCode(L, started);
    }
    const char* list = n == 3 && lua_isstring(L, 3) ? lua_tostring(L, 3) : nullptr;
    if (!list || !*list) return LUA_pushCode(L, -2);
    return LUA_pushCode(L, NPC_EventEncount(npc, c, list));
}

// (index, npc[, init function[, enemy ids[, levels[, level ranges[, ignored]]]]]) -> the battle index
int LUA_battlePVE(lua_State* L) {
    const int n = LUA_checkArgRange(L, 2, 7);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    LUA_checkNotNil(L, 2, LUA_MSG_NILCHAR);
    Chara* c = charaArg(L, 1, __LINE__);
    Chara* npc = charaArg(L, 2, __LINE__);
    if (!c || !npc) return LUA_pushCode(L, -1);
    LuaVsEnemy enemies[LUA_VSENEMY_NUM];
    for (LuaVsEnemy& e : enemies) e = {-1, -1, -1};
    const char* init = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr;
    if (n >= 5) readArray(L, 5, [&](int i, int v) { enemies[i].level = v; });
    if (n >= 6) readArray(L, 6, [&](int i, int v) { enemies[i].levelRange = v; });
    if (n >= 4) readArray(L, 4, [&](int i, int v) { enemies[i].enemyIndex = ENEMY_getEnemyIndexById(v); });
    const int result = NPC_Lua_CreateVsEnemy(L, c, npc, init, enemies);
    return result >= 0 ? LUA_pushDone(L, result) : LUA_pushCode(L, result);
}

// (index1, index2) -> the index of the duel's battle
int LUA_battlePVP(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    LUA_checkNotNil(L, 2, LUA_MSG_NILCHAR);
    if (!int32Args(L, 2)) return LUA_pushCode(L, -1);
    Chara* a = charaArg(L, 1, __LINE__);
    Chara* b = charaArg(L, 2, __LINE__);
    if (!a || !b || a->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || b->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER)
        return LUA_pushCode(L, -2);
    const int result = BATTLE_scriptDuel(a, b);
    return result >= 0 ? LUA_pushDone(L, result) : LUA_pushCode(L, result);
}
