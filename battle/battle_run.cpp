// The running-battle step: a turn runs once both sides have their commands in (or the command time
// is up), between the turn's script events; then the win test, the next wave of enemies when the
// enemy side fell and a wave is set, and the next command phase.

#include "battle/battle_run.h"

#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_ai.h"
#include "battle/battle_command.h"
#include "battle/battle_entry.h"
#include "battle/battle_join.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_text.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/enemy.h"
#include "lua/lua_battle_events.h"
#include "skill/tech.h"

namespace {

// Target flags of a technique row that widen the target of an enemy's command.
constexpr int kTechTargetKeep = 0x40;
constexpr int kTechTargetCross = 0x80;
constexpr int kTechTargetSide = 0x100;
// Next-battle values of the record.
constexpr int kNoNextWave = -1;
constexpr int kScriptWave = -2;

bool isLiveChara(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && CHAR_getInt(c, CHAR_USE);
}

bool isInTable(const BattleRecord* r) {
    return r && r >= BattleArray && r < BattleArray + BattleNum;
}

// A target code widened by the target flags of the technique, when the id names a technique row.
int widenTarget(int target, int techId) {
    const int row = TECH_getTechIndex(techId);
    if (row < 0) return target;
    const int flags = TECH_getInt(row, TECH_TARGET);
    if (flags & kTechTargetKeep) return target;
    if (flags & kTechTargetCross) return target + 20;
    if (flags & kTechTargetSide) return target > 9 ? 41 : 40;
    return target;
}

void storeNoAction(Chara* enemy) {
    CHAR_setInt(enemy, CHAR_BATTLECOM3, -1);
    CHAR_setInt(enemy, CHAR_BATTLEMODE, BATTLE_CHARMODE_C_OK);
    CHAR_setInt(enemy, CHAR_BATTLECOM1, BATTLE_COM_NONE);
    CHAR_setInt(enemy, CHAR_BATTLECOM2, -1);
}

// Ends the battle after this step: over, and the final character list goes out.
void finishBattle(int battle) {
    BattleArray[battle].state = BATTLE_STATE_FINISH;
    BATTLE_requestCommands(battle);
}

// A gain-mode enemy (one carrying duel points) makes the battle pay duel points.
void noteGainMode(BattleRecord& rec, const Chara* enemy) {
    if (CHAR_getInt(enemy, CHAR_ENEMY_DUELPOINT) > 0) rec.gainMode = 1;
}

void tableWave(int battle) {
    BattleRecord& rec = BattleArray[battle];
    // The encounter row may fix where its enemies stand (or place them itself); the shuffle below
    // only fills an order nobody chose.
    int order[ENEMY_POSITIONNUM];
    for (int& p : order) p = -1;
    const int encount = rec.nextEncounter;
    int next = -1;
    // The wave's own row sets the level and level range its enemies (and the waves after it) take.
    const int* list =
        ENEMY_getEncountEnemies(rec.creator, encount, &next, &rec.enemyLevel, &rec.levelRange, order);
    rec.nextEncounter = next;
    if (!list) {
        finishBattle(battle);
        return;
    }
    BATTLE_shuffleEnemyPosition(order);
    for (int k = 0; k < ENEMY_POSITIONNUM && list[k] >= 0; ++k) {
        Chara* enemy = ENEMY_createEnemy(battle, list[k], rec.enemyLevel, rec.levelRange);
        if (!enemy) continue;
        if (BATTLE_EnemyNewEntry(enemy, battle, order[k]) != 0) {
            // An enemy that found no place would stay allocated with nobody to free it.
            CHAR_freeChara(enemy);
            break;
        }
        noteGainMode(rec, enemy);
    }
    BATTLE_updateSideLevels(battle);
    rec.winSide = -1;
    NPC_Lua_FireBattleNextEnemyInitEvent(battle, encount, -1);
    BATTLE_requestCommands(battle);
}

void scriptWave(int battle) {
    BattleRecord& rec = BattleArray[battle];
    rec.nextEncounter = kNoNextWave;
    const int argument = rec.nextBattleValue;
    rec.nextBattleValue = -1;
    BattleWaveSlot slots[BATTLE_WAVE_SLOTS];
    for (BattleWaveSlot& s : slots) s = {-1, -1, -1};

    std::vector<int32_t> list;
    NPC_Lua_FireBattleNextEnemyEvent(battle, argument, list);
    for (size_t k = 0; k < BATTLE_WAVE_SLOTS && 2 * k + 1 < list.size(); ++k)
        slots[k] = {list[2 * k], list[2 * k + 1], 0};

    int entered = 0;
    for (int k = 0; k < BATTLE_WAVE_SLOTS; ++k) {
        if (slots[k].enemyId < 0) continue;  // an empty slot names no enemy row
        const int index = ENEMY_getEnemyIndexById(slots[k].enemyId);
        if (index < 0) continue;
        Chara* enemy = ENEMY_createEnemy(battle, index, slots[k].level, 0);
        if (!enemy) continue;
        if (BATTLE_EnemyNewEntry(enemy, battle, k) != 0) {
            CHAR_freeChara(enemy);
            continue;
        }
        ++entered;
        noteGainMode(rec, enemy);
    }
    if (entered == 0) {
        finishBattle(battle);
        return;
    }
    BATTLE_updateSideLevels(battle);
    rec.winSide = -1;
    NPC_Lua_FireBattleNextEnemyInitEvent(battle, -1, argument);
    BATTLE_requestCommands(battle);
}

}  // namespace

