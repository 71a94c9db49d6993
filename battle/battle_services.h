#pragma once
// What start-up and the main loop call of the battle engine: the battle table with the records
// the battle step reads and writes, and the engine steps that the battle step calls.

#include <cstdint>

struct Chara;

// ---- start-up (1 on success, 0 stops start-up) ------------------------------------------------
int BATTLE_InitBattleArray(int num);
int BATTLE_ReadRssFile();

enum BattleState : int32_t {
    BATTLE_STATE_NONE = 0,
    BATTLE_STATE_INIT = 1,    // start
    BATTLE_STATE_BATTLE = 2,  // running
    BATTLE_STATE_FINISH = 3,  // over
    BATTLE_STATE_WATCH = 6,   // 6-10: watch states
    BATTLE_STATE_WATCH_TURNSTART = 7,
    BATTLE_STATE_WATCH_COUNTED = 8,
    BATTLE_STATE_WATCH_WAIT = 9,
    BATTLE_STATE_WATCH_REARM = 10,
};
enum BattleType : int32_t {
    BATTLE_TYPE_NORMAL = 1,
    BATTLE_TYPE_P_vs_P = 2,
    BATTLE_TYPE_WATCH = 3,
    BATTLE_TYPE_BOSS = 5,
};

constexpr int BATTLE_ENTRY_MAX = 10;
constexpr int BATTLE_ENTRY_DATANUM = 78;
// Numbers of a `BattleEntry`'s values (0-1 hold the occupant's pointer).
enum BattleEntryField : int {
    BATTLE_ENTRY_BID = 2,
    BATTLE_ENTRY_SIDE = 3,
    BATTLE_ENTRY_ESCAPE = 4,
    BATTLE_ENTRY_FLG = 5,  // bit 2: no skill experience
};
struct alignas(8) BattleEntry {
    int32_t data[BATTLE_ENTRY_DATANUM];
};
// The occupant of an entry, or null.
Chara* BATTLE_getEntryChara(const BattleEntry* e);

struct BattleSide {
    int32_t enemySide;
    int32_t flags;  // bit 0: surprised
    BattleEntry entry[BATTLE_ENTRY_MAX];
};

// PENDING(battle): the fields the battle step of the main loop uses; the rest of the record comes
// with the battle engine.
struct BattleRecord {
    int32_t use;
    int32_t index;
    int32_t watchedBattle;
    int32_t state;  // BattleState
    int32_t type;   // BattleType
    int32_t turn;
    int32_t turnStart;  // NowTime seconds; watch battles stamp it at their turn start
    int32_t side1AvgLevel;
    int32_t side1LevelSum;
    int32_t side0AvgLevel;
    int32_t surpriseHandled;
    int32_t lastStep;  // NowTime second of the last running step
    BattleSide side[2];
};
extern BattleRecord* BattleArray;
extern int BattleNum;

// ---- battle creation -------------------------------------------------------------------------------
// When the first of the ten positions is -1: one of three fixed orders chosen at random, then ten
// swaps of two random positions. An order already set is left alone.
void BATTLE_shuffleEnemyPosition(int order[10]);

// ---- the battle step of the main loop ------------------------------------------------------------
// Every pass: the battle step of every battle record, in index order.
void BATTLE_runBattleSteps();
// Moves one battle on according to its state (start, turns, end, watching).
void BATTLE_battleStep(int battle);

// ---- engine steps the battle step of the main loop calls -----------------------------------------
void BATTLE_updateSideLevels(int battle);
// 0 none, 1 side 1 surprised, 2 side 0 surprised.
int BATTLE_calcSurprise(int battle);
void BATTLE_changePosition(Chara* none, int battle, int entryNumber, int a, int b);
void BATTLE_requestCommands(int battle);
void BATTLE_turnStep(int battle);
void BATTLE_FinishBattle(int battle);
void BATTLE_kickIdlePlayers(int battle);
void BATTLE_talkToChara(Chara* chara, const char* text);
void BATTLE_ResetCharaBattleState(Chara* chara);

// ---- a player leaving its battle at logout or on the way back to its login point ------------------------
// Duel escape points, the duel points of a player-against-player battle, the fame change of kind 6
// and the exit from the battle.
void BATTLE_leaveAtLogout(Chara* chara);

// ---- the battle command path of techniques -----------------------------------------------------------
// Records the character's battle command: its kind (0 none), target and technique id.
void BATTLE_SetCommand(Chara* chara, int kind, int target, int techId);
