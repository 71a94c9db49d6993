// Battle cost: 500 connected players, each in a battle of its own against the sample's training stump,
// every client answering each command request at once with two normal attacks and, once its battle is
// over, resetting and stepping on to meet it again (the copy's whole town floor is its area). Against the
// same players connected and idle, it measures the duty time of a main-loop pass (median, 99th percentile),
// the thread CPU of the passes and the server CPU per battle turn. Usage: bench_battle [clients] [seconds]
//
// The server runs in-process on the calling thread: start-up on a copy of the sample installation as
// the binary runs it, then whole main-loop passes. The players are placed in the stump's area as a
// login leaves them (no database involved).

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "bench_battle_common.h"
#include "bench_world.h"
#include "char/char_base.h"
#include "core/main_loop.h"
#include "dravo_client.h"
#include "support/test_env.h"

namespace {

constexpr int kFloor = 1000;
constexpr int kSleepMs = 10;
constexpr double kWarmUpSeconds = 2.0;

struct Fighter {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
    bool east = true;
    std::atomic<long> turns{0};
    std::atomic<long> battles{0};
};

// A client answers each command request with two attacks on the enemy, counts the turn movies, and
// after the rewards resets its battle state and steps once inside the area.
void answer(Fighter& f, const std::string& line) {
    if (line.rfind("LYIm ", 0) == 0) {
        const std::string p = bench::payloadOf(line);
        if (p.rfind("P|", 0) == 0) {
            f.client.sendLine(dravo_client::Line("Rg").s("H|A"));
            f.client.sendLine(dravo_client::Line("Rg").s("H|A"));
        } else if (p.rfind("M|", 0) == 0) {
            ++f.turns;
        }
    } else if (line.rfind("Gn ", 0) == 0) {
        ++f.battles;
        f.client.sendLine(dravo_client::Line("eL").i(0));
        f.client.sendLine(dravo_client::Line("zA").i(f.x).i(f.y).s(f.east ? "c" : "g").i(0));
        f.x += f.east ? 1 : -1;
        f.east = !f.east;
    }
}

// The calling thread's user and system CPU seconds.
std::pair<double, double> threadUserSys() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6, u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6};
}

// One timed pass: its wall time and the user and system CPU it took.
struct PassSplit {
    double wallUs, userUs, sysUs;
};

long total(const std::vector<Fighter>& fs, std::atomic<long> Fighter::*field) {
    long n = 0;
    for (const auto& f : fs) n += (f.*field).load();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 500;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    testenv::SampleInstall inst;
    // Every hit takes 1 HP: the stump's 60 HP last many turns, so most turns are plain turns and only
    // a few create or end a battle.
    bench::prepareBattleInstall(inst, clients);
    // The whole town floor meets the stump, so the players can stand apart as a town's players do.
    testenv::writeFile(
        inst.file("data/encount.txt"),
        testenv::readFile(inst.file("data/encount.txt")) +
            "3\t0\t0\t1000\t0\t0\t999\t999\t100\t100\t1\t0\t-1\t0\t2\t-1\t-1\t-1\t-1\t-1\t-1\t-1"
            "\t-1\t-1\t100\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t1\t0\n");
    if (!bench::startBattleServer(inst, clients)) return 1;

    const std::vector<std::pair<int, int>> cells = bench::startCells(kFloor);
    if (cells.empty()) return 1;
    std::vector<Fighter> fs(static_cast<size_t>(clients));
    const bool placed = bench::connectPlayers(
        fs, static_cast<uint16_t>(inst.port()), [&](size_t i) { return cells[i % cells.size()]; },
        [](Fighter& f, int i) {
            const std::string n = "fighter" + std::to_string(i);
            Chara* c = bench::placePlayer(f.fd, kFloor, f.x, f.y, n.c_str());
            if (!c) return false;
            bench::shapePlayer(c, true);
            return true;
        });
    if (!placed) return 1;

    bench::PassFigures idle{}, start{}, fighting{};
    long turns = 0, battles = 0;
    double battleCpu = 0;
    std::vector<PassSplit> splits;
    {
        bench::ClientDriver driver(fs, answer);
        idle = bench::timePasses(seconds, kSleepMs, MAIN_runPass);
        for (auto& f : fs) {
            Chara* c = ConnectTable[f.fd].chara;
            if (c && BATTLE_CreateVsEnemy(c, 0, nullptr) != 0)
                std::fprintf(stderr, "no battle for %s\n", CHAR_getChar(c, CHAR_NAME));
        }
        // The 500 battles start in the same passes, which no running server sees: their start (entries,
        // start events, the first command requests) is timed apart and the figures below are of battles
        // under way.
        start = bench::timePasses(kWarmUpSeconds, kSleepMs, MAIN_runPass);
        const long t0 = total(fs, &Fighter::turns), b0 = total(fs, &Fighter::battles);
        fighting = bench::timePasses(seconds, kSleepMs, [&] {
            const double c0 = bench::threadCpuSeconds(), w0 = bench::wallSeconds();
            const auto [u0, s0] = threadUserSys();
            MAIN_runPass();
            const auto [u1, s1] = threadUserSys();
            splits.push_back({(bench::wallSeconds() - w0) * 1e6, (u1 - u0) * 1e6, (s1 - s0) * 1e6});
            battleCpu += bench::threadCpuSeconds() - c0;
        });
        turns = total(fs, &Fighter::turns) - t0;
        battles = total(fs, &Fighter::battles) - b0;
    }
    const int closed = bench::closedConnections(fs);
    auto line = [](const char* n, const bench::PassFigures& r) {
        std::fprintf(stderr,
                     "  %-8s passes=%zu duty median=%.0f us p99=%.0f us max=%.0f us (thread cpu median=%.0f "
                     "us p99=%.0f us) cpu=%.3f s\n",
                     n, r.passes, r.medianUs, r.p99Us, r.maxUs, r.cpuMedianUs, r.cpuP99Us, r.cpu);
    };
    std::fprintf(stderr, "%d players in battles of their own, both commands sent at once, sleepms %d\n",
                 clients, kSleepMs);
    line("idle", idle);
    line("start", start);
    line("fighting", fighting);
    std::fprintf(stderr, "  turns=%ld battles ended=%ld\n", turns, battles);
    if (turns > 0)
        std::fprintf(stderr, "  server cpu per turn = %.1f us (fighting less idle: %.1f us)\n",
                     battleCpu / turns * 1e6, (fighting.cpu - idle.cpu) / turns * 1e6);
    // Where the slowest passes (those at or above the 99th percentile) spend their time: the battle
    // engine and the rest of the pass run in user time, the sends of the turn's messages in system time.
    std::sort(splits.begin(), splits.end(),
              [](const PassSplit& a, const PassSplit& b) { return a.wallUs > b.wallUs; });
    const size_t slow = std::max<size_t>(1, splits.size() / 100);
    double su = 0, ss = 0, sw = 0;
    for (size_t i = 0; i < slow && i < splits.size(); ++i) {
        sw += splits[i].wallUs;
        su += splits[i].userUs;
        ss += splits[i].sysUs;
    }
    if (!splits.empty())
        std::fprintf(stderr, "  slowest %zu passes: wall %.0f us, user %.0f us, system %.0f us on average\n",
                     slow, sw / static_cast<double>(slow), su / static_cast<double>(slow),
                     ss / static_cast<double>(slow));
    std::fprintf(stderr, "  p99 duty time %.2f ms (target < 5 ms)%s\n", fighting.p99Us / 1000.0,
                 closed ? "  (unexpected: some connections were closed)" : "");
    return 0;
}
