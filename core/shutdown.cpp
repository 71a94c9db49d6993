// Orderly stop of the server on a console event or after a crash report: script event, player and
// guild saves, the stop flag, the wait for the workers, state files, logs, network, the stop banner.
#include "core/shutdown.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "char/char_services.h"
#include "core/console.h"
#include "core/init.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "lua/lua_services.h"
#include "map/map_services.h"
#include "net/net_services.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "platform/console_events.h"
#include "platform/crash.h"
#include "platform/thread.h"
#include "skill/skill_services.h"

volatile int DebugPoint = 0;

namespace {

std::atomic<int> ShutdownStarted{0};  // makes "ShutDownEvent" run at most once
PlatformMutex ShutdownRunLock;        // two shutdowns never save at the same time
std::atomic<int> ShutdownDone{0};     // the tables are gone: a later Ctrl-C has nothing to save

// Hand-over between a shutdown and the main loop.
PlatformMutex PauseLock;
PlatformCond PauseCond;
bool PauseRequested = false;
bool MainLoopPaused = false;

constexpr const char* kRule = INIT_RULE;
// How long a shutdown waits for a running script call of another thread to stop.
constexpr int kScriptClaimWaitMs = 5000;

// Waits until the main loop stands between two passes (or is not running, or is the crashed thread).
void pauseMainLoop() {
    PlatformThread* main = ServerThreadTable[THREAD_MAIN].handle;
    std::unique_lock<PlatformMutex> lock(PauseLock);
    PauseRequested = true;
    // A script call that never returns must not keep the main loop from its checkpoint (nor, during
    // start-up, share the state with the shutdown's events): the state becomes this thread's.
    const bool crashed = main && PLATFORM_isCrashedThread(main);
    NPC_Lua_ClaimForShutdown(crashed ? 0 : kScriptClaimWaitMs);
    if (!main || ServerThreadTable[THREAD_MAIN].running.load() == 0 || PLATFORM_isCurrentThread(main) ||
        crashed)
        return;
    // A main loop stuck in a pass must not keep the saves from ever running.
    for (int i = 0; i < 100 && !MainLoopPaused && ServerThreadTable[THREAD_MAIN].running.load() != 0; ++i)
        PauseCond.waitMs(PauseLock, 100);
}

void releaseMainLoop() {
    std::lock_guard<PlatformMutex> lock(PauseLock);
    PauseCond.broadcast();
}

void savePlayers() {
    bool any = false;
    for (int i = 0; i < CHAR_playerNum && i < CHAR_charaNum; ++i)
        if (CHAR_charaArray[i].data[CHAR_USE]) any = true;
    if (!any) return;
    CONSOLE_msg(255);
    for (int i = 0; i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
        if (CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_SAVED)) continue;
        const char* cdkey = CHAR_getChar(c, CHAR_CDKEY);
        if (CHAR_isDummy(c)) {
            DB_unlockAccount(cdkey);
            continue;
        }
        const int zero = 0;
        int skip = 0;
        if (Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::BeforeCharaSaveEvent))
            skip = NPC_Lua_CallEvent1(Script_Lua, LuaEvent::BeforeCharaSaveEvent, &zero, i);
        if (skip != 1) {
            HOUSE_clearRoomOnLogout(c, 1);
            DB_saveCharacter(c);
            if (Script_Lua) NPC_Lua_CallEvent2(Script_Lua, LuaEvent::CharaSavedEvent, &zero, i, 1);
            CONSOLE_msg(256, cdkey, c->data[CHAR_REGISTNUMBER]);
        }
        DB_unlockAccount(cdkey);
    }
}

void saveGuilds() {
    for (GuildRecord* g = GUILD_list; g; g = g->next)
        if (!GUILD_DB_saveGuild(g))
            CONSOLE_yellow("%s:%d guildAllSaveError guildID = %d", __FILE__, __LINE__, g->guildID);
    GUILD_saveBreedingRoom(1);
    for (GuildRecord* g = GUILD_list; g; g = g->next)
        if (!GUILD_DB_saveMonsters(g))
            CONSOLE_yellow("%s:%d breedingRoomAllSaveError guildID = %d", __FILE__, __LINE__, g->guildID);
    GUILD_writeTitleList();
    GUILD_saveItemBoxFile(1);
    // The pets stored in the guild rooms' item boxes stay in their rows: they are the boxes' only copy and
    // are read back when the rooms' monsters start at the next start-up.
    for (GuildRecord* g = GUILD_list; g; g = g->next)
        if (!GUILD_DB_saveItemBox(g))
            CONSOLE_yellow("%s:%d \nguildItemBoxAllSaveError GuildId = %d", __FILE__, __LINE__, g->guildID);
}

