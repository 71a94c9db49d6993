// Least forms of the NPC generation, until it is built: no entry makes an NPC, so both generation
// passes only stamp the entries they try.

#include "npc/npc_services.h"

int NPC_generateFromCreate(int) {  // PENDING(npc)
    return 0;
}
void NPC_addCreateCount(int n) {  // PENDING(npc)
    if (n >= 0 && n < NpcCreateNum) ++NpcCreateTable[n].liveCount;
}
