// Least form of the enemy AI until the tactics lines are evaluated: every enemy attacks an active
// fighter of side 0 drawn at random.

#include "battle/battle_action.h"
#include "battle/battle_record.h"
#include "battle/battle_run.h"
#include "core/random.h"

// PENDING(battle): the tactics lines (conditions, target kinds, techniques, rates) and the enemy's
// battle action slot come with the enemy AI; here every enemy attacks.
int BATTLE_AI_selectCommand(int battle, Chara*, int, int out[3]) {
    int active[BATTLE_ENTRY_MAX];
    int count = 0;
    for (int n = 0; n < BATTLE_ENTRY_MAX; ++n)
        if (BATTLE_isEntryActive(battle, n)) active[count++] = n;
    if (count == 0) return -1;
    out[0] = BATTLE_COM_ATTACK;
    out[1] = active[UTIL_random(0, count - 1)];
    out[2] = -1;
    return 0;
}