void waitForWorkers(int reason) {
    for (int tries = 0; tries < 60; ++tries) {
        int left = 0;
        for (int slot = 1; slot < SERVER_THREAD_MAX; ++slot) {
            if (ServerThreadTable[slot].running.load() == 0) continue;
            CONSOLE_msg(199, slot);
            ++left;
        }
        if (left == 0 || (left == 1 && reason == SHUTDOWN_REASON_CRASH)) return;
        CONSOLE_msg(200, left);
        PLATFORM_sleepMs(2000);
    }
}

// The areas of map set 1 go back to their files so generated dungeons keep them across a restart.
void writeEncounterAreas() {
    FILE* f = std::fopen(SetupConfig.dungeonencountfile, "wb");
    if (!f) {
        CONSOLE_yellow("%s:%d file open error(write) [%s]\n", __FILE__, __LINE__,
                       SetupConfig.dungeonencountfile);
        return;
    }
    for (int i = 0; i < EncountTableNum; ++i) {
        const int32_t* v = EncountTable[i].data;
        if (!v[ENCOUNT_USE] || v[ENCOUNT_MAPID] != 1) continue;
        const int32_t head[] = {v[1], v[2], v[3], v[4], v[33], v[34], v[35] + v[33], v[36] + v[34]};
        for (int32_t x : head) std::fprintf(f, "%d\t", x);
        for (int k = 5; k <= 10; ++k) std::fprintf(f, "%d\t", v[k]);
        for (int k = 13; k <= 32; ++k) std::fprintf(f, "%d\t", v[k]);
        std::fprintf(f, "%d\t%d\t\n", v[11], v[12]);
    }
    std::fclose(f);
}

void writeGatheringAreas() {
    FILE* f = std::fopen(SetupConfig.tech_areafile, "wb");
    if (!f) {
        CONSOLE_yellow("%s:%d file open error(write) [%s]\n", __FILE__, __LINE__, SetupConfig.tech_areafile);
        return;
    }
    for (int i = 0; i < TechAreaNum; ++i) {
        const TechAreaRecord& a = TechAreaTable[i];
        if (!a.data[TECH_AREA_USE] || a.data[TECH_AREA_MAPID] != 1) continue;
        // Only the areas scripts made (id -1, now or in an earlier run): the rows of the hand-written
        // file are read from it again, and saving them here too would double them at every restart.
        if (a.data[TECH_AREA_ID] != -1) continue;
        // A script may name an area with a tab or a line end; in the file they would shift the columns.
        char name[sizeof a.name];
        std::memcpy(name, a.name, sizeof name);
        name[sizeof name - 1] = '\0';
        for (char* p = name; *p; ++p)
            if (*p == '\t' || *p == '\r' || *p == '\n') *p = ' ';
        std::fprintf(f, "%s\t", name);
        for (int k = TECH_AREA_ID; k <= TECH_AREA_NEED_ITEM; ++k) std::fprintf(f, "%d\t", a.data[k]);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}

void printStopBanner(int reason) {
    char when[128];
    int32_t sec = 0, usec = 0;
    PLATFORM_realTime(&sec, &usec);
    PLATFORM_dateTimeText(sec, when, sizeof when);
    UTIL_setConsoleGreen();
    CONSOLE_printf("%s\n\n\n\n                  ", kRule);
    UTIL_setConsoleRed();
    CONSOLE_msg(reason == 0 ? 209 : 210, when);
    UTIL_setConsoleGreen();
    CONSOLE_printf("\n\n%s\n\n", kRule);
    UTIL_resetConsoleColor();
}

}  // namespace

void SHUTDOWN_mainLoopCheckpoint() {
    std::unique_lock<PlatformMutex> lock(PauseLock);
    if (!PauseRequested) return;
    MainLoopPaused = true;
    PauseCond.broadcast();
    while (ServerStopFlag.load() == 0) PauseCond.waitMs(PauseLock, 200);
}

