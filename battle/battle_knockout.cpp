// Knock-out bookkeeping: fame, duel points, experience and spoils of a defeated enemy, and the
// fighters that stay knocked out or are blown out of the battle.
#include "battle/battle_knockout.h"

int BATTLE_addFame(int, int, int, int) {  // filled in with the battle record
    return -1;
}
void BATTLE_handleDefeat(int, Chara*, Chara*, const int*) {}
void BATTLE_shareKillRewards(int, Chara*, Chara*, int, int) {}
int BATTLE_checkSpoilOwner(int) {
    return 1;
}
void BATTLE_addDuelPointToSide(int, int, int) {}
void BATTLE_onCharaDefeated(int, Chara*, Chara*) {}
void BATTLE_onCharaDown(int, Chara*, Chara*) {}
void BATTLE_onCharaDownDance(int, Chara*, Chara*) {}
int BATTLE_resistSoulLoss(Chara*) {
    return 1;
}
