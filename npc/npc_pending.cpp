// Least forms of the NPC creation table and its readers, until the NPC framework is built: the
// table stays empty, so both generation passes visit nothing.

#include "core/server.h"
#include "npc/npc_services.h"

NpcCreateEntry* NpcCreateTable = nullptr;
int NpcCreateNum = 0;
int NpcGenCursor = 0;
PlatformMutex NpcCreateLock;

bool NPC_isCreateReady(int n) {
    if (n < 0 || n >= NpcCreateNum) return false;
    const NpcCreateEntry& e = NpcCreateTable[n];
    if (!e.use || e.disabled || e.liveCount >= e.maxCount || e.intervalMs < 0) return false;
    const int64_t elapsed =
        (static_cast<int64_t>(NowTime.sec) - e.lastGenSec) * 1000000 + (NowTime.usec - e.lastGenUsec);
    return static_cast<uint64_t>(e.intervalMs) * 1000u < static_cast<uint64_t>(elapsed);
}

int NPC_generateFromCreate(int) {
    return 0;
}  // PENDING(npc)
void NPC_addCreateCount(int n) {  // PENDING(npc)
    if (n >= 0 && n < NpcCreateNum) ++NpcCreateTable[n].liveCount;
}

int NPC_readNpcFiles() {  // PENDING(npc)
    NpcCreateNum = 0;
    NpcGenCursor = 0;
    return 1;
}
int NPC_readToBossNpcFile() {
    return 1;
}  // PENDING(npc)
void NPC_saveDungeonNpcFile() {}  // PENDING(npc)
