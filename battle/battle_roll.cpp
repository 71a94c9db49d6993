// Hit, dodge and critical rolls of physical hits, the body-guard choice, the rebirth rate table, the
// barrier flags and the equipment effects.

#include "battle/battle_roll.h"

float BATTLE_actionDamageUpRate = 1.0f;
int BATTLE_lastHitResult = 0;
float BATTLE_lastDodgeRate = 100.0f;
int BATTLE_actionHits[BATTLE_ACTIONHITS_NUM] = {};

int BATTLE_rollHit(Chara*, Chara*, int* damage, int* guard, int) {
    if (damage) *damage = 1;
    if (guard && *guard != BATTLE_GUARD_FORBIDDEN) *guard = -1;
    BATTLE_lastHitResult = BATTLE_HIT_NORMAL;
    return BATTLE_lastHitResult;
}
int BATTLE_criticalRoll(Chara*, Chara*) {
    return 0;
}
int BATTLE_findBodyGuard(Chara*, Chara*, int) {
    return -1;
}
int BATTLE_rollRateTable(int, int) {
    return 100;
}
int BATTLE_getPhysicalBarrierFlag(Chara*) {
    return 0;
}
int BATTLE_getMagicBarrierFlag(Chara*) {
    return 0;
}
int BATTLE_getEquipEffectBits(Chara*) {
    return 0;
}
