// The character loop: each main-loop pass serves the non-player characters from a rotating start
// position within a time budget: wander routes one step at a time, new random routes at their
// interval, and the timed handlers shared with the players.

#include "char/char_loop.h"

#include <chrono>
#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"

namespace {

// Characters of this kind get no wander step in the loop, but their timed handlers still run.
constexpr int kKindNoLoop = 70;
// Longest route written at once; the terminator comes on top, so the walk queue must hold 64
// bytes.
constexpr int kRouteMax = 63;
constexpr int64_t kSweepBudgetUs = 9999;

// Array index of the next character to look at. It outlives the call, so a sweep cut short by its
// budget resumes there; -1 makes CHAR_loop choose a start anew.
int g_start = -1;

// The microsecond difference may be negative and borrows from the seconds: 9.9 s to 10.1 s gives
// 1000000 - 800000 = 200000.
int64_t elapsedUs(int32_t sec, int32_t usec) {
    // In 64 bits: a script may have put any value into the stored time.
    return (static_cast<int64_t>(NowTime.sec) - sec) * 1000000 + (static_cast<int64_t>(NowTime.usec) - usec);
}

void wander(Chara* c) {
    CharWanderBlock w = CHAR_getWander(c);
    if (!w.on) return;
    char* route = CHAR_getWalkQueue(c);
    if (route[0]) {
        const int interval =
            c->data[CHAR_WALKINTERVAL] > 0 ? c->data[CHAR_WALKINTERVAL] : SetupConfig.walkinterval;
        const int speed = c->data[CHAR_WALKSPEED];
        // Microseconds per millisecond of interval, scaled by speed: speed 200 gives 500, so a 400
        // ms interval elapses after 200000 us.
        const double factor = speed > 0 && speed != 100 ? 100000.0 / speed : 1000.0;
        if (static_cast<double>(elapsedUs(c->data[CHAR_LASTWALKSEC], c->data[CHAR_LASTWALKUSEC])) >=
            interval * factor) {
            // The second modulo lifts negative remainders, so any byte yields 0-7: 'c' gives 2,
            // and the byte just below 'a' gives -1, then 7.
            const int dir = ((static_cast<unsigned char>(route[0]) - 'a') % 8 + 8) % 8;
            const int nx = c->data[CHAR_X] + CHAR_directionTable[dir].dx;
            const int ny = c->data[CHAR_Y] + CHAR_directionTable[dir].dy;
            // A step leaving the wander area is not walked, yet it is still taken off the route
            // below, so the route cannot get stuck at the border.
            if (nx >= w.xMin && nx <= w.xMax && ny >= w.yMin && ny <= w.yMax) CHAR_walk(c, dir, 0);
            if (!CHAR_CheckCharPointer(c)) return;
            route = CHAR_getWalkQueue(c);
            // The length counts the old first letter, which makes the move include the terminator.
            if (route[0]) std::memmove(route, route + 1, std::strlen(route));
            c->data[CHAR_LASTWALKSEC] = NowTime.sec;
            c->data[CHAR_LASTWALKUSEC] = NowTime.usec;
        }
    }
    if (w.mostSteps != 0 && w.interval != 0 &&
        (NowTime.sec > w.nextSec || (NowTime.sec == w.nextSec && NowTime.usec >= w.nextUsec))) {
        // Microseconds carry into seconds: 900000 plus 250 ms is 1150000, stored as one second
        // more and 150000.
        int64_t next = static_cast<int64_t>(NowTime.usec) + static_cast<int64_t>(w.interval) * 1000;
        w.nextSec = NowTime.sec + static_cast<int32_t>(next / 1000000);
        w.nextUsec = static_cast<int32_t>(next % 1000000);
        // w is a copy, so the new due time must be written back. This happens before the draw, so
        // a draw of 0 also waits a whole interval and keeps the old route.
        CHAR_setWander(c, w);
        const int most = w.mostSteps < kRouteMax ? w.mostSteps : kRouteMax;
        const int k = UTIL_random(0, most);
        if (k > 0) {
            route = CHAR_getWalkQueue(c);
            for (int i = 0; i < k; ++i) route[i] = static_cast<char>('a' + UTIL_random(0, 7));
            route[k] = '\0';
        }
    }
}

}  // namespace