void INIT_shutdown(int reason) {
    PLATFORM_consoleIgnoreCtrlC();
    std::unique_lock<PlatformMutex> run(ShutdownRunLock, std::defer_lock);
    if (reason == SHUTDOWN_REASON_CRASH) {
        // A fault inside a running shutdown leaves its lock held by the faulting thread, which waits
        // for this call: waiting on the lock for good would hang the process instead of ending it.
        for (int i = 0; i < 50 && !run.try_lock(); ++i) PLATFORM_sleepMs(100);
        if (!run.owns_lock()) return;
    } else {
        run.lock();
        // A second Ctrl-C queued behind the first finds the shutdown done and the tables freed.
        if (ShutdownDone.load() != 0) return;
    }

    if (reason == SHUTDOWN_REASON_CRASH) {
        PLATFORM_crashRemove();
    } else if (ShutdownStarted.exchange(1) == 0) {
        pauseMainLoop();
        if (Script_Lua) {
            if (NPC_Lua_GetEventFunc(LuaEvent::ShutDownEvent))
                NPC_Lua_CallEvent0(Script_Lua, LuaEvent::ShutDownEvent);
        } else {
            CONSOLE_printf("%s:%d %s", __FILE__, __LINE__, TRANSLATE_getText(1523));
        }
        if (reason != SHUTDOWN_REASON_CONSOLE) PLATFORM_crashRemove();
    } else if (reason != SHUTDOWN_REASON_CONSOLE) {
        PLATFORM_crashRemove();
    }
    pauseMainLoop();

    DB_finishQueuedJobs(30000);
    savePlayers();
    saveGuilds();

    if (reason == SHUTDOWN_REASON_CRASH) --ServerThreadCount;
    ServerStopFlag = 1;
    releaseMainLoop();
    CONSOLE_msg(198);

    waitForWorkers(reason);

    CONSOLE_msg(202, reason);
    CONSOLE_msg(203, DebugPoint);
    CONSOLE_msg(204, "");

    NPC_saveDungeonNpcFile();
    writeEncounterAreas();
    writeGatheringAreas();

    LOG_closeAll();
    OBJECT_storeItemGold();
    PETMAIL_SaveOffMsg();
    endConnect();

    printStopBanner(reason);
    ShutdownDone = 1;
    PLATFORM_sleepMs(3000);

    for (int slot = 0; slot < SERVER_THREAD_MAX; ++slot) {
        PlatformThread* t = ServerThreadTable[slot].handle;
        if (!t) continue;
        int rc = PLATFORM_threadCancel(t);
        if (rc != 0) CONSOLE_printf("[WARN]Cancel Thread: %d with %d", slot, rc);
    }
}

int INIT_consoleCtrlHandler(int event) {
    struct EventText {
        int event;
        const char* text;
        bool stops;
    };
    static const EventText kEvents[] = {
        {CTRL_C_EVENT, "Ctrl-C event\n\n", true},
        {CTRL_BREAK_EVENT, "Ctrl-BREAK event\n\n", true},
        {CTRL_CLOSE_EVENT, "Ctrl-CLOSE event\n\n", true},
        {CTRL_LOGOFF_EVENT, "Ctrl-LOGOFF event\n\n", false},
        {CTRL_SHUTDOWN_EVENT, "Ctrl-SHUTDOWN event\n\n", false},
    };
    for (const auto& e : kEvents) {
        if (e.event != event) continue;
        CONSOLE_write(e.text);
        if (!e.stops) return 0;
        INIT_shutdown(SHUTDOWN_REASON_CONSOLE);
        return 1;
    }
    return 0;
}

void INIT_crashFilter(int) {
    INIT_shutdown(SHUTDOWN_REASON_CRASH);
    for (int slot = 0; slot < SERVER_THREAD_MAX; ++slot) {
        PlatformThread* t = ServerThreadTable[slot].handle;
        if (!t || PLATFORM_isCurrentThread(t) || PLATFORM_isCrashedThread(t)) continue;
        // main joins these threads itself; here it is enough to see them end (bounded, they were cancelled).
        for (int i = 0; i < 100 && PLATFORM_threadIsRunning(t); ++i) PLATFORM_sleepMs(100);
    }
}
