#pragma once
// The "ItemboxEX" NPC type: a chest on the map that a key opens once for the opener's party (gold,
// items or a monster battle) and that shows again some minutes later.
// (NPC_ItemBoxEXOpen, which the key use of the items calls, is declared in npc/npc_services.h.)

struct Chara;

constexpr int NPC_KIND_ITEMBOXEX = 73;

// Reads the argument into the work block; 0 refuses a chest without a type or a key chest without a key.
int NPC_ItemBoxEXInit(Chara* npc);
// Shows the chest again (its image, an open flag of 0) once its closed time has passed; every pass
// from then on sends it again.
void NPC_ItemBoxEXLoop(Chara* npc);
