#pragma once
// The enemy AI: the command an enemy takes from its tactics row, the condition of one of its speech
// lines, and the routines that count the fighters of a side and pick targets among them.
//
// Before it looks at a tactics line the AI stores in the battle record which side it treats as the
// opponents (`BattleRecord::actingSide`: 0, or 1 for an enemy in entry 50); every routine below reads
// that field as it was set last, and calls the other side the own side. A standing fighter is a
// character record in use that has not fallen in this battle; a living one has HP above 0 too.

struct Chara;

// ---- choosing a command ----------------------------------------------------------------------------
// The fields of the command record the AI fills; a field the chosen line does not set keeps
// what the caller put in.
enum BattleAiCommandField : int {
    BATTLE_AI_OUT_KIND = 0,    // command kind
    BATTLE_AI_OUT_TARGET = 1,  // target entry number
    BATTLE_AI_OUT_TECH = 2,    // technique id, -1 for none
};
// Walks the ten lines of tactics row `tacticsRow` (an index of the enemy AI table) and takes the first
// whose condition holds, whose rate roll succeeds and for which a target is found: that line 0-9, or -1
// (also for a bad row). The enemy's battle action slot takes the answer while it holds -1.
int BATTLE_AI_selectCommand(int battle, Chara* enemy, int tacticsRow, int out[3]);
// 1 when the condition of line 0-4 of speech row `speechRow` (an index of the enemy talk table) holds
// for the enemy now, else -1 (also for a row outside the table).
int BATTLE_AI_checkTactic(int battle, Chara* enemy, int speechRow, int line);
// 1 when the own side's average level is below the opposing side's, else 0.
int BATTLE_AI_isLowerLevelSide(int battle);

// ---- counting and picking (each answers -1 for a battle index outside the table) ---------------------
// Living own-side fighters whose HP is below `percent` of their maximum; -1 when there are none.
int BATTLE_AI_countOwnBelowHp(int battle, int percent);
// ownOnly 1: the own side's living count. ownOnly 0: 0 when both sides have as many living fighters,
// 1 when the opposing side has fewer, 2 when it has more.
int BATTLE_AI_compareSides(int battle, int ownOnly);
// Living opposing fighters whose HP is below `percent` of their maximum (below 1) or at least that
// share (below 0); -1 when there are none.
int BATTLE_AI_countTargetsByHp(int battle, int percent, int below);
// Living players of the opposing side (0 when there are none).
int BATTLE_AI_countTargetPlayers(int battle);
// Living opposing fighters that attack from range (closeRange 0) or do not (closeRange 1): their
// number (pick 0) or the entry number of a random one (pick 1); -1 when there are none.
int BATTLE_AI_pickByRange(int battle, int closeRange, int pick);
// Living opposing pets (pets 1) or players (pets 0): their number (pick 0) or the entry number of a
// random one (pick 1); -1 when there are none.
int BATTLE_AI_pickByKind(int battle, int pick, int pets);
// A random living opposing fighter whose base image lies in image group 0 or 1; -1 when none.
int BATTLE_AI_pickByImage(int battle, int group);
// The living fighter with the lowest (highest) HP of the own side (ownSide 1) or the opposing side
// (ownSide 0), ties drawn at random; -1 when there is none.
int BATTLE_AI_pickLowestHp(int battle, int ownSide);
int BATTLE_AI_pickHighestHp(int battle, int ownSide);
// An opposing standing fighter by a counting walk over the side's slots (at most 200 steps) that
// skips those who joined during the turn; -1 when there is none or the walk ends first.
int BATTLE_AI_pickRandomTarget(int battle);
