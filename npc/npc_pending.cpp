// Least forms of the NPC generation and the NPC file readers, until the NPC framework is built: the
// creation table stays empty, so both generation passes visit nothing.

#include "npc/npc_services.h"

int NPC_generateFromCreate(int) {  // PENDING(npc)
    return 0;
}
void NPC_addCreateCount(int n) {  // PENDING(npc)
    if (n >= 0 && n < NpcCreateNum) ++NpcCreateTable[n].liveCount;
}

int NPC_readNpcFiles() {  // PENDING(npc)
    NpcCreateNum = 0;
    NpcGenCursor = 0;
    return 1;
}
int NPC_readToBossNpcFile() {  // PENDING(npc)
    return 1;
}
void NPC_saveDungeonNpcFile() {}  // PENDING(npc)
