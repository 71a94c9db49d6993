// NPC generation cost: 10,000 NPC rules that wait for a player, 100 per connected player, each rectangle
// the 11 x 11 cells around its player. Measures the time of each once-a-second generation pass (the
// main-loop pass that carries it) while the rules fill in, and the duty time of a main-loop pass
// (median, 99th percentile, maximum) against the same world with an empty creation table and once every
// rule has made its NPC. Usage: bench_npc_generation [players] [rules per player] [seconds]
//
// The server runs in-process on the calling thread: start-up on a copy of the sample installation as
// the binary runs it, then whole main-loop passes. The players are placed as a login leaves them (no
// database involved); the NPC file is written once the floors are known and read as start-up reads it.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_world.h"
#include "char/char_base.h"
#include "core/game_rules.h"
#include "core/init.h"
#include "core/main_loop.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "dravo_client.h"
#include "lua/lua_services.h"
#include "map/map_floor.h"
#include "npc/npc_services.h"
#include "support/test_env.h"

extern char** environ;

namespace {

constexpr int kFloor = 1000;
constexpr int kSleepMs = 10;
constexpr int kHalf = 5;  // the rectangle: the player's cell +- 5
constexpr double kMaxFillSeconds = 120.0;
constexpr double kTargetMs = 6.0;

struct Watcher {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
};

// The clients read and drop what they are sent, on their own thread, as client processes would.
class Drain {
  public:
    explicit Drain(std::vector<Watcher>& ws) : ws_(ws), thread_([this] { run(); }) {}
    ~Drain() {
        stop_ = true;
        thread_.join();
    }

