// The FP of a technique in battle and the battle skill experience it earns.

#include "battle/battle_techfp.h"

int BATTLE_consumeTechFp(int, Chara*) {
    return -1;
}
