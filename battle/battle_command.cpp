// The command phase of a turn: the request each player gets, the usable-skill masks, the side
// completeness test, technique prices, passive techniques, and the checked store of commands.

#include "battle/battle_command.h"

#include "battle/battle_services.h"
#include "char/char_base.h"

void BATTLE_requestCommands(int) {}

int BATTLE_getUsableSkillMask(Chara*) {
    return 0;
}

int BATTLE_maskRestrictedSkills(Chara*, int, int mask, int) {
    return mask;
}

int BATTLE_isSideCommandComplete(int, int) {
    return 1;
}

int BATTLE_calcTechFpCost(Chara*, int) {
    return 0;
}

int BATTLE_rollPassiveTech(Chara*, int, int) {
    return 0;
}

void BATTLE_SetCommand(Chara*, int, int, int) {}

void BATTLE_setDefaultCommand(Chara*, int) {}
