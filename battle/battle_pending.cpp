// Least forms of the battle table and the battle-engine steps that start-up and the main loop
// call, until the battle engine is built: the table is real and starts with every record free.

#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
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

int BATTLE_ReadRssFile() {
    return 1;
}  // PENDING(battle)

Chara* BATTLE_getEntryChara(const BattleEntry* e) {
    Chara* c;
    std::memcpy(&c, &e->data[0], sizeof c);
    return c;
}

void BATTLE_updateSideLevels(int) {}  // PENDING(battle)
int BATTLE_calcSurprise(int) {
    return 0;
}  // PENDING(battle)
void BATTLE_changePosition(Chara*, int, int, int, int) {}  // PENDING(battle)
void BATTLE_requestCommands(int) {}                        // PENDING(battle)
void BATTLE_turnStep(int) {}                               // PENDING(battle)
void BATTLE_FinishBattle(int battle) {                     // PENDING(battle): frees the record
    if (battle < 0 || battle >= BattleNum) return;
    std::memset(&BattleArray[battle], 0, sizeof(BattleRecord));
    BattleArray[battle].index = battle;
}
void BATTLE_kickIdlePlayers(int) {}                // PENDING(battle)
void BATTLE_talkToChara(Chara*, const char*) {}    // PENDING(battle)
void BATTLE_ResetCharaBattleState(Chara* chara) {  // PENDING(battle): only the reset request is taken
    if (!chara) return;
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) ext->battleResetRequest = 0;
}
