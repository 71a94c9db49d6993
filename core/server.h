#pragma once
// Process-wide state of the server: the thread slots, the stop flag, the server clock and the build tags.

#include <atomic>
#include <cstdint>
#include <ctime>

// Thread slots: 0 main loop, 1-2 dungeon workers, 3-4 authentication workers, 5-6 database workers.
enum ServerThreadSlot {
    THREAD_MAIN = 0,
    THREAD_DUNGEON0 = 1,
    THREAD_DUNGEON1 = 2,
    THREAD_AUTH0 = 3,
    THREAD_AUTH1 = 4,
    THREAD_DB0 = 5,
    THREAD_DB1 = 6,
    SERVER_THREAD_MAX = 7
};

struct PlatformThread;

struct ServerThreadEntry {
    // Null until main has started the thread; the thread itself reads it to find its slot.
    std::atomic<PlatformThread*> handle;
    std::atomic<int32_t> running;  // 1 from start; each thread clears its own flag when it ends
    int preparedPriority;          // computed, never applied
};

extern ServerThreadEntry ServerThreadTable[SERVER_THREAD_MAX];
extern std::atomic<int32_t> ServerStopFlag;
extern int32_t ServerThreadCount;

struct ServerTime {
    int32_t sec;
    int32_t usec;
};
// "Now" for every subsystem; written only by start-up and the main loop.
extern ServerTime NowTime;
// Signed seconds a game master added to the real clock; MAIN_updateNowTime adds them to NowTime.
extern int32_t NowTimeAdjust;
extern struct tm NowTm;
extern struct tm PreviousLocalTime;

// "@" and eight hex digits of the source revision; the build's "YY.M".
extern char BuildTag[16];
extern char ServerVersion[16];

// NowTime from the real clock plus NowTimeAdjust, kept within 32 bits.
void MAIN_updateNowTime();
// The high-speed communication switch: `nocompress` at start-up, changed by a game master; the
// output path decides on the client's preamble alone.
extern int FastNetFlag;
void SERVER_initBuildInfo();
// The slot of the calling thread, or -1 (workers look themselves up once their handle is stored).
int SERVER_findOwnSlot();

// The loop of the worker threads (database, authentication): waits until main has stored the thread's
// handle, prints `startMessage`, runs `step(slot)` after each `sleepms` pause until the stop flag or the
// slot's own running flag says stop (printing `stopMessage` when it clears the flag), then offers
// cancellation points for 30 seconds, during which shutdown cancels the thread.
void SERVER_workerLoop(int startMessage, int stopMessage, void (*step)(int slot));
