#pragma once
// The NPC types Charm and Spiritman, which sell a player charm and the healing of lost souls for gold.

#include <cstdint>

#include "npc/npc_shop.h"

struct Chara;

// What the restoration costs the player now.
int64_t NPC_CharmPrice(const Chara* player);
int64_t NPC_SpiritmanPrice(const Chara* player, int percent);

extern const NpcShopType NpcSpiritmanType;  // 28
extern const NpcShopType NpcCharmType;      // 34
