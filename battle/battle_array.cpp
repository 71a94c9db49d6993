// The battle table: its records, each free at start-up, the occupant of a battle entry, and the
// main loop's pass over every battle.

#include <cstring>

#include "battle/battle_services.h"
#include "core/alloc.h"

BattleRecord* BattleArray = nullptr;
int BattleNum = 0;

int BATTLE_InitBattleArray(int num) {
    if (num < 0) return 0;
    if (BattleArray) MyFree(BattleArray, "battle/battle", __LINE__);
    BattleNum = 0;
    BattleArray = static_cast<BattleRecord*>(
        MyAlloc(static_cast<int>(sizeof(BattleRecord)) * (num > 0 ? num : 1), "battle/battle", __LINE__));
    if (!BattleArray) return 0;
    std::memset(BattleArray, 0, sizeof(BattleRecord) * (num > 0 ? num : 1));
    for (int i = 0; i < num; ++i) BattleArray[i].index = i;
    BattleNum = num;
    return 1;
}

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
