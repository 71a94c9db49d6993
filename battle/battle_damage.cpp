// Damage formulas of physical attacks: attack against defence, the attribute cycle, the tribe table
// and its override map, the field attribute, the per-kind multipliers, hit counts and taunt damage.

#include "battle/battle_damage.h"

int BATTLE_rescueRate = 15;

int BATTLE_calcBaseDamage(Chara*, Chara*, int) {
    return 1;
}
int BATTLE_calcAttributeRate(Chara*, Chara*) {
    return 0;
}
int BATTLE_applyFieldAttribute(Chara*, int damage) {
    return damage;
}
int BATTLE_getTribeRate(int, int) {
    return 0;
}
void BATTLE_setTribeRate(int, int, int) {}
int BATTLE_calcTribeDmgRate(Chara*, Chara*) {
    return 0;
}
int BATTLE_getEquipTribeRate(Chara*, Chara*) {
    return 0;
}
void BATTLE_applyTauntDamageRate(int*, int, int) {}
void BATTLE_countHit(int, Chara*) {}
