// Where two characters stand relative to each other, as NPC handlers and the target checks ask it.

#include "npc/npc_services.h"

int NPC_isInFrontOf(const Chara*, const Chara*, int) {
    return 0;
}
