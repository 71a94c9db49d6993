// The hit loops of the attack-like command kinds.

#include "battle/battle_attack_loop.h"

#include "battle/battle_action.h"

void BATTLE_runAttackLoop(BattleActionContext&) {}
void BATTLE_runTechAttackLoop(BattleActionContext&, int, int) {}
void BATTLE_runRepetitionLoop(BattleActionContext&, int) {}
void BATTLE_runDoubleAttackLoop(BattleActionContext&, int) {}
int BATTLE_expandTargetsForKind(int, int, int*) {
    return 2;
}