// Every kind other than pet and enemy, players included, uses the NPC position.
int CHAR_wanderSlot(int kind) {
    return kind == CHAR_TYPEPET     ? CHAR_PET_WANDER
           : kind == CHAR_TYPEENEMY ? CHAR_ENEMY_WANDER
                                    : CHAR_NPC_WANDER;
}

CharWanderBlock CHAR_getWander(const Chara* c) {
    CharWanderBlock w;
    std::memcpy(&w, &c->data[CHAR_wanderSlot(c->data[CHAR_WHICHTYPE])], sizeof w);
    return w;
}

void CHAR_setWander(Chara* c, const CharWanderBlock& w) {
    std::memcpy(&c->data[CHAR_wanderSlot(c->data[CHAR_WHICHTYPE])], &w, sizeof w);
}

// 9 ms gives 1 sweep, 10 ms gives 2, 25 ms gives 3.
int CHAR_loopSweeps(int sleepMs) {
    return sleepMs < 10 ? 1 : sleepMs / 10 + 1;
}

int CHAR_loopStartPosition() {
    return g_start;
}

void CHAR_loopResetStartPosition() {
    g_start = -1;
}

void CHAR_runTimerFunctions(Chara* c) {
    if (!c) return;
    if (c->data[CHAR_LUA_LOOP] == 1 && c->data[CHAR_LUALOOPINTERVAL] > 0) {
        auto fn = CHAR_getCallback<CharLoopFunc>(c, CHAR_LUALOOPFUNC_PTR);
        if (fn && elapsedUs(c->data[CHAR_LUALOOPSEC], c->data[CHAR_LUALOOPUSEC]) >=
                      static_cast<int64_t>(c->data[CHAR_LUALOOPINTERVAL]) * 1000) {
            fn(c);
            // The time is stamped after the handler and only if the character is still in use,
            // since the handler may have ended it.
            if (c->data[CHAR_USE]) {
                c->data[CHAR_LUALOOPSEC] = NowTime.sec;
                c->data[CHAR_LUALOOPUSEC] = NowTime.usec;
            }
        }
    }
    if (c->data[CHAR_USE] && c->data[CHAR_LOOPINTERVAL] >= 1) {
        auto fn = CHAR_getCallback<CharLoopFunc>(c, CHAR_LOOPFUNC_PTR);
        if (fn && elapsedUs(c->data[CHAR_LOOPSTARTSEC], c->data[CHAR_LOOPSTARTUSEC]) >=
                      static_cast<int64_t>(c->data[CHAR_LOOPINTERVAL]) * 1000) {
            fn(c);
            if (c->data[CHAR_USE]) {
                c->data[CHAR_LOOPSTARTSEC] = NowTime.sec;
                c->data[CHAR_LOOPSTARTUSEC] = NowTime.usec;
            }
        }
    }
}

void CHAR_loop() {
    const int first = CHAR_playerNum;
    const int count = CHAR_charaNum - first;
    if (count <= 0) return;
    if (g_start < first || g_start >= CHAR_charaNum) {
        g_start = 2 * CHAR_playerNum + CHAR_petNum;
        if (g_start < first || g_start >= CHAR_charaNum) g_start = first;
    }
    const int sweeps = CHAR_loopSweeps(GAMERULES_sleepMs());
    for (int s = 0; s < sweeps; ++s) {
        const auto started = std::chrono::steady_clock::now();
        int served = 0;
        bool outOfTime = false;
        for (int v = 0; v < count && !outOfTime; ++v) {
            Chara* c = &CHAR_charaArray[g_start];
            // Advanced before serving, so stopping early leaves it on the next character; it wraps
            // to the first non-player index, not to 0.
            if (++g_start >= CHAR_charaNum) g_start = first;
            if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
            const int kind = c->data[CHAR_WHICHTYPE];
            if (kind != CHAR_TYPEPLAYER && kind != kKindNoLoop) wander(c);
            if (c->data[CHAR_USE]) CHAR_runTimerFunctions(c);
            ++served;
            // The clock is read only after 15, 31, 47 and so on served characters; skipped ones do
            // not count.
            if (served % 16 == 15) {
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count();
                if (us > kSweepBudgetUs) outOfTime = true;
            }
        }
        if (served == 0) break;
    }
}
