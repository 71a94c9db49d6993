#pragma once
// The character loop: non-player characters walk their wander routes within their bounds, get new
// random routes now and then, and every served character's timed handlers run at their intervals.
// (CHAR_loop and CHAR_runTimerFunctions are declared in char/char_services.h.)

#include <cstdint>

struct Chara;

// The wander block as it lies in five slots of a non-player record (each kind has its own place).
struct CharWanderBlock {
    uint8_t on;
    uint8_t mostSteps;
    uint16_t interval;  // milliseconds between two routes
    int32_t nextSec;    // when the next route is drawn
    int32_t nextUsec;
    int16_t xMin, xMax, yMin, yMax;  // the cells the wanderer may enter
};
static_assert(sizeof(CharWanderBlock) == 20, "the wander block takes slots n..n+4");

// The first slot of the wander block of a kind: pets, enemies and all other kinds have their own.
int CHAR_wanderSlot(int kind);
CharWanderBlock CHAR_getWander(const Chara* chara);
void CHAR_setWander(Chara* chara, const CharWanderBlock& block);

// Timed handlers (CHAR_LOOPFUNC_PTR, the native loop; CHAR_LUALOOPFUNC_PTR, the script loop).
using CharLoopFunc = void (*)(Chara* chara);

// Sweeps of one CHAR_loop call for a `sleepms` value.
int CHAR_loopSweeps(int sleepMs);
// The rotating start position (tests).
int CHAR_loopStartPosition();
void CHAR_loopResetStartPosition();
