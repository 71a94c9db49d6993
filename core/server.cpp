// Process-wide state of the server: the thread slots, the stop flag, the server clock and the build tags.
#include "core/server.h"

#include <chrono>
#include <cstdio>

#include "core/console.h"
#include "core/game_rules.h"
#include "platform/clock.h"
#include "platform/thread.h"

extern const char kBuildRevision[];
extern const int kBuildYear;
extern const int kBuildMonth;

ServerThreadEntry ServerThreadTable[SERVER_THREAD_MAX];
std::atomic<int32_t> ServerStopFlag{0};
int32_t ServerThreadCount = 0;

ServerTime NowTime;
int32_t NowTimeAdjust = 0;
struct tm NowTm;
struct tm PreviousLocalTime;

char BuildTag[16];
char ServerVersion[16];

void MAIN_updateNowTime() {
    int32_t sec = 0, usec = 0;
    PLATFORM_realTime(&sec, &usec);
    int64_t adjusted = static_cast<int64_t>(sec) + NowTimeAdjust;
    if (adjusted > INT32_MAX) adjusted = INT32_MAX;
    if (adjusted < INT32_MIN) adjusted = INT32_MIN;
    NowTime.sec = static_cast<int32_t>(adjusted);
    NowTime.usec = usec;
}

void SERVER_initBuildInfo() {
    std::snprintf(BuildTag, sizeof BuildTag, "@%s", kBuildRevision);
    std::snprintf(ServerVersion, sizeof ServerVersion, "%d.%d", kBuildYear % 100, kBuildMonth);
}

int SERVER_findOwnSlot() {
    for (int i = 0; i < SERVER_THREAD_MAX; ++i) {
        PlatformThread* h = ServerThreadTable[i].handle;
        if (h && PLATFORM_isCurrentThread(h)) return i;
    }
    return -1;
}

namespace {

// The worker's steps until the server stops it. A frame of its own, returned from before the linger in
// SERVER_workerLoop: a frame unwound by the shutdown's cancellation leaves its address-checker guard marks
// on the stack.
[[gnu::noinline]] void workUntilStopped(int startMessage, int stopMessage, void (*step)(int slot)) {
    int slot = -1;
    while (slot < 0) {
        PLATFORM_sleepMs(1000);
        slot = SERVER_findOwnSlot();
    }
    CONSOLE_msg(startMessage);
    for (;;) {
        if (ServerStopFlag.load() == 1 && ServerThreadTable[slot].running.load() != 0) {
            ServerThreadTable[slot].running.store(0);
            CONSOLE_msg(stopMessage);
        }
        if (ServerThreadTable[slot].running.load() == 0) break;
        // One read: a script may change the pause meanwhile.
        if (const int32_t pause = GAMERULES_sleepMs(); pause >= 0) PLATFORM_sleepMs(pause);
        step(slot);
    }
}

}  // namespace

void SERVER_workerLoop(int startMessage, int stopMessage, void (*step)(int slot)) {
    workUntilStopped(startMessage, stopMessage, step);
    // Shutdown cancels the thread during this wait.
    PLATFORM_threadLingerSeconds(30);
}
