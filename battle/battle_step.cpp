// The battle step of the main loop: moves one battle on according to its state. A new battle is
// started here (enemy level, skill-experience bar, surprise, first command request); a running one
// takes at most one turn step per second of the server clock; an ended one is finished.

#include <cstdint>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/lua_battle_events.h"

namespace {

constexpr int kMsgNoSkillExp = 699;
constexpr int kSurpriseSide1 = 1;
constexpr int kSurpriseSide0 = 2;
constexpr int kSurpriseRows = 5;  // only the first five positions of a surprised side move
constexpr int32_t kSideSurprised = 0x1;

Chara* validOccupant(const BattleEntry& e) {
    Chara* c = BATTLE_getEntryChara(&e);
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

// The enemies' level: their average (at least 1) and sum; a duel or an empty side counts as 1 and 1.
// Returns false when the skill-experience bar does not apply.
bool measureEnemyLevel(BattleRecord& b, double* average) {
    if (b.type == BATTLE_TYPE_P_vs_P) {
        b.side1AvgLevel = 1;
        b.side1LevelSum = 1;
        return false;
    }
    int64_t sum = 0;
    int count = 0;
    for (const BattleEntry& e : b.side[1].entry) {
        const Chara* c = validOccupant(e);
        if (!c) continue;
        sum += c->data[CHAR_LV];
        ++count;
    }
    if (count == 0) {
        b.side1AvgLevel = 1;
        b.side1LevelSum = 1;
        return false;
    }
    double avg = static_cast<double>(sum) / count;
    if (avg < 0) avg = 1.0;
    b.side1AvgLevel = static_cast<int32_t>(avg);
    b.side1LevelSum = static_cast<int32_t>(sum);
    *average = avg;
    return true;
}

// Players far above the enemies earn no battle skill experience in this battle.
void barStrongPlayers(BattleRecord& b, double enemyAverage) {
    for (BattleEntry& e : b.side[0].entry) {
        Chara* c = validOccupant(e);
        if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
        int m = c->data[CHAR_LEVELCAP] / 2 - 3;
        if (m < 1) m = 1;
        if (enemyAverage >= m) continue;
        e.data[BATTLE_ENTRY_FLG] |= 0x4;
        if (SetupConfig.battledebugmsg != 0) BATTLE_talkToChara(c, TRANSLATE_getText(kMsgNoSkillExp));
    }
}

// The surprised side's first five fighters of its own kind change rows quietly.
void applySurprise(int u, int surprise) {
    BattleRecord& b = BattleArray[u];
    if (surprise != kSurpriseSide1 && surprise != kSurpriseSide0) return;
    const int side = surprise == kSurpriseSide1 ? 1 : 0;
    const int kind = side == 1 ? CHAR_TYPEENEMY : CHAR_TYPEPLAYER;
    b.side[side].flags |= kSideSurprised;
    for (int i = 0; i < kSurpriseRows; ++i) {
        const BattleEntry& e = b.side[side].entry[i];
        const Chara* c = validOccupant(e);
        if (!c || c->data[CHAR_WHICHTYPE] != kind) continue;
        // The entry's own number: its position number, which a row change may have moved off the slot.
        BATTLE_changePosition(nullptr, u, e.data[BATTLE_ENTRY_BID] + side * 10, 0, 1);  // PENDING(battle)
    }
    b.surpriseHandled = 1;
}

void startBattle(int u) {
    BattleRecord& b = BattleArray[u];
    b.lastStep = 0;
    b.state = BATTLE_STATE_BATTLE;
    b.turn = 0;
    BATTLE_updateSideLevels(u);
    double enemyAverage = 0;
    if (measureEnemyLevel(b, &enemyAverage)) barStrongPlayers(b, enemyAverage);
    const int computed = BATTLE_calcSurprise(u);
    applySurprise(u, NPC_Lua_FireBattleSurpriseEvent(u, computed));
    NPC_Lua_FireBattlePreEvent(u);
    BATTLE_requestCommands(u);
    if (u < BattleNum) NPC_Lua_FireBattleStartEvent(u);
}

// A watch battle's turn start: its viewers choose again.
void watchTurnStart(BattleRecord& b) {
    b.turnStart = NowTime.sec;
    for (BattleEntry& e : b.side[0].entry) {
        Chara* c = validOccupant(e);
        if (c && c->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_WATCHINIT)
            c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    }
    b.state = BATTLE_STATE_WATCH_COUNTED;
}

}  // namespace

void BATTLE_battleStep(int u) {
    if (u < 0 || u >= BattleNum || !BattleArray) return;
    BattleRecord& b = BattleArray[u];
    if (!b.use) return;
    switch (b.state) {
        case BATTLE_STATE_INIT:
            startBattle(u);
            break;
        case BATTLE_STATE_BATTLE:
            if (NowTime.sec > b.lastStep) {
                b.lastStep = NowTime.sec;
                BATTLE_turnStep(u);
            }
            break;
        case BATTLE_STATE_FINISH:
            BATTLE_FinishBattle(u);
            break;
        case BATTLE_STATE_WATCH_TURNSTART:
            watchTurnStart(b);
            break;
        case BATTLE_STATE_WATCH_COUNTED:
            BATTLE_kickIdlePlayers(u);
            ++b.turn;
            b.state = BATTLE_STATE_WATCH_WAIT;
            break;
        case BATTLE_STATE_WATCH_REARM:
            b.state = BATTLE_STATE_WATCH_TURNSTART;
            break;
        default:  // 0, 4, 5, 6 and 9 wait for the engine
            break;
    }
}
