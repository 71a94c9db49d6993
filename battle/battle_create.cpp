// Creating battles: a player and its party against a group of enemies, or two players with their
// parties against each other.

#include "battle/battle_services.h"

int ITEMBOX_getMimicEncountIndex(int) {
    return -1;
}

int BATTLE_CreateVsEnemy(Chara*, int, Chara*) {
    return 8;
}

int BATTLE_CreateVsPlayer(Chara*, Chara*) {
    return 1;
}
