// Where two characters stand relative to each other, as NPC handlers and the target checks ask it.

#include "npc/npc_services.h"

#include <cstdint>

#include "char/char_base.h"
#include "char/char_walk.h"

int NPC_isInFrontOf(const Chara* looker, const Chara* target, int n) {
    if (!looker || !target || n < 1) return 0;
    const int32_t* a = looker->data;
    const int32_t* b = target->data;
    if (a[CHAR_MAPID] != b[CHAR_MAPID] || a[CHAR_FLOOR] != b[CHAR_FLOOR]) return 0;
    if (a[CHAR_X] == b[CHAR_X] && a[CHAR_Y] == b[CHAR_Y]) return 0;
    // Only the low three bits of a direction count.
    const CharDirectionStep step = CHAR_directionTable[a[CHAR_DIR] & 7];
    // The step count at which the ray would reach the target's column (or row), then whether it
    // lands exactly on the target within n steps; no walk along the ray, whatever n is.
    const int64_t ddx = int64_t{b[CHAR_X]} - a[CHAR_X];
    const int64_t ddy = int64_t{b[CHAR_Y]} - a[CHAR_Y];
    const int64_t k = step.dx != 0 ? ddx * step.dx : ddy * step.dy;
    if (k < 1 || k > n) return 0;
    return k * step.dx == ddx && k * step.dy == ddy ? 1 : 0;
}
