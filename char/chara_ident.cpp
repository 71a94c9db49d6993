// Unique identifiers of pets and enemies (a millisecond clock with a sequence number, in base 62, and a
// random suffix) and the growth-rank drop roll of new enemies.

#include "char/chara_ident.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/game_rules.h"
#include "core/random.h"

namespace {

constexpr int kSequenceMask = 4095;
constexpr int kSequenceBits = 12;
constexpr int kNodeTwoShift = 12;
constexpr int kNodeOneShift = 17;
constexpr int kClockShift = 22;
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The clock follows the monotonic clock from the wall-clock time of the first call on, so identifiers
// never go back when the wall clock is set back.
struct UniqueIdState {
    bool made = false;
    int64_t monotonicStartNs = 0;
    int64_t wallStartMs = 0;
    int64_t lastMs = -1;
    int nodeOne = 0;
    int nodeTwo = 0;
    int sequence = 0;
};
UniqueIdState IdState;
std::mutex IdLock;

int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t clockMs(const UniqueIdState& s) {
    return s.wallStartMs + (monotonicNs() - s.monotonicStartNs) / 1000000;
}

// Writes v (at least 0) in base 62 at out, most significant digit first; the digits written.
size_t writeBase62(uint64_t v, char* out) {
    char reversed[16];
    size_t n = 0;
    do {
        reversed[n++] = kDigits[v % 62];
        v /= 62;
    } while (v != 0);
    for (size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

// Entry k: the ways to take at most k points from five fields of 0-4 points each.
constexpr std::array<int, 22> makeDropTable() {
    std::array<int, 22> ways{};  // exactly k points
    for (int a = 0; a <= 4; ++a)
        for (int b = 0; b <= 4; ++b)
            for (int c = 0; c <= 4; ++c)
                for (int d = 0; d <= 4; ++d)
                    for (int e = 0; e <= 4; ++e) ++ways[a + b + c + d + e];
    std::array<int, 22> atMost{};
    int sum = 0;
    for (int k = 0; k < 22; ++k) atMost[k] = sum += ways[k];
    return atMost;
}
constexpr std::array<int, 22> kDropTable = makeDropTable();
static_assert(kDropTable[0] == 1 && kDropTable[5] == 247 && kDropTable[19] == 3124 && kDropTable[21] == 3125);
constexpr int kNoLoss = 0x44444;
constexpr int kMostPoints = 20;

}  // namespace

int64_t CHARA_nextUniqueValue() {
    std::lock_guard<std::mutex> guard(IdLock);
    UniqueIdState& s = IdState;
    if (!s.made) {
        s.made = true;
        s.monotonicStartNs = monotonicNs();
        s.wallStartMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    }
    int64_t now = clockMs(s);
    if (now == s.lastMs) {
        s.sequence = (s.sequence + 1) & kSequenceMask;
        if (s.sequence == 0)
            while ((now = clockMs(s)) <= s.lastMs) std::this_thread::yield();
    } else {
        s.sequence = 0;
    }
    s.lastMs = now;
    static_assert(kSequenceBits == kNodeTwoShift);
    return ((now - CHARA_UNIQUEID_EPOCH_MS) << kClockShift) |
           (static_cast<int64_t>(s.nodeOne) << kNodeOneShift) |
           (static_cast<int64_t>(s.nodeTwo) << kNodeTwoShift) | s.sequence;
}

void CHARA_writeUniqueId(int64_t value, uint32_t suffix, char* out, size_t size) {
    if (!out || size == 0) return;
    char text[48];
    size_t n = 0;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        text[n++] = '-';
        magnitude = 0 - magnitude;
    }
    n += writeBase62(magnitude, text + n);
    n += writeBase62(suffix, text + n);
    const size_t copy = std::min(n, size - 1);
    std::copy(text, text + copy, out);
    out[copy] = '\0';
}

std::string CHARA_makeUniqueId() {
    const int64_t value = CHARA_nextUniqueValue();
    const uint32_t suffix = static_cast<uint32_t>(UTIL_gameTwister()()) & 0xFFFFu;
    char text[256];
    CHARA_writeUniqueId(value, suffix, text, sizeof text);
    return text;
}

int CHARA_rollRateDrop() {
    int m = GameRules.petdropbpmax;
    if (m <= 0) return kNoLoss;
    m = std::min(m, kMostPoints);
    const int b = UTIL_random(0, kDropTable[m] - 1);
    int t = 0;
    while (t < m && kDropTable[t] < b) ++t;
    if (t == 0) return kNoLoss;
    int order[5] = {0, 1, 2, 3, 4};
    std::shuffle(order, order + 5, UTIL_dungeonMinstd());
    int field[5] = {4, 4, 4, 4, 4};
    for (int i = 0; i < 5 && t > 0; ++i) {
        const int h = UTIL_random(0, std::min(t, 4));
        field[order[i]] = 4 - h;
        t -= h;
    }
    int packed = 0;
    for (int i = 0; i < 5; ++i) packed |= field[i] << (4 * i);
    return packed;
}
