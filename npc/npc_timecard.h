#pragma once
// The NPC type Timecard, which starts and stops a player's fever time.

#include "npc/npc_shop.h"

extern const NpcShopType NpcTimecardType;  // 31
