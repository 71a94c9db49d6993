// Per-thread generators behind every roll of the game, seeded once per thread from the random device.
#include "core/random.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t kMinstdModulus = 2147483647u;  // 2^31 - 1

struct ThreadRandom {
    bool initialised = false;
    std::unique_ptr<std::random_device> device;  // closed when the thread ends
    std::mt19937 game;
    std::minstd_rand dungeon;
    std::mt19937 script;
};

thread_local ThreadRandom t_random;
thread_local RandomSource* t_source = nullptr;

uint32_t fallbackSeed() {
    // Only when the random device cannot be opened: the clock and the thread still differ per call.
    static thread_local uint64_t counter = 0;
    const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint64_t tid = std::hash<std::thread::id>{}(std::this_thread::get_id());
    uint64_t x = now ^ (tid * 0x9e3779b97f4a7c15ull) ^ (++counter * 0xbf58476d1ce4e5b9ull);
    x ^= x >> 31;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 29;
    return static_cast<uint32_t>(x);
}

uint32_t deviceDraw(ThreadRandom& r) {
    if (r.device) {
        try {
            return (*r.device)();
        } catch (...) {
        }
    }
    return fallbackSeed();
}

uint32_t minstdSeed(uint32_t draw) {
    const uint32_t seed = draw % kMinstdModulus;
    return seed == 0 ? 1u : seed;
}

inline ThreadRandom& threadRandom() {
    if (!t_random.initialised) UTIL_initThreadRandom();
    return t_random;
}

// Uniform in lo..lo + span - 1 by multiply and reject (Lemire); span 0 stands for all 2^32 values.
inline uint32_t drawSpan(std::mt19937& gen, uint32_t span) {
    uint32_t x = static_cast<uint32_t>(gen());
    if (span == 0) return x;
    uint64_t m = static_cast<uint64_t>(span) * x;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < span) {
        const uint32_t threshold = (0u - span) % span;  // (2^32 - span) mod span
        while (low < threshold) {
            x = static_cast<uint32_t>(gen());
            m = static_cast<uint64_t>(span) * x;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<uint32_t>(m >> 32);
}

}  // namespace

void UTIL_initThreadRandom() {
    ThreadRandom& r = t_random;
    if (r.initialised) return;  // once per thread: a later call keeps the generators as they run
    r.initialised = true;
    if (!r.device) {
        try {
            r.device = std::make_unique<std::random_device>("default");
        } catch (...) {
            r.device.reset();
        }
    }
    r.game.seed(deviceDraw(r));
    r.dungeon.seed(minstdSeed(deviceDraw(r)));
    r.script.seed(deviceDraw(r));
}

void UTIL_seedThreadRandom(uint32_t seed) {
    ThreadRandom& r = t_random;
    r.initialised = true;
    r.game.seed(seed);
    r.dungeon.seed(minstdSeed(seed ^ 0x5bd1e995u));
    r.script.seed(seed ^ 0x9e3779b9u);
}

int UTIL_random(int a, int b) {
    if (a == b) return a;
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    if (t_source) {
        const int v = t_source->draw(lo, hi);
        return v < lo ? lo : (v > hi ? hi : v);
    }
    const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    return static_cast<int>(static_cast<uint32_t>(lo) + drawSpan(threadRandom().game, span));
}

RandomSource* UTIL_setRandomSource(RandomSource* source) {
    RandomSource* previous = t_source;
    t_source = source;
    return previous;
}

int UTIL_randomTo(int n) {
    if (n == 0) return 0;
    return n > 0 ? UTIL_random(0, n) : UTIL_random(n, 0);
}

int UTIL_randomMinstd(int a, int b) {
    if (a == b) return a;
    std::minstd_rand& gen = threadRandom().dungeon;
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    const uint32_t range = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
    constexpr uint32_t kSpan = kMinstdModulus - 2u;  // outputs 1..2^31 - 2 give 0..2^31 - 3
    if (range < kSpan) {
        // Scaled rejection, so that a seed gives the same floors on every build of the server.
        const uint32_t buckets = range + 1u;
        const uint32_t scale = kSpan / buckets;
        const uint32_t limit = buckets * scale;
        uint32_t v = static_cast<uint32_t>(gen()) - 1u;
        while (v >= limit) v = static_cast<uint32_t>(gen()) - 1u;
        return static_cast<int>(static_cast<uint32_t>(lo) + v / scale);
    }
    // Wider than the engine: the standard distribution combines two steps.
    return std::uniform_int_distribution<int>(lo, hi)(gen);
}

std::minstd_rand& UTIL_dungeonMinstd() {
    return threadRandom().dungeon;
}

std::mt19937& UTIL_scriptTwister() {
    return threadRandom().script;
}

std::mt19937& UTIL_gameTwister() {
    return threadRandom().game;
}
