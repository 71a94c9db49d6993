// Least form of the enemy AI until the tactics lines are evaluated: every enemy attacks an active
// fighter of side 0 drawn at random.

#include "battle/battle_run.h"

int BATTLE_AI_selectCommand(int, Chara*, int, int out[3]) {  // PENDING(battle): the tactics lines
    out[0] = 0;
    out[1] = -1;
    out[2] = -1;
    return -1;
}
