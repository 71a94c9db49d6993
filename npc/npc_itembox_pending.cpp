// The least form of the "ItemboxEX" NPC's box before its type is built: a key that fits it is used
// up by the item code, and the box opens nothing yet.

#include "npc/npc_services.h"

void NPC_ItemBoxEXOpen(Chara*, Chara*) {}  // PENDING(npc): the ItemboxEX box and its contents
