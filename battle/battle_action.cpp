// The action dispatch of one fighter's turn.

#include "battle/battle_action.h"

int BATTLE_actionWeaponClass = -1;
int BATTLE_actionWeaponMotion = 1;
float BATTLE_actionDamageRate = 1.0f;
int BATTLE_luaSkillPending = 0;
int BATTLE_luaSkillBattle = -1;
int BATTLE_luaSkillEntry = -1;

void BATTLE_doAction(BattleActionContext&) {}

int BATTLE_getTechOptionScaled(Chara*, const char*, int defaultValue) {
    return defaultValue;
}

int BATTLE_luaSkillHeader(lua_State*) {
    return 0;
}
int BATTLE_luaSkillHit(lua_State*) {
    return 0;
}

void BATTLE_setPetRandomShotSwitch(int) {}
void BATTLE_setPetRandomShotPet(int, bool) {}

int BATTLE_checkPosition(Chara*, int) {
    return 1;
}
