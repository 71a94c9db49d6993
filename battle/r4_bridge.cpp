// Stand-ins for what the script map functions call of another branch's battle work, until the two meet.

#include <cstdint>

#include "battle/battle_services.h"
#include "core/server.h"

// PENDING(battle): BATTLE_AI_getDayPhase comes with the enemy AI's conditions; the same day clock here.
int BATTLE_AI_getDayPhase() {
    uint32_t s = static_cast<uint32_t>(static_cast<int64_t>(NowTime.sec) - 988284391);
    s = s % 2592000u % 216000u % 7200u;
    if (s < 1200 || s >= 5700) return 2;
    if (s < 2100) return 3;
    if (s < 4800) return 0;
    return 1;
}