void BATTLE_turnStep(int battle) {
    if (!BATTLE_checkIndex(battle)) return;
    BattleRecord& rec = BattleArray[battle];

    if (rec.turnEventMark != rec.turn + 1) {
        NPC_Lua_FireBeforeBattleTurnEvent(battle, rec.turn);
        rec.turnEventMark = rec.turn + 1;
    }

    // Both sides are asked: the check also removes fighters left in an unexpected mode.
    const int side0 = BATTLE_isSideCommandComplete(battle, 0);
    const int side1 = BATTLE_isSideCommandComplete(battle, 1);
    bool ready = side0 && side1;

    for (BattleRecord* w = rec.watcherNext; isInTable(w); w = w->watcherNext) {
        if (w->state == BATTLE_STATE_WATCH) {
            BATTLE_sendBattleCharacters(battle, 1);
            BATTLE_sendCommandState(w);
            ready = false;
        } else if (w->state != BATTLE_STATE_WATCH_WAIT) {
            ready = false;
        }
    }

    const bool timedOut = BATTLE_kickIdlePlayers(battle) == 1;
    if (!timedOut && !ready) return;

    if (rec.type != BATTLE_TYPE_P_vs_P) BATTLE_setEnemyCommands(battle, 0);
    NPC_Lua_FireBeforeBattleTurnStartEvent(battle, rec.turn);
    BATTLE_processTurn(battle);

    bool over = false;
    if (BATTLE_countStanding(battle, 1) == 0) {
        rec.winSide = 0;
        over = true;
    }
    if (BATTLE_countStanding(battle, 0) == 0) {
        rec.winSide = 1;
        over = true;
    }
    NPC_Lua_FireAfterBattleTurnEvent(battle, rec.turn);
    rec.turn += 1;

    if (rec.winSide != 0 || rec.type == BATTLE_TYPE_P_vs_P) {
        if (over) rec.state = BATTLE_STATE_FINISH;
        BATTLE_requestCommands(battle);
        return;
    }
    if (rec.nextEncounter == kNoNextWave) {
        finishBattle(battle);
    } else if (rec.nextEncounter == kScriptWave) {
        scriptWave(battle);
    } else {
        tableWave(battle);
    }
}

