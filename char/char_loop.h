#pragma once
// The character loop: non-player characters walk their wander routes within their bounds, get new
// random routes now and then, and every served character's timed handlers run at their intervals.
// (CHAR_loop and CHAR_runTimerFunctions are declared in char/char_services.h.)

struct Chara;

// Timed handlers (CHAR_LOOPFUNC_PTR, the native loop; CHAR_LUALOOPFUNC_PTR, the script loop).
using CharLoopFunc = void (*)(Chara* chara);

// Sweeps of one CHAR_loop call for a `sleepms` value.
int CHAR_loopSweeps(int sleepMs);
// The rotating start position (tests).
int CHAR_loopStartPosition();
void CHAR_loopResetStartPosition();
