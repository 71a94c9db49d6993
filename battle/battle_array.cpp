// The battle table, the occupant of a battle entry, and the main loop's pass over every battle.

#include <cstring>

#include "battle/battle_services.h"

Chara* BATTLE_getEntryChara(const BattleEntry* e) {
    Chara* c;
    std::memcpy(&c, &e->data[0], sizeof c);
    return c;
}

void BATTLE_setEntryChara(BattleEntry* e, Chara* chara) {
    std::memcpy(&e->data[0], &chara, sizeof chara);
}

void BATTLE_runBattleSteps() {
    for (int i = 0; i < BattleNum; ++i) BATTLE_battleStep(i);
}
