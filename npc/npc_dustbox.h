#pragma once
// The "DustBox" NPC type: a rubbish bin that destroys the item a player puts onto it.

struct Chara;

constexpr int NPC_KIND_DUSTBOX = 60;

// Reads the guild id and box number of the argument; always 1.
int NPC_DustBoxInit(Chara* npc);
// The item put onto the bin: 1 when it was destroyed (or the index was no item at all), 0 when its
// recorded owner no longer holds it and it is left alone.
int NPC_DustBoxItemPut(Chara* npc, int itemIndex);
