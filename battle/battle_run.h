#pragma once
// The running-battle step: waiting for both sides' commands, the enemies' commands, one turn
// between its script events, the win test, the next wave of enemies and the next command phase.

struct Chara;

// Wave slots of a script-chosen wave: {enemy id, level, level range}, slot k is position k of side 1.
constexpr int BATTLE_WAVE_SLOTS = 10;
struct BattleWaveSlot {
    int enemyId;
    int level;
    int levelRange;
};

// One step of a running battle (state 2); nothing for a battle index outside the table.
void BATTLE_turnStep(int battle);

// Chooses the commands of side 1's enemies: all of them for a filter of 0 or less, else only the
// enemy whose entry number is the filter (that one also keeps its second command as it was).
void BATTLE_setEnemyCommands(int battle, int filter);
// Chooses the first command of the one enemy in that entry (the guild monsters of entries 50 and 51);
// its second command becomes none.
void BATTLE_setEnemyCommand(int battle, int entryNo);

// Enters an enemy on side 1 at `position`: 0 entered, 7 bad battle index, 6 not a valid, used
// character, otherwise the code of BATTLE_NewEntry.
int BATTLE_EnemyNewEntry(Chara* chara, int battle, int position);

// BATTLE_countStanding (battle/battle_record.h) is the win test's count.