void BATTLE_setEnemyCommands(int battle, int filter) {
    if (!BATTLE_checkIndex(battle)) return;
    BattleSide& side = BattleArray[battle].side[1];
    if (side.enemySide != 1) return;
    const bool surprised = side.flags & 1;
    for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
        Chara* enemy = BATTLE_getEntryChara(&side.entry[i]);
        if (!isLiveChara(enemy)) continue;
        const int kind = CHAR_getInt(enemy, CHAR_WHICHTYPE);
        if (kind == CHAR_TYPEPLAYER || kind == CHAR_TYPEPET) continue;

        CHAR_setInt(enemy, CHAR_ENEMY_BATTLEACTION, -1);
        const int row = ENEMY_findEnemyAi(CHAR_getInt(enemy, CHAR_ENEMY_TACTICS));
        if (filter > 0 && BATTLE_getCharaEntryNo(battle, enemy) != filter) continue;

        if (surprised) {
            CHAR_setInt(enemy, CHAR_BATTLECOM1, BATTLE_COM_NONE);
            CHAR_setInt(enemy, CHAR_BATTLEMODE, BATTLE_CHARMODE_C_OK);
            CHAR_setInt(enemy, CHAR_BATTLECOM3, -1);
            NPC_Lua_NL_EnemyCommandCallBack(battle, i, filter, 0, CHAR_getInt(enemy, CHAR_BATTLECOM2), -1);
            continue;
        }

        // An enemy whose tactics id names no row gets no answer from the AI: it does nothing.
        int out[3] = {0, -1, -1};
        int answer = -1;
        if (row >= 0) answer = BATTLE_AI_selectCommand(battle, enemy, row, out);
        if (answer == -1) {
            storeNoAction(enemy);
            NPC_Lua_NL_EnemyCommandCallBack(battle, i, filter, 0, -1, -1);
            continue;
        }
        const int comKind = BATTLE_canSelectCommand(enemy) ? out[0] : BATTLE_COM_NONE;
        const int target = widenTarget(out[1], out[2]);
        CHAR_setInt(enemy, CHAR_BATTLECOM3, out[2]);
        CHAR_setInt(enemy, CHAR_BATTLECOM2, target);
        CHAR_setInt(enemy, CHAR_BATTLECOM1, comKind);
        CHAR_setInt(enemy, CHAR_BATTLEMODE, BATTLE_CHARMODE_C_OK);
        NPC_Lua_NL_EnemyCommandCallBack(battle, i, filter, comKind, target, out[2]);

        if (filter == 1 || CHAR_getInt(enemy, CHAR_ENEMY_ACTIONFLG) != 1) continue;
        // The second answer starts from the first command.
        if (BATTLE_AI_selectCommand(battle, enemy, row, out) == -1) continue;
        const int kind2 = BATTLE_canSelectCommand(enemy) ? out[0] : BATTLE_COM_NONE;
        const int target2 = widenTarget(out[1], out[2]);
        CHAR_setInt(enemy, CHAR_BATTLECOM4, kind2);
        CHAR_setInt(enemy, CHAR_BATTLECOM5, target2);
        CHAR_setInt(enemy, CHAR_BATTLECOM6, out[2]);
        CHAR_setInt(enemy, CHAR_BATTLEMODE, BATTLE_CHARMODE_C_OK);
        NPC_Lua_NL_EnemyCommandCallBack(battle, i, filter, kind2, target2, out[2]);
    }
}

void BATTLE_setEnemyCommand(int battle, int entryNo) {
    Chara* enemy = BATTLE_getEntryChara(battle, entryNo);
    if (!isLiveChara(enemy)) return;
    CHAR_setInt(enemy, CHAR_ENEMY_BATTLEACTION, -1);
    const int row = ENEMY_findEnemyAi(CHAR_getInt(enemy, CHAR_ENEMY_TACTICS));
    int out[3] = {0, 0, -1};
    // Without a tactics row the enemy does nothing, as when the AI finds no action.
    if (row < 0 || BATTLE_AI_selectCommand(battle, enemy, row, out) == -1) {
        storeNoAction(enemy);
        return;
    }
    const int comKind = BATTLE_canSelectCommand(enemy) ? out[0] : BATTLE_COM_NONE;
    CHAR_setInt(enemy, CHAR_BATTLECOM2, widenTarget(out[1], out[2]));
    CHAR_setInt(enemy, CHAR_BATTLECOM1, comKind);
    CHAR_setInt(enemy, CHAR_BATTLECOM3, out[2]);
    CHAR_setInt(enemy, CHAR_BATTLEMODE, BATTLE_CHARMODE_C_OK);
    CHAR_setInt(enemy, CHAR_BATTLECOM4, -1);
    CHAR_setInt(enemy, CHAR_BATTLECOM5, -1);
    CHAR_setInt(enemy, CHAR_BATTLECOM6, -1);
}

int BATTLE_EnemyNewEntry(Chara* chara, int battle, int position) {
    if (!BATTLE_checkIndex(battle)) return 7;
    if (!isLiveChara(chara)) return 6;
    return BATTLE_NewEntry(chara, battle, 1, position);
}
