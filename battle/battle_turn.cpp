// One turn of a battle.

#include "battle/battle_turn.h"

float BATTLE_actionDamageUpRate = 1.0f;
int BattleTurnEntryCounts[BATTLE_TURN_ENTRYNUM];
int BATTLE_actionDodgeMarks[BATTLE_TURN_ENTRYNUM];
int BATTLE_actedEntries[2][BATTLE_ACTEDLIST_MAX];
int BATTLE_actedEntryCount[2];
BattleQueuedAction BattleActionQueue[BATTLE_ACTIONQUEUE_MAX];
int BattleActionQueueCount = 0;
int BATTLE_actionQueueBattle = -1;

void BATTLE_addActedEntry(int) {}
void BATTLE_processTurn(int) {}
void BATTLE_runQueuedActions(BattleActionContext&) {}
int BATTLE_confusionAction(int, Chara*, int) {
    return 1;
}
int BATTLE_checkSkillWeapon(Chara*, int) {
    return 1;
}
void BATTLE_sendFpConsume(int, Chara*) {}
void BATTLE_sendStatusToken(int, int, int) {}
int BATTLE_getDamageUpRate(int, int) {
    return 0;
}
void BATTLE_releaseLinkedChara(int, int) {}
