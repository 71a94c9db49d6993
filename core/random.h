#pragma once
// Per-thread random generators: no shared state, no lock.
//
// Each thread seeds its own generators from the system's random device on its first draw, so the
// main loop, the database workers and the dungeon generator never share generator state.

#include <cstdint>
#include <random>

// Seeds the calling thread's game twister, the dungeon minstd and the script twister, once per thread
// (the first draw does it too); later calls leave them as they are.
void UTIL_initThreadRandom();
// Seeds the calling thread's generators from `seed` instead of the random device, so that a test
// sees the same draws on every run.
void UTIL_seedThreadRandom(uint32_t seed);
// Uniform integer between min(a, b) and max(a, b), both included.
int UTIL_random(int a, int b);

// Where UTIL_random and UTIL_randomTo of the calling thread draw from instead of the twister, so a
// test can serve the rolls a battle asks for; `draw` gets the ordered bounds and answers within them.
struct RandomSource {
    virtual int draw(int lo, int hi) = 0;

  protected:
    ~RandomSource() = default;
};
// Installs `source` for the calling thread (null goes back to the twister); answers the previous one.
RandomSource* UTIL_setRandomSource(RandomSource* source);
// Uniform integer in 0..n (n..0 when n is negative); 0 when n is 0.
int UTIL_randomTo(int n);
// Uniform integer between min(a, b) and max(a, b) from the thread's dungeon minstd (the state the
// dungeon generator's draws share), by scaled rejection; a == b gives a without a draw.
int UTIL_randomMinstd(int a, int b);
// The dungeon minstd behind UTIL_randomMinstd and the script module MT's twister of this thread.
std::minstd_rand& UTIL_dungeonMinstd();
std::mt19937& UTIL_scriptTwister();
// The twister behind UTIL_random and UTIL_randomTo of this thread (seeded on first use).
std::mt19937& UTIL_gameTwister();
