// The main loop: one thread runs the whole world, pass after pass, until the server stops.
// A pass is the fixed list of duties in kPassDuties: each is one call into the subsystem that owns
// the work, made every pass or when one of the loop's own time rules says so.
#include "core/main_loop.h"

#include "battle/battle_services.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/shutdown.h"
#include "db/db_services.h"
#include "ext/ext_services.h"
#include "guild/guild_services.h"
#include "item/item_services.h"
#include "lua/lua_services.h"
#include "map/map_services.h"
#include "net/net_services.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "skill/skill_services.h"

namespace {

// The loop's own timers: when each paced duty last ran.
ServerTime LastNpcGenTime{0, 0};
ServerTime LastSaveCheckTime{0, 0};
int32_t LastPetMailCheckTime = 0;
uint32_t GcPassCounter = 0;

void readClock() {
    MAIN_updateNowTime();
    PLATFORM_localTime(NowTime.sec, &NowTm);
}

void rememberTime() {
    PreviousLocalTime = NowTm;
}

// ---- time rules; a rule that fires restarts its own timer ------------------------------------------
bool logHourReached() {
    return MAIN_hourReached(NowTm, PreviousLocalTime, SetupConfig.loghour);
}

bool skillPopulationHourReached() {
    return MAIN_hourReached(NowTm, PreviousLocalTime, SetupConfig.getskillpopulationtime);
}

bool npcSecondElapsed() {
    if (!MAIN_secondElapsed(NowTime.sec, NowTime.usec, LastNpcGenTime.sec, LastNpcGenTime.usec)) return false;
    LastNpcGenTime = NowTime;
    return true;
}

// Whether this pass ran the pet-mail sweep: the noon notice waits for a pass without it.
bool PetMailSweptThisPass = false;

bool petMailIntervalPassed() {
    PetMailSweptThisPass = LastPetMailCheckTime + 300 < NowTime.sec;
    if (PetMailSweptThisPass) LastPetMailCheckTime = NowTime.sec;
    return PetMailSweptThisPass;
}

bool noPetMailSweepThisPass() {
    return !PetMailSweptThisPass;
}

}  // namespace

void MAIN_restartPetMailTimer() {
    LastPetMailCheckTime = NowTime.sec;
}

namespace {

bool saveSweepIntervalPassed() {
    if (LastSaveCheckTime.sec + 10 >= NowTime.sec) return false;
    LastSaveCheckTime = NowTime;
    return true;
}

bool wallClockSecondChanged() {
    return MAIN_secondChanged(NowTm, PreviousLocalTime);
}

// The first pass collects, then every 256th.
bool garbageCollectionPass() {
    const bool due = (GcPassCounter & 0xff) == 0;
    ++GcPassCounter;
    return due;
}

struct PassDuty {
    const char* name;
    bool (*due)();  // the loop's time rule; null: every pass
    void (*run)();
};

// The duties of one pass, in order.
constexpr PassDuty kPassDuties[] = {
    {"clock", nullptr, readClock},
    {"log rotation", logHourReached, LOG_rotate},
    {"skill population", skillPopulationHourReached, SKILL_queuePopulationCount},
    {"object backup", nullptr, OBJECT_backupItemGoldStep},
    {"breeding-room file", nullptr, GUILD_breedingRoomFileStep},
    {"guild item-box file", nullptr, GUILD_itemBoxFileStep},
    {"clock again", nullptr, MAIN_updateNowTime},
    {"network", nullptr, CONNECT_runNetworkPass},
    {"npc generation", npcSecondElapsed, NPC_generationSweep},
    {"battles", nullptr, BATTLE_runBattleSteps},
    {"database completions", nullptr, DB_runCompletions},
    {"players", nullptr, CHAR_runPlayerDuties},
    {"character loop", nullptr, CHAR_loop},
    {"ships", nullptr, SHIP_loop},
    {"pet mail", petMailIntervalPassed, PETMAIL_sweepPets},
    {"noon notice", noPetMailSweepThisPass, PETMAIL_noonNotice},
    {"periodic saves", saveSweepIntervalPassed, CONNECT_periodicSaves},
    {"effect areas", wallClockSecondChanged, CHAR_loopEffectAreas},
    {"dungeon schedule", wallClockSecondChanged, MAP_autodungeon_scheduleJobs},
    {"dungeon expiry", wallClockSecondChanged, MAP_autodungeon_checkExpiry},
    {"item boxes", wallClockSecondChanged, ITEMBOX_secondStep},
    {"log flush", wallClockSecondChanged, LOG_flushAll},
    {"cron", nullptr, [] { CRON_getScheduler()->runDue(); }},
    {"http", nullptr, HTTP_pollRequests},
    {"companion store", nullptr, KESHSV_runRequests},
    {"authentication completions", nullptr, AUTH_runCompletions},
    {"garbage collection", garbageCollectionPass, NPC_Lua_FullGC},
    {"remember time", nullptr, rememberTime},
};

}  // namespace

bool MAIN_hourReached(const struct tm& now, const struct tm& prev, int hour) {
    return now.tm_hour == hour && prev.tm_hour != hour;
}

bool MAIN_secondChanged(const struct tm& now, const struct tm& prev) {
    return now.tm_sec != prev.tm_sec || now.tm_min != prev.tm_min;
}

bool MAIN_secondElapsed(int32_t nowSec, int32_t nowUsec, int32_t lastSec, int32_t lastUsec) {
    // 64-bit microseconds, so a long stall or a clock moved forward never wraps into "not yet"; taken
    // as unsigned, a clock moved back counts as due, and the timer restarts from the new time.
    const int64_t elapsed =
        (static_cast<int64_t>(nowSec) - lastSec) * 1000000 + (static_cast<int64_t>(nowUsec) - lastUsec);
    return static_cast<uint64_t>(elapsed) > 999999u;
}

void MAIN_runPass() {
    for (const auto& duty : kPassDuties)
        if (!duty.due || duty.due()) duty.run();
}

namespace {

// The passes until the server stops. A frame of its own, returned from before the linger below: a frame
// unwound by the shutdown's cancellation leaves its address-checker guard marks on the stack.
[[gnu::noinline]] void runUntilStopped() {
    for (;;) {
        SHUTDOWN_mainLoopCheckpoint();
        if (ServerStopFlag.load() == 1) {
            if (ServerThreadTable[THREAD_MAIN].running.load() != 0) {
                CONSOLE_msg(213);
                HTTP_shutdown();
                ServerThreadTable[THREAD_MAIN].running = 0;
            }
            break;
        }
        if (ServerThreadTable[THREAD_MAIN].running.load() == 0) break;
        if (const int32_t pause = GAMERULES_sleepMs(); pause > 0) PLATFORM_sleepMs(pause);
        MAIN_runPass();
    }
}

}  // namespace

void* MAIN_loop(void*) {
    PLATFORM_pinToFirstProcessor();
    runUntilStopped();
    // Shutdown cancels the thread during this wait.
    PLATFORM_threadTestCancel();
    PLATFORM_threadLingerSeconds(30);
    return nullptr;
}
