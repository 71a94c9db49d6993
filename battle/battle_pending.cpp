// Least forms of the battle-engine steps that start-up and the main loop call, until the battle
// engine is built: the battle step leaves every battle as it is, and a finished one is only freed.

#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"

int BATTLE_ReadRssFile() {  // PENDING(battle)
    return 1;
}

void BATTLE_updateSideLevels(int) {}  // PENDING(battle)
int BATTLE_calcSurprise(int) {        // PENDING(battle)
    return 0;
}
void BATTLE_changePosition(Chara*, int, int, int, int) {}  // PENDING(battle)
void BATTLE_requestCommands(int) {}                        // PENDING(battle)
void BATTLE_FinishBattle(int battle) {                     // PENDING(battle): frees the record
    if (battle < 0 || battle >= BattleNum) return;
    std::memset(&BattleArray[battle], 0, sizeof(BattleRecord));
    BattleArray[battle].index = battle;
}
void BATTLE_kickIdlePlayers(int) {}                // PENDING(battle)
void BATTLE_ResetCharaBattleState(Chara* chara) {  // PENDING(battle): only the reset request is taken
    if (!chara) return;
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) ext->battleResetRequest = 0;
}

// PENDING(battle): BATTLE_duelEscapePenalty, BATTLE_addFame, BATTLE_ExitChara
void BATTLE_leaveAtLogout(Chara*) {}              // PENDING(battle)
void BATTLE_SetCommand(Chara*, int, int, int) {}  // PENDING(battle): the command slots 425-430
