// Where two characters stand relative to each other, as NPC handlers and the target checks ask it.

#include "npc/npc_position.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "char/char_base.h"
#include "char/char_walk.h"

namespace {

constexpr int kFaceRange = 2;
constexpr int kNearRange = 1;

// Only the low three bits of a direction count.
inline CharDirectionStep stepOf(const Chara* c) {
    return CHAR_directionTable[c->data[CHAR_DIR] & 7];
}

inline bool sameFloor(const Chara* a, const Chara* b) {
    return a->data[CHAR_MAPID] == b->data[CHAR_MAPID] && a->data[CHAR_FLOOR] == b->data[CHAR_FLOOR];
}

// The step k (1 to n) at which the target stands straight ahead of the looker, 0 when it does not.
// The step count at which the ray would reach the target's column (or row), then whether it lands
// exactly on the target: no walk along the ray, whatever n is.
int64_t stepsAhead(const Chara* looker, const Chara* target, int n) {
    if (!looker || !target || n < 1 || !sameFloor(looker, target)) return 0;
    const int32_t* a = looker->data;
    const int32_t* b = target->data;
    if (a[CHAR_X] == b[CHAR_X] && a[CHAR_Y] == b[CHAR_Y]) return 0;
    const CharDirectionStep step = stepOf(looker);
    const int64_t ddx = int64_t{b[CHAR_X]} - a[CHAR_X];
    const int64_t ddy = int64_t{b[CHAR_Y]} - a[CHAR_Y];
    const int64_t k = step.dx != 0 ? ddx * step.dx : ddy * step.dy;
    if (k < 1 || k > n) return 0;
    return k * step.dx == ddx && k * step.dy == ddy ? k : 0;
}

// The direction by the signs of dy (rows) and dx (columns); -1 for the same cell.
constexpr int kDirBySign[3][3] = {
    {7, 0, 1},   // dy < 0
    {6, -1, 2},  // dy = 0
    {5, 4, 3},   // dy > 0
};

inline int signIndex(int64_t v) {
    return v < 0 ? 0 : (v == 0 ? 1 : 2);
}

}  // namespace

int NPC_isInFrontOf(const Chara* looker, const Chara* target, int n) {
    return stepsAhead(looker, target, n) != 0 ? 1 : 0;
}

int NPC_isFacingTarget(const Chara* looker, const Chara* target, int n) {
    return stepsAhead(looker, target, n) != 0 ? 1 : 0;
}

int NPC_isFaceToFace(const Chara* looker, const Chara* target, int n) {
    const int64_t k = stepsAhead(looker, target, n);
    if (k == 0) return 0;
    const CharDirectionStep back = stepOf(target);
    return int64_t{target->data[CHAR_X]} + k * back.dx == looker->data[CHAR_X] &&
                   int64_t{target->data[CHAR_Y]} + k * back.dy == looker->data[CHAR_Y]
               ? 1
               : 0;
}

int NPC_getDistance(const Chara* a, const Chara* b) {
    if (!a || !b || !sameFloor(a, b)) return INT_MAX;
    const int64_t dx = std::llabs(int64_t{a->data[CHAR_X]} - b->data[CHAR_X]);
    const int64_t dy = std::llabs(int64_t{a->data[CHAR_Y]} - b->data[CHAR_Y]);
    const int64_t d = dx > dy ? dx : dy;
    return d > INT_MAX ? INT_MAX : static_cast<int>(d);
}

int NPC_getRelativeDir(const Chara* a, const Chara* b) {
    if (!CHAR_CheckCharPointer(a) || !CHAR_CheckCharPointer(b)) return 0;
    const int64_t dx = int64_t{b->data[CHAR_X]} - a->data[CHAR_X];
    const int64_t dy = int64_t{b->data[CHAR_Y]} - a->data[CHAR_Y];
    const int dir = kDirBySign[signIndex(dy)][signIndex(dx)];
    return dir >= 0 ? dir : a->data[CHAR_DIR] & 7;
}

int NPC_isNearAndFacing(const Chara* player, const Chara* npc) {
    return NPC_isFaceToFace(player, npc, kFaceRange) || NPC_getDistance(player, npc) <= kNearRange ? 1 : 0;
}
