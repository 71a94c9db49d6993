// Battles that scripts start and end: a player and its party against enemies the script lists, a
// duel of two players, and a character taken out of its battle by a script.

#include <climits>
#include <cstdint>

#include <lua.hpp>

#include "battle/battle_create_parts.h"
#include "battle/battle_end.h"
#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_knockout.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/random.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "map/map_battlefield.h"
#include "map/map_floor.h"

namespace {

using namespace battle_create;
using battle_fighter::validChara;

// The script file the console lines of the enemy battle name.
constexpr const char* kScriptFile = "lua/npc_lua_ex.c";

// Codes of the script creators.
constexpr int kBadPlayer = -6;
constexpr int kAlreadyFighting = -9;
constexpr int kNoBattle = -1;
constexpr int kNoDuel = -3;
constexpr int kBadBattleIndex = -4;

// The enemy order a script battle starts from: places 0-9, ten random pairs swapped.
void shuffledPlaces(int order[kPlaces]) {
    for (int i = 0; i < kPlaces; ++i) order[i] = i;
    BATTLE_swapEnemyPositions(order);
}

// A listed enemy that acts twice a turn turns the battle into a boss battle.
int enemyBattleKind(const LuaVsEnemy (&enemies)[LUA_VSENEMY_NUM]) {
    for (const LuaVsEnemy& e : enemies) {
        const EnemyRecord* rec = e.enemyIndex >= 0 ? ENEMY_getEnemy(e.enemyIndex) : nullptr;
        if (rec && rec->data[ENEMY_BOSSFLG] != 0) return kKindBoss;
    }
    return kKindEncounter;
}

// The script's function that prepares the battle, called with the battle index; what goes wrong is
// printed and otherwise ignored.
void runInitFunction(lua_State* L, const char* name, int battle) {
    if (!L) {
        CONSOLE_yellow("%s:%d Script_Lua is NULL\n", kScriptFile, __LINE__);
        return;
    }
    const int top = lua_gettop(L);
    lua_getglobal(L, name);
    if (!lua_isfunction(L, -1)) {
        CONSOLE_yellow("%s:%d BATTLE_CreateVsEnemy err: Unable to get the initialization function: %s\n",
                       kScriptFile, __LINE__, name);
        lua_settop(L, top);
        return;
    }
    lua_pushinteger(L, battle);
    const int rc = lua_pcall(L, 1, 0, 0);
    if (rc != 0) {
        const char* text = lua_tostring(L, -1);
        CONSOLE_yellow("%s:%d NPC_Lua_CreateVsEnemy Lua Err :%d(%s)\n", kScriptFile, __LINE__, rc,
                       text ? text : "");
    }
    lua_settop(L, top);
}

// Enters the listed enemies on side 1 in the shuffled places; the count entered, 0 with `code` set
// when an entry failed. Each entered enemy gets the rules of an enemy battle (duel-point gain mode,
// special pictures, non-living enemies).
int enterEnemies(int u, Chara* player, const LuaVsEnemy (&enemies)[LUA_VSENEMY_NUM], int* kind,
                 int* clientBackground, int* code) {
    BattleRecord& b = BattleArray[u];
    int order[kPlaces];
    shuffledPlaces(order);
    int entered = 0;
    for (int i = 0; i < LUA_VSENEMY_NUM; ++i) {
        const LuaVsEnemy& e = enemies[i];
        if (e.enemyIndex < 0) continue;
        Chara* enemy = ENEMY_createEnemy(u, e.enemyIndex, e.level, e.levelRange);
        if (!enemy) continue;
        // An enemy that does not get into the battle belongs to nobody and goes back at once.
        if (!validChara(enemy)) {
            *code = kNoBattle;
            break;
        }
        const int r = BATTLE_NewEntry(enemy, u, 1, order[i]);
        if (r != 0) {
            CHAR_freeChara(enemy);
            *code = r;
            break;
        }
        applyEnemyRules(b, enemy, player, kind, clientBackground);
        ++entered;
    }
    return entered;
}

int32_t saturatedSum(int32_t a, int32_t b) {
    const int64_t s = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
}

}  // namespace

