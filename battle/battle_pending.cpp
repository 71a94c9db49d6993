// Least forms of the battle-engine steps that start-up and the main loop call, until the battle
// engine is built: the battle step leaves every battle as it is, and a finished one is only freed.

#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "core/random.h"
#include "skill/tech.h"

int BATTLE_ReadRssFile() {  // PENDING(battle)
    return 1;
}

int BATTLE_calcSurprise(int) {  // PENDING(battle)
    return 0;
}
void BATTLE_changePosition(Chara*, int, int, int, int) {}  // PENDING(battle)
void BATTLE_FinishBattle(int battle) {                     // PENDING(battle): frees the record
    if (battle < 0 || battle >= BattleNum) return;
    std::memset(&BattleArray[battle], 0, sizeof(BattleRecord));
    BattleArray[battle].index = battle;
}

void BATTLE_EnemyTalk(int, int, int) {}           // PENDING(battle): enemy speech
int BATTLE_getTechOptionDD(Chara* chara) {  // PENDING(battle): technique options in battle, "DD:" unscaled
    if (!chara || chara->data[CHAR_BATTLECOM1] == 9 || chara->data[CHAR_BATTLECOM3] < 0) return -1;
    return TECH_getOptionInt(TECH_getTechIndex(chara->data[CHAR_BATTLECOM3]), "DD:", 0);
}
int BATTLE_getTechOptionAM(Chara* chara) {  // PENDING(battle): technique options in battle, "AN:" to "AM:"
    if (!chara || chara->data[CHAR_BATTLECOM3] < 0) return 1;
    const int row = TECH_getTechIndex(chara->data[CHAR_BATTLECOM3]);
    return UTIL_random(TECH_getOptionInt(row, "AN:", 1), TECH_getOptionInt(row, "AM:", 1));
}
