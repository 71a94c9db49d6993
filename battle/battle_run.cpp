// The running-battle step.

#include "battle/battle_run.h"

void BATTLE_turnStep(int) {}
void BATTLE_setEnemyCommands(int, int) {}
void BATTLE_setEnemyCommand(int, int) {}
int BATTLE_EnemyNewEntry(Chara*, int, int) {
    return 6;
}
