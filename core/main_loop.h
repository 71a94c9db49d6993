#pragma once
// The main loop: one thread runs the whole world, pass after pass, until the server stops.

#include <cstdint>
#include <ctime>

// Thread body of slot 0.
void* MAIN_loop(void* unused);
// One pass after the stop check and the sleep (the clock, the timed duties, the network, ...).
void MAIN_runPass();
// Start-up: the 300 s pet-mail pass counts from now, so the first one comes 300 s after start.
void MAIN_restartPetMailTimer();

// Time rules of the timed duties, kept apart so they can be checked against a fake clock.
// The hour of `now` is `hour` and that of `prev` is not (hourly and daily duties).
bool MAIN_hourReached(const struct tm& now, const struct tm& prev, int hour);
// The wall clock's second has changed between the two passes.
bool MAIN_secondChanged(const struct tm& now, const struct tm& prev);
// More than a second (64-bit microseconds, taken as unsigned) has passed since `lastSec`/`lastUsec`.
bool MAIN_secondElapsed(int32_t nowSec, int32_t nowUsec, int32_t lastSec, int32_t lastUsec);
