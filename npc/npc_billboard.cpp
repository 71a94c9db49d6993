// The billboard: a figure that stands in the world and does nothing else.

#include "char/char_base.h"
#include "npc/npc_town.h"

int NPC_BillboardInit(Chara* npc) {
    CHAR_setInt(npc, CHAR_WHICHTYPE, NPC_KIND_BILLBOARD);
    return 1;
}