  private:
    void run() {
        while (!stop_) {
            for (auto& w : ws_) {
                w.client.pump(0);
                while (w.client.readLine(0)) {
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<Watcher>& ws_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Whether every cell of the rectangle around (x, y) lies on the floor and can be walked on, so each of its
// rules can make its NPC.
bool walkableAround(int x, int y) {
    for (int dy = -kHalf; dy <= kHalf; ++dy)
        for (int dx = -kHalf; dx <= kHalf; ++dx)
            if (!MAP_walkAble(MAPSET_NORMAL, kFloor, x + dx, y + dy)) return false;
    return true;
}

// Cells at least `gap` cells apart (in x or y) whose whole rectangle is walkable: at most `n`.
std::vector<std::pair<int, int>> spreadCells(int n, int gap) {
    std::vector<std::pair<int, int>> picked;
    for (const auto& [x, y] : bench::startCells(kFloor)) {
        if (static_cast<int>(picked.size()) >= n) break;
        if (!walkableAround(x, y)) continue;
        bool apart = true;
        for (const auto& [px, py] : picked)
            apart = apart && (std::abs(px - x) >= gap || std::abs(py - y) >= gap);
        if (apart) picked.emplace_back(x, y);
    }
    return picked;
}

// Billboards that wait for a player (any time 0, near players 1), ready again each second, one NPC each.
std::string npcFile(const std::vector<Watcher>& ws, int perPlayer) {
    std::string file;
    char line[256];
    int n = 0;
    for (const Watcher& w : ws)
        for (int k = 0; k < perPlayer; ++k, ++n) {
            std::snprintf(line, sizeof line,
                          // type, name, owner, keys 2 and 3, any time, near players, map set, floor
                          "Billboard\tb%d\t0\t0\t0\t0\t1\t0\t%d\t"
                          // rectangle, second position, flags, loop, direction, image, interval, maximum,
                          // phases, empty argument
                          "%d\t%d\t%d\t%d\t0\t0\t0\t0\t0\t0\t0\t25001\t0\t1\t0\t\n",
                          n, kFloor, w.x - kHalf, w.y - kHalf, w.x + kHalf, w.y + kHalf);
            file += line;
        }
    return file;
}

struct Figures {
    std::vector<double> us;
    double median() const { return bench::at(us, 1, 2); }
    double p99() const { return bench::at(us, 99, 100); }
    double max() const { return us.empty() ? 0 : us.back(); }
    void sort() { std::sort(us.begin(), us.end()); }
};

// What one generation pass printed of itself: its attempts and its own time.
struct SweepLine {
    int tried;
    double ms;
};

// The generation passes' lines of the console file, in order.
std::vector<SweepLine> sweepLines(const std::string& path) {
    std::fflush(stdout);
    std::vector<SweepLine> out;
    const std::string text = testenv::readFile(path);
    const std::string key = "npcgen loop created: ";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        SweepLine l{};
        int cnt = 0;
        if (std::sscanf(text.c_str() + at, "npcgen loop created: %d cnt: %d [%lfms]", &l.tried, &cnt,
                        &l.ms) == 3)
            out.push_back(l);
    }
    return out;
}

// The lines [from, from + n) as figures: their own times and attempts.
void printSweeps(const char* name, const std::vector<SweepLine>& lines, size_t from, size_t n) {
    Figures t;
    std::vector<int> tried;
    for (size_t k = from; k < from + n && k < lines.size(); ++k) {
        t.us.push_back(lines[k].ms * 1000.0);
        tried.push_back(lines[k].tried);
    }
    std::sort(tried.begin(), tried.end());
    t.sort();
    std::fprintf(stderr,
                 "  %-22s sweeps=%5zu median=%7.0f us p99=%7.0f us max=%7.0f us attempts median %d max %d\n",
                 name, t.us.size(), t.median(), t.p99(), t.max(), tried.empty() ? 0 : tried[tried.size() / 2],
                 tried.empty() ? 0 : tried.back());
}

long madeNpcs() {
    long n = 0;
    for (int i = 0; i < NpcCreateNum; ++i) n += NpcCreateTable[i].liveCount;
    return n;
}

// One main-loop pass; true when it carried the generation pass (the loop's once-a-second rule,
// followed here from the same clock).
bool runPass() {
    static ServerTime last{0, 0};
    MAIN_runPass();
    if (!MAIN_secondElapsed(NowTime.sec, NowTime.usec, last.sec, last.usec)) return false;
    last = NowTime;
    return true;
}

void print(const char* name, Figures f) {
    f.sort();
    std::fprintf(stderr, "  %-22s passes=%5zu median=%7.0f us p99=%7.0f us max=%7.0f us\n", name, f.us.size(),
                 f.median(), f.p99(), f.max());
}

}  // namespace

int main(int argc, char** argv) {
    const int players = argc > 1 ? std::atoi(argv[1]) : 100;
    const int perPlayer = argc > 2 ? std::atoi(argv[2]) : 100;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    const int rules = players * perPlayer;
    testenv::SampleInstall inst;
    inst.setKey("setup.cf", "fdnum", std::to_string(players + 16));
    inst.setKey("setup.cf", "authquenum", std::to_string(players + 16));
    inst.setKey("setup.cf", "othercharnum", std::to_string(rules + 2000));
    inst.setKey("setup.cf", "objnum", std::to_string(rules * 2 + 20000));
    inst.setKey("dravo.cf", "logpacket", "0");
    inst.setKey("setup.cf", "zqgenlogfilename", "");
    PLATFORM_raiseFileLimit(players * 2 + 256);
    if (chdir(inst.dir().c_str()) != 0) return 1;
    // The console goes to a file: the generation passes print their own time there (debug level 5).
    const std::string console = inst.file("console.txt");
    if (!std::freopen(console.c_str(), "w", stdout)) return 1;
    char name[] = "dravo";
    char* args[] = {name, nullptr};
    if (!INIT_startServer(1, args, environ)) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    const std::vector<std::pair<int, int>> cells = spreadCells(players, 2 * kHalf + 1);
    if (static_cast<int>(cells.size()) < players) {
        std::fprintf(stderr, "only %zu player cells apart on the floor\n", cells.size());
        return 1;
    }
    std::vector<Watcher> ws(static_cast<size_t>(players));
    for (size_t i = 0; i < ws.size(); ++i) std::tie(ws[i].x, ws[i].y) = cells[i];
    if (!bench::loadNpcFile(npcFile(ws, perPlayer))) return 1;
    // Nobody is in the world yet: every rule is tried once and waits.
    INIT_firstNpcGeneration();

    const bool placed = bench::connectPlayers(
        ws, static_cast<uint16_t>(inst.port()), [&](size_t i) { return cells[i]; },
        [](Watcher& w, int i) {
            const std::string n = "watcher" + std::to_string(i);
            return bench::placePlayer(w.fd, kFloor, w.x, w.y, n.c_str()) != nullptr;
        });
    if (!placed) return 1;
    SetupConfig.debuglevel = 5;

    Figures fillSweepsCpu;
    Figures without, fillSweeps, fillOthers, filled, filledSweeps;
    std::vector<long> madePerSweep;
    double fillWall = 0;
    size_t withoutSweeps = 0;
    {
        Drain drain(ws);
        // The same world with an empty creation table.
        const int rows = NpcCreateNum;
        NpcCreateNum = 0;
        const double w0 = bench::wallSeconds();
        while (bench::wallSeconds() - w0 < seconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
            const double t0 = bench::wallSeconds();
            withoutSweeps += runPass() ? 1 : 0;
            without.us.push_back((bench::wallSeconds() - t0) * 1e6);
        }
        NpcCreateNum = rows;

        const double f0 = bench::wallSeconds();
        long made = madeNpcs();
        while (made < rules && bench::wallSeconds() - f0 < kMaxFillSeconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
            const double t0 = bench::wallSeconds(), c0 = bench::threadCpuSeconds();
            const bool sweep = runPass();
            const double us = (bench::wallSeconds() - t0) * 1e6;
            (sweep ? fillSweeps : fillOthers).us.push_back(us);
            if (!sweep) continue;
            fillSweepsCpu.us.push_back((bench::threadCpuSeconds() - c0) * 1e6);
            const long now = madeNpcs();
            madePerSweep.push_back(now - made);
            made = now;
        }
        fillWall = bench::wallSeconds() - f0;

        const double g0 = bench::wallSeconds();
        while (bench::wallSeconds() - g0 < seconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
            const double t0 = bench::wallSeconds();
            const bool sweep = runPass();
            const double us = (bench::wallSeconds() - t0) * 1e6;
            filled.us.push_back(us);
            if (sweep) filledSweeps.us.push_back(us);
        }
    }
    const int closed = bench::closedConnections(ws);
    std::sort(madePerSweep.begin(), madePerSweep.end());
    std::fprintf(stderr,
                 "%d players, %d rules each in the 11 x 11 cells around its player (%d rules), sleepms %d\n",
                 players, perPlayer, rules, kSleepMs);
    print("empty table", without);
    print("filling: sweep passes", fillSweeps);
    print("  their thread cpu", fillSweepsCpu);
    print("filling: other passes", fillOthers);
    print("filled: all passes", filled);
    print("filled: sweep passes", filledSweeps);
    std::fprintf(stderr, "  made %ld of %d NPCs in %.1f s over %zu sweeps (per sweep: median %ld, max %ld)\n",
                 madeNpcs(), rules, fillWall, madePerSweep.size(),
                 madePerSweep.empty() ? 0 : madePerSweep[madePerSweep.size() / 2],
                 madePerSweep.empty() ? 0 : madePerSweep.back());
    // The passes' own clock, as they print it at debug level 5.
    const std::vector<SweepLine> lines = sweepLines(console);
    const size_t expected = withoutSweeps + fillSweeps.us.size() + filledSweeps.us.size();
    if (lines.size() != expected)
        std::fprintf(stderr, "  (unexpected: %zu generation lines printed, %zu sweep passes counted)\n",
                     lines.size(), expected);
    std::fprintf(stderr, "generation passes, their own time:\n");
    printSweeps("empty table", lines, 0, withoutSweeps);
    printSweeps("filling", lines, withoutSweeps, fillSweeps.us.size());
    printSweeps("filled", lines, withoutSweeps + fillSweeps.us.size(), filledSweeps.us.size());
    Figures own;
    for (const SweepLine& l : lines) own.us.push_back(l.ms * 1000.0);
    // A pass over the target whose thread used less CPU than the target waited for a processor.
    std::string over;
    char one[96];
    for (size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].ms <= kTargetMs) continue;
        const size_t f = k - withoutSweeps;
        const double cpuMs =
            k >= withoutSweeps && f < fillSweepsCpu.us.size() ? fillSweepsCpu.us[f] / 1000.0 : -1;
        std::snprintf(one, sizeof one, " %d/%.2f/%.2f", lines[k].tried, lines[k].ms, cpuMs);
        over += one;
    }
    if (!over.empty())
        std::fprintf(
            stderr,
            "  generation passes over the target (attempts/own ms/thread cpu ms of the whole pass):%s\n",
            over.c_str());
    own.sort();
    fillSweeps.sort();
    // Why attempts made nothing: cells nobody can walk on, no free character entry.
    const std::string text = testenv::readFile(console);
    std::fprintf(stderr,
                 "  failed attempts reported: walk unable (corner cells only) %d, no free character %d\n",
                 testenv::countOf(text, "err: walk unable"), testenv::countOf(text, "err: npc array empty"));
    std::fprintf(stderr,
                 "  longest generation pass %.2f ms, longest main-loop pass carrying one %.2f ms (target: no "
                 "generation pass over %.0f ms)%s\n",
                 own.max() / 1000.0, fillSweeps.max() / 1000.0, kTargetMs,
                 closed ? "  (unexpected: some connections were closed)" : "");
    return 0;
}
