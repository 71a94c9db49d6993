// The server process from its first statement to its end: processor check, start-up, the main script,
// the first NPC generation pass, the seven server threads and the wait for them.
#include <cstdlib>

#include "core/console.h"
#include "core/game_rules.h"
#include "core/init.h"
#include "core/main_loop.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "lua/lua_services.h"
#include "map/map_services.h"
#include "net/net_services.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/thread.h"

namespace {

struct ThreadSlotSpec {
    int slot;
    PlatformThreadBody body;
    void* arg;
};

void* dungeonWorker0(void*) {
    return MAP_autodungeonLoop(reinterpret_cast<void*>(0));
}
void* dungeonWorker1(void*) {
    return MAP_autodungeonLoop(reinterpret_cast<void*>(1));
}

// Creation order of the server threads.
const ThreadSlotSpec kThreadStartOrder[] = {
    {THREAD_DUNGEON0, dungeonWorker0, nullptr}, {THREAD_DUNGEON1, dungeonWorker1, nullptr},
    {THREAD_MAIN, MAIN_loop, nullptr},          {THREAD_DB0, DB_workerThread, nullptr},
    {THREAD_DB1, DB_workerThread, nullptr},     {THREAD_AUTH0, auth_proc, nullptr},
    {THREAD_AUTH1, auth_proc, nullptr},
};
// The authentication workers are not waited for.
constexpr int kThreadJoinOrder[] = {THREAD_DUNGEON0, THREAD_DUNGEON1, THREAD_MAIN, THREAD_DB0, THREAD_DB1};

bool cpuSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx2");
}

}  // namespace

void INIT_firstNpcGeneration() {
    // As the sweep does: an NPC's init may read the creation table (a board looks for the board it
    // shares) while the table is held.
    NpcGenerationLock generating;
    int64_t start = PLATFORM_monotonicUs();
    int tried = 0;
    int visits = NpcCreateNum;
    for (int i = 0; i < visits; ++i) {
        if (NpcGenCursor >= NpcCreateNum) NpcGenCursor = 0;
        if (NpcCreateNum <= 0) break;
        int n = NpcGenCursor;
        if (NPC_tryCreate(n)) ++tried;
        ++NpcGenCursor;
        visits = NpcCreateNum;  // generation may change the table
    }
    int64_t elapsed = PLATFORM_monotonicUs() - start;
    if (SetupConfig.debuglevel > 4) {
        CONSOLE_write(TRANSLATE_getText(4));
        CONSOLE_printf("npcgen loop created: %d cnt: %d [%.3fms]\n", tried, 500,
                       (double)(int64_t)elapsed / 1000.0);
    }
}

int SERVER_main(int argc, char** argv, char** envp) {
    if (!cpuSupported()) {
        CONSOLE_printf("ERROR: CPU NOT SUPPORTED.\n");
        PLATFORM_sleepMs(10000);
        return 0;
    }
    // Virtual-terminal colours are always available on this platform: nothing to switch on.
    ServerThreadCount = 0;
    MAIN_updateNowTime();
    PLATFORM_localTime(NowTime.sec, &PreviousLocalTime);
    MAP_autodungeon_initLocks();
    for (auto& t : ServerThreadTable) {
        t.handle = nullptr;
        t.running = 0;
    }

    if (!INIT_startServer(argc, argv, envp)) return INIT_stopExitCode();

    NPC_Lua_RunMainScript(GameRules.luafile);
    INIT_firstNpcGeneration();
    MAP_autodungeon_initEntryLocks();

    for (const auto& spec : kThreadStartOrder) {
        ServerThreadTable[spec.slot].preparedPriority = PLATFORM_preparedPriority(spec.slot);
        // The flag is up before the thread runs, so a worker never sees itself stopped at birth.
        ServerThreadTable[spec.slot].running = 1;
        PlatformThread* t = PLATFORM_threadCreate(spec.body, spec.arg);
        if (!t) {
            ServerThreadTable[spec.slot].running = 0;
            CONSOLE_yellow("%s:%d thread create error\n", __FILE__, __LINE__);
            return 0;
        }
        ServerThreadTable[spec.slot].handle = t;
        ++ServerThreadCount;
    }
    for (int slot : kThreadJoinOrder) PLATFORM_threadJoin(ServerThreadTable[slot].handle);
    // Under a crash shutdown the crash layer ends the process once the report and the saves are done.
    if (PLATFORM_crashInProgress()) PLATFORM_threadParkUntilCancelled();
    return 0;
}
