// Targets, weapons and hit lists of the actions of a turn.

#include "battle/battle_target.h"

#include "battle/battle_services.h"

int BATTLE_adjustTarget(int, int, int) {
    return -1;
}

int BATTLE_selectRowTargets(int, int, int, int* targets, int) {
    if (targets) targets[0] = -1;
    return -1;
}

int BATTLE_getWeaponType(Chara*) {
    return -1;
}

int BATTLE_isLongRangeAttack(Chara*) {
    return 0;
}

int BATTLE_getAttackClass(Chara*) {
    return -1;
}

int BATTLE_getWeaponHitCount(int, int) {
    return 1;
}

int BATTLE_prepareAttackHits(int, int count, int, int*, int* form) {
    if (form) *form = 5;
    return count;
}
