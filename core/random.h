#pragma once
// Per-thread random generators: no shared state, no lock.

#include <cstdint>
#include <random>

void UTIL_initThreadRandom();
int UTIL_random(int a, int b);
int UTIL_randomTo(int n);
int UTIL_randomMinstd(int a, int b);
// The dungeon generator's own minstd and the script module MT's twister of this thread.
std::minstd_rand& UTIL_dungeonMinstd();
std::mt19937& UTIL_scriptTwister();
