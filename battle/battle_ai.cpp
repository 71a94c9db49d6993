// What the enemy AI reads of the world outside the battle: the phase of the game day, which tactics
// conditions test and scripts ask for (NLG.GetGameTime).

#include <cstdint>

#include "battle/battle_services.h"
#include "core/server.h"

namespace {

// The game clock's epoch and its cycles: a game day is 7,200 real seconds.
constexpr uint32_t kGameEpoch = 988284391;
constexpr uint32_t kGameYear = 2592000;
constexpr uint32_t kGameMonth = 216000;
constexpr uint32_t kGameDay = 7200;

}  // namespace

int BATTLE_AI_getDayPhase() {
    // Seconds before the epoch wrap round as an unsigned 32-bit count, as the game clock always has.
    const uint32_t s = (static_cast<uint32_t>(NowTime.sec) - kGameEpoch) % kGameYear % kGameMonth % kGameDay;
    if (s < 1200 || s >= 5700) return 2;  // night
    if (s < 2100) return 3;               // morning
    if (s < 4800) return 0;               // day
    return 1;                             // evening
}
