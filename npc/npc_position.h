#pragma once
// Where two characters stand relative to each other (map set, floor, cell and direction), as the
// NPC handlers check it before they answer a player. NPC_isInFrontOf, which other folders call too,
// is declared in npc/npc_services.h.

#include "npc/npc_services.h"

struct Chara;

// 1 when both stand on the same map set and floor, not on the same cell, n >= 1, and the target
// stands on one of the n cells straight ahead of the looker in its direction; else 0 (the same
// test as NPC_isInFrontOf).
int NPC_isFacingTarget(const Chara* looker, const Chara* target, int n);
// As NPC_isFacingTarget, and the looker stands as many cells straight ahead of the target, in the
// target's own direction: the two look at each other.
int NPC_isFaceToFace(const Chara* looker, const Chara* target, int n);
// The larger of |dx| and |dy| on the same map set and floor; INT_MAX otherwise.
int NPC_getDistance(const Chara* a, const Chara* b);
// The direction 0-7 in which b stands as seen from a, by the signs of the differences; a's own
// direction when they share the cell; 0 when either is not a character in use.
int NPC_getRelativeDir(const Chara* a, const Chara* b);

// The near-and-facing check of the NPC handlers: the player faces the NPC from at most two cells
// away and the NPC looks back (NPC_isFaceToFace), or the player stands within one cell of it.
int NPC_isNearAndFacing(const Chara* player, const Chara* npc);
