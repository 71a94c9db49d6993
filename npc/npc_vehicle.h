#pragma once
// The NPC type Vehicle: a conductor selling rides on the vehicle beside it, and the one-second loop that
// carries its passengers there and brings the vehicle back.

#include "npc/npc_shop.h"

struct Chara;

extern const NpcShopType NpcVehicleType;  // 57
void NPC_VehicleLoop(Chara* npc);
