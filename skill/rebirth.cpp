// The rebirth tables with their built-in defaults, and the ride-pet table.

#include "skill/rebirth.h"

int TECH_ridePetNum = 0;

int SKILL_readRebirthFile() {
    return 1;
}
int SKILL_readBattleRebirthFile() {
    return 1;
}
int TECH_readRidePetFile() {
    return 1;
}
void SKILL_setRebirthDefaults() {}
const int32_t* SKILL_getRebirthEntry(int, int) {
    return nullptr;
}
int SKILL_getRebirthValue(int, int, int) {
    return 100;
}
int SKILL_drawRebirthValue(int, int, int) {
    return 100;
}
int SKILL_getBattleRebirthInt(int, int) {
    return -1;
}
int TECH_getRidePetRow(int) {
    return -1;
}
int TECH_getRidePetInt(int, int) {
    return -1;
}
void TECH_freeRidePetTable() {}
