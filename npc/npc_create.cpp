// The NPC creation table with its cursor and lock, the readiness of an entry and the main loop's
// generation sweep, which resumes where the previous one stopped.

#include <mutex>

#include "core/console.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "npc/npc_services.h"
#include "platform/clock.h"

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

void NPC_generationSweep() {
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    int64_t start = PLATFORM_monotonicUs();
    int tried = 0;
    for (int visit = 0; visit < NpcCreateNum; ++visit) {
        if (NpcGenCursor >= NpcCreateNum) NpcGenCursor = 0;
        int n = NpcGenCursor;
        bool stop = false;
        if (NPC_isCreateReady(n)) {
            NpcCreateTable[n].lastGenSec = NowTime.sec;
            NpcCreateTable[n].lastGenUsec = NowTime.usec;
            ++tried;
            if (NPC_generateFromCreate(n) == 1) NPC_addCreateCount(n);
            stop = tried > 499;
        }
        ++NpcGenCursor;
        if (stop) break;
        // The clock is read only every 16 entries: the sweep is bounded to about 5 ms.
        if ((visit & 15) == 15 && PLATFORM_monotonicUs() - start > 4999) break;
    }
    if (SetupConfig.debuglevel > 4) {
        int64_t elapsed = PLATFORM_monotonicUs() - start;
        CONSOLE_write(TRANSLATE_getText(4));
        CONSOLE_printf("npcgen loop created: %d cnt: %d [%.3fms]\n", tried, 500,
                       (double)(int64_t)elapsed / 1000.0);
    }
}