int NPC_Lua_CreateVsEnemy(lua_State* L, Chara* player, Chara* npc, const char* initFunction,
                          const LuaVsEnemy (&enemies)[LUA_VSENEMY_NUM]) {
    if (!validChara(player)) return kBadPlayer;
    const int u = claimEnemyBattle(player);
    if (u == kClaimFighting) return kAlreadyFighting;
    if (u < 0) return kNoBattle;
    BattleRecord& b = BattleArray[u];
    // No encounter area: no next wave, and no level of the last battle of this record.
    b.nextEncounter = -1;
    b.enemyLevel = 0;
    b.levelRange = 0;
    b.creator = player;
    b.opponent = npc;
    // The NPC is what a script's win event of this battle is called with.
    b.winArg = npc;
    BATTLE_recordStarter(u, npc);
    b.tableValue = -1;

    markGuildMonsterFloor(b, player);

    int code = BATTLE_PartyNewEntry(player, u, 0);
    int kind = enemyBattleKind(enemies);
    const int background = MAP_getBattleMap(kind, player);
    b.background = background;
    int clientBackground = background;
    int entered = 0;
    if (code == 0) entered = enterEnemies(u, player, enemies, &kind, &clientBackground, &code);

    b.bgKind = kind;
    if (initFunction) runInitFunction(L, initFunction, u);
    if (kind == kKindEvent || kind == kKindBoss || kind == kKindSpecial) b.flags |= BATTLE_FLG_SPECIAL;

    if (code == 0 && entered > 0) {
        startPartyView(u, player, kind, clientBackground);
        return u;
    }
    dissolve(u, player, background);
    return kNoBattle;
}

int BATTLE_scriptDuel(Chara* a, Chara* b) {
    if (a->data[CHAR_BATTLEMODE] != 0 || b->data[CHAR_BATTLEMODE] != 0) {
        CHAR_sendSystemMessage(a, TRANSLATE_getText(kMsgDoubleDuel));
        CHAR_sendSystemMessage(b, TRANSLATE_getText(kMsgDoubleDuel));
        return kNoDuel;
    }
    int tile = 0, obj = 0;
    if (!MAP_getTileAndObj(a->data[CHAR_MAPID], a->data[CHAR_FLOOR], a->data[CHAR_X], a->data[CHAR_Y], &tile,
                           &obj))
        return kNoDuel;
    const int background = MAP_getImageInfo(tile, IMAGEINFO_BATTLEBG1 + UTIL_random(0, 2));
    // One character cannot stand on both sides.
    if (a == b) return kNoDuel;
    const Chara* leaderA = partyLeaderOf(a);
    const Chara* leaderB = partyLeaderOf(b);
    if (leaderA && leaderA == leaderB) return kNoDuel;

    const int u = BATTLE_CreateBattle();
    if (u < 0) return kNoDuel;
    BattleRecord& r = BattleArray[u];
    r.type = BATTLE_TYPE_P_vs_P;
    r.gainMode = 1;
    r.side[0].enemySide = 0;
    r.side[1].enemySide = 0;
    // The claim leaves the side flags as the last battle of this record had them; a surprise of that
    // battle must not carry over into the duel.
    r.side[0].flags = 0;
    r.side[1].flags = 0;
    r.opponent = b;
    r.creator = a;
    r.background = background;
    r.fieldAttribute[0] = r.fieldAttribute[1] = r.fieldAttribute[2] = 0;
    if (MAP_getFloorIndex(__LINE__, a->data[CHAR_MAPID], a->data[CHAR_FLOOR]) >= 0) {
        bool found = false;
        if (floorIsExtended(a, &found) || !MAP_isDuelMap(a->data[CHAR_FLOOR]))
            r.flags |= BATTLE_FLG_GUILDMONSTER;
    }

    Chara* sides[2] = {a, b};
    for (int s = 0; s < 2; ++s) {
        if (BATTLE_PartyNewEntry(sides[s], u, s) != 0) {
            r.nextEncounter = -1;
            dissolve(u, a, MAP_getBattleFieldImage(a));
            return kNoDuel;
        }
        r.side[s].flags &= ~0x2;
        clearSideCounters(r.side[s]);
    }
    r.nextEncounter = -1;
    startDuelView(a, b, r.type);
    return u;
}

int BATTLE_scriptExit(Chara* c) {
    const int battle = c->data[CHAR_BATTLEINDEX];
    if (battle < 0 || battle >= BattleNum || !BattleArray) return kBadBattleIndex;
    const BattleRecord& r = BattleArray[battle];
    // A battle still in its start state has run no turn (the claim's turn number is not one played).
    // One that has already let the character go (or never held it) must not charge it again: each
    // charge hands duel points to the other side.
    const bool held = BATTLE_getCharaEntryNo(battle, c) >= 0;
    if (held && r.state != BATTLE_STATE_INIT && r.turn >= 1) {
        BATTLE_duelEscapePenalty(battle, c);
        if (r.type == BATTLE_TYPE_P_vs_P)
            c->data[CHAR_DUELPOINT] = saturatedSum(c->data[CHAR_DUELPOINT], c->data[CHAR_BATTLEEXP]);
    }
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) {
        const int entryNo = BATTLE_getCharaEntryNo(battle, c);
        BATTLE_addFame(battle, entryNo, entryNo, BATTLE_FAME_LEAVE);
    }
    BATTLE_ExitChara(c, battle);
    // The duel mark is a player's; on other records the slot holds something else.
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) c->data[CHAR_DUELFLG] = 0;
    return 0;
}
