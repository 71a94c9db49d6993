// The battle table, the occupant of a battle entry, and the main loop's pass over every battle.

#include <cstring>

#include "battle/battle_services.h"
#include "core/server.h"
#include "platform/clock.h"

namespace {

// Every running battle whose turn falls due steps at the start of the same clock second, so a
// server with hundreds of battles would do all their turns in one pass and hold up everything else
// the loop serves. A pass therefore takes due turns only while its battle work stays within this
// budget (the first always runs); the others wait for the next pass, which still falls in the same
// second: each battle keeps its one step a second, and earlier battles of the second are no longer
// due then.
int64_t turnBudgetUs = 1000;

bool turnDue(int battle) {
    const BattleRecord& b = BattleArray[battle];
    return b.use && b.state == BATTLE_STATE_BATTLE && NowTime.sec > b.lastStep;
}

}  // namespace

Chara* BATTLE_getEntryChara(const BattleEntry* e) {
    Chara* c;
    std::memcpy(&c, &e->data[0], sizeof c);
    return c;
}

void BATTLE_setEntryChara(BattleEntry* e, Chara* chara) {
    std::memcpy(&e->data[0], &chara, sizeof chara);
}

void BATTLE_runBattleSteps() {
    const int64_t start = PLATFORM_monotonicUs();
    bool turnTaken = false;
    for (int i = 0; i < BattleNum; ++i) {
        if (BattleArray && turnDue(i)) {
            if (turnTaken && PLATFORM_monotonicUs() - start >= turnBudgetUs) continue;
            turnTaken = true;
        }
        BATTLE_battleStep(i);
    }
}

void BATTLE_setTurnBudgetUs(int64_t us) {
    turnBudgetUs = us;
}
