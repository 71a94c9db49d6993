// Applying the damage of a hit: side barrier, entry barriers, rebirth immunity, special and magic
// guard, dummy dolls, the damage event, the new HP and the blow-off report.

#include "battle/battle_apply.h"

int BATTLE_calcPhysicalDamage(Chara*, Chara*, int*, int* flag, int, int) {
    if (flag) *flag = 0;
    return BATTLE_DAMAGE_APPLIED;
}
int BATTLE_calcMagicDamage(Chara*, Chara*, int*, int* flag, int, int) {
    if (flag) *flag = 0;
    return BATTLE_DAMAGE_APPLIED;
}
int BATTLE_checkDummyDoll(Chara*, int, int) {
    return 0;
}
int BATTLE_getEntryMagicDamage(int, Chara*) {
    return 0;
}
void BATTLE_setEntryMagicDamage(int, Chara*, int) {}
