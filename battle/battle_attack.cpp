// One physical hit and the status effects it can carry.

#include "battle/battle_attack.h"

int BATTLE_NormalAttack(int, int, int, int) {
    return BATTLE_HIT_NOTARGET;
}
int BATTLE_tryStatusAttack(Chara*, Chara*, int, int, int) {
    return 0;
}
int BATTLE_getStatusResistSkill(Chara*, int, int* slot, int* turnModifier) {
    if (slot) *slot = 0;
    if (turnModifier) *turnModifier = 0;
    return 0;
}
int BATTLE_pickForgottenSkills(Chara*) {
    return 0;
}
void BATTLE_cancelForgottenCommand(int, Chara*, int, int) {}
