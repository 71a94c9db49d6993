// Entering and leaving a battle.

#include "battle/battle_join.h"

#include "battle/battle_entry.h"
#include "battle/battle_record.h"
#include "char/char_base.h"

int BATTLE_NewEntry(Chara*, int, int, int) {
    return 6;
}
int BATTLE_PartyNewEntry(Chara*, int, int) {
    return 6;
}
int BATTLE_JoinBattle(Chara*, Chara*) {
    return 6;
}
int BATTLE_ExitChara(Chara*, int) {
    return 6;
}
int BATTLE_ExitAll(int) {
    return 2;
}
int BATTLE_ExitPetOfChara(Chara*, int) {
    return 0;
}
void BATTLE_leaveByClient(Chara*) {}
int BATTLE_kickIdlePlayers(int) {
    return 0;
}
void BATTLE_ResetCharaBattleState(Chara* chara) {
    if (!chara) return;
    if (CharaPlayerExt* ext = CHAR_getPlayerExt(chara)) ext->battleResetRequest = 0;
}
void BATTLE_duelDeathPenalty(int, Chara*) {}
void BATTLE_duelEscapePenalty(int, Chara*) {}
void BATTLE_countStandbyTurn(Chara*) {}
void BATTLE_countStandbyPetTurns(Chara* chara) {
    BATTLE_countStandbyTurn(chara);
}
int BATTLE_canShareReward(int, Chara*) {
    return 0;
}
int BATTLE_isRewardEligible(int battle, Chara* chara) {
    return BATTLE_canShareReward(battle, chara);
}
void BATTLE_leaveAtLogout(Chara*) {}
