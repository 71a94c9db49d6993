// Walking past watching NPCs: connected players walking on the cells within view of one SEPlay (a sound
// for each action of a character it sees) and one WatchEx (its event script for each step of a player it
// sees), against the same players walking with an empty creation table. Measures the duty time of a
// main-loop pass (the pass without its sleep; median, 99th percentile, maximum) and its thread CPU time.
// Usage: bench_walk_watchers [clients] [seconds] [step interval ms]
//
// The server runs in-process on the calling thread: start-up on a copy of the sample installation as the
// binary runs it, then whole main-loop passes (MAIN_runPass). The NPC file is written once the floors are
// known and read as start-up reads it; the two NPCs are made by the creation table's first generation,
// each through its type's init. The players are placed as a login leaves them (no database involved) on
// the cells whose east neighbour is walkable too, within view of both NPCs, and their clients send the
// walk message "zA" (one cell east, then back west) that the input pass hands to the walk handler.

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
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/init.h"
#include "core/main_loop.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "dravo_client.h"
#include "lua/lua_services.h"
#include "map/map_floor.h"
#include "npc/npc_seplay.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "npc/npc_watchex.h"
#include "support/test_env.h"

namespace {

constexpr int kFloor = 1000;
constexpr int kSleepMs = 10;
constexpr int kSound = 5;
constexpr const char* kScript = "watchex.txt";  // the sample's: one talk line to the walker
constexpr double kTargetMs = 5.0;

struct Walker {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
    bool east = true;
    double nextSend = 0;
    // Written by the client thread, read after it stopped.
    long sent = 0;
    long sounds = 0;  // ftaN lines
    long talks = 0;   // zdr lines (the players say nothing: all of them are the watcher's script)
};

// The clients run on their own thread, as separate client processes would: they read and count what
// comes and, while walking, send the due walk message, checking each socket without waiting, then
// sleeping 1 ms (as bench_walk's driver does).
class ClientDriver {
  public:
    ClientDriver(std::vector<Walker>& ws, int intervalMs)
        : ws_(ws), interval_(intervalMs / 1e3), thread_([this] { run(); }) {}
    ~ClientDriver() {
        stop_ = true;
        thread_.join();
    }
    void setWalking(bool on) { walking_ = on; }
    void setCounting(bool on) { counting_ = on; }

  private:
    void run() {
        bool was = false;
        while (!stop_) {
            const double now = bench::wallSeconds();
            const bool walking = walking_, counting = counting_;
            if (walking && !was)  // spread the first messages over one interval
                for (size_t i = 0; i < ws_.size(); ++i)
                    ws_[i].nextSend =
                        now + (static_cast<double>(i) / static_cast<double>(ws_.size())) * interval_;
            was = walking;
            for (auto& w : ws_) {
                w.client.pump(0);
                while (auto line = w.client.readLine(0))
                    if (counting) count(w, *line);
                if (!walking || now < w.nextSend) continue;
                w.nextSend = now + interval_;
                w.client.sendLine(dravo_client::Line("zA").i(w.x).i(w.y).s(w.east ? "c" : "g").i(0));
                w.x += w.east ? 1 : -1;
                w.east = !w.east;
                ++w.sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static void count(Walker& w, const std::string& line) {
        if (line.compare(0, 5, "ftaN ") == 0) ++w.sounds;
        if (line.compare(0, 4, "zdr ") == 0) ++w.talks;
    }
    std::vector<Walker>& ws_;
    double interval_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> walking_{false};
    std::atomic<bool> counting_{false};
    std::thread thread_;
};

// Both cells a walker uses (x and x + 1) within view of both NPCs, at (nx, ny) and (nx + 1, ny).
bool inViewOfBoth(int x, int y, int nx, int ny) {
    return x >= nx + 1 - CHAR_VIEW_RANGE && x + 1 <= nx + CHAR_VIEW_RANGE &&
           std::abs(y - ny) <= CHAR_VIEW_RANGE;
}

// The cell for the NPC pair whose view holds the most start cells (looking at every third column and
// row: the whole floor squared would take long).
std::pair<int, int> busiestSpot(const std::vector<std::pair<int, int>>& cells) {
    std::pair<int, int> best{-1, -1};
    size_t most = 0;
    for (const auto& [nx, ny] : cells) {
        if (nx % 3 != 0 || ny % 3 != 0) continue;
        const size_t n = static_cast<size_t>(std::count_if(cells.begin(), cells.end(), [&](const auto& c) {
            return inViewOfBoth(c.first, c.second, nx, ny);
        }));
        if (n > most) {
            most = n;
            best = {nx, ny};
        }
    }
    return best;
}

struct Phase : bench::PassFigures {
    int over = 0;  // passes above the target
    long sent = 0, sounds = 0, talks = 0, steps = 0;
};

long totalSteps() {
    long n = 0;
    for (int i = 0; i < CHAR_playerNum; ++i) n += CHAR_charaArray[i].data[CHAR_WALKCOUNT];
    return n;
}

// Walking for `seconds` of whole main-loop passes, counting those above the target; then a second of
// passes for the last answers, not timed.
Phase runPhase(std::vector<Walker>& ws, int intervalMs, double seconds) {
    for (auto& w : ws) w.sent = w.sounds = w.talks = 0;
    const long steps0 = totalSteps();
    int over = 0;
    Phase r{};
    {
        ClientDriver driver(ws, intervalMs);
        driver.setCounting(true);
        driver.setWalking(true);
        r = Phase{bench::timePasses(seconds, kSleepMs, [&over] {
            const double t0 = bench::wallSeconds();
            MAIN_runPass();
            over += bench::wallSeconds() - t0 > kTargetMs / 1000.0 ? 1 : 0;
        })};
        driver.setWalking(false);
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });
    }
    r.over = over;
    r.steps = totalSteps() - steps0;
    for (const auto& w : ws) {
        r.sent += w.sent;
        r.sounds += w.sounds;
        r.talks += w.talks;
    }
    return r;
}

void print(const char* name, const Phase& r) {
    std::fprintf(stderr,
                 "  %-22s passes=%5zu duty median=%5.0f us p99=%6.0f us max=%6.0f us over %.0f ms: %3d "
                 "(thread cpu median=%5.0f us p99=%6.0f us) cpu=%.3f s in %.1f s\n",
                 name, r.passes, r.medianUs, r.p99Us, r.maxUs, kTargetMs, r.over, r.cpuMedianUs, r.cpuP99Us,
                 r.cpu, r.wall);
    std::fprintf(stderr, "  %-22s walk messages=%ld steps=%ld ftaN=%ld zdr=%ld, cpu per step %.1f us\n", "",
                 r.sent, r.steps, r.sounds, r.talks, r.steps > 0 ? r.cpu / r.steps * 1e6 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int intervalMs = argc > 3 ? std::atoi(argv[3]) : 400;  // bench_walk's pace: 2.5 cells a second
    testenv::SampleInstall inst;
    bench::sizeInstall(inst, clients);
    if (!bench::startInstalledServer(inst, clients)) return 1;
    // As bench_walk: walking at most every 100 ms, the speed check on but never blocking.
    SetupConfig.walkinterval = 100;
    GameRules.anitcheatingflg = 1;
    GameRules.highspeedblock = 0;
    GameRules.highspeedmovenum = 20;

    // The SEPlay and the WatchEx side by side where their view holds the most cells; the walkers on
    // those cells, several to a cell when there are more walkers than cells.
    const std::vector<std::pair<int, int>> all = bench::startCells(kFloor);
    const auto [nx, ny] = busiestSpot(all);
    if (nx < 0) return 1;
    std::vector<std::pair<int, int>> cells;
    for (const auto& c : all)
        if (inViewOfBoth(c.first, c.second, nx, ny)) cells.push_back(c);
    const std::string file =
        bench::npcRow("SEPlay", "sound", kFloor, nx, ny, 1000, 0, 100301, "-1|-1|" + std::to_string(kSound)) +
        bench::npcRow("WatchEx", "watcher", kFloor, nx + 1, ny, 1000, 0, 100300, kScript);
    if (!bench::loadNpcFile(file)) return 1;

    std::vector<Walker> ws(static_cast<size_t>(clients));
    const bool connected = bench::placeConnectedPlayers(
        ws, static_cast<uint16_t>(inst.port()), [&](size_t i) { return cells[i % cells.size()]; },
        [](Walker& w, int i) {
            const std::string n = "walker" + std::to_string(i);
            Chara* c = bench::placePlayer(w.fd, kFloor, w.x, w.y, n.c_str());
            if (!c) return false;
            std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "bench%d", i);
            return true;
        });
    if (!connected) return 1;

    // Phase 1: the same world and walk with an empty creation table: neither NPC exists.
    const int rows = NpcCreateNum;
    NpcCreateNum = 0;
    {
        // The players' first view of each other: each shown to those around it, as a character that
        // appears is, ten players a pass while the clients read. Not the login's full view
        // (CHAR_sendAroundAll): in so dense a crowd its one line of everything in view passes the
        // connection's 32 KB write area, and the server closes the connection.
        ClientDriver silent(ws, intervalMs);
        for (size_t i = 0; i < ws.size(); ++i) {
            CHAR_sendObjectToAround(ConnectTable[ws[i].fd].chara->data[CHAR_OBJINDEX]);
            if (i % 10 == 9) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
                MAIN_runPass();
            }
        }
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });
    }
    const Phase without = runPhase(ws, intervalMs, seconds);
    NpcCreateNum = rows;
    // The two NPCs, made as start-up makes the first NPCs.
    INIT_firstNpcGeneration();
    const std::vector<Chara*> sounds = bench::npcsOfKind(NPC_KIND_SEPLAY);
    const std::vector<Chara*> watchers = bench::npcsOfKind(NPC_KIND_WATCHEX);
    if (sounds.size() != 1 || watchers.size() != 1 || watchers[0]->data[CHAR_NPC_SHOWN] != 1) {
        std::fprintf(stderr, "made %zu SEPlay and %zu WatchEx NPCs (one shown of each expected)\n",
                     sounds.size(), watchers.size());
        return 1;
    }
    {
        ClientDriver silent(ws, intervalMs);
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the NPCs' first lines
    }
    // Phase 2: the same walk in view of both.
    const Phase with = runPhase(ws, intervalMs, seconds);
    const int closed = bench::closedConnections(ws);

    std::fprintf(
        stderr,
        "floor %d: SEPlay at (%d,%d), WatchEx at (%d,%d), %d players on the %zu cells in view of both, "
        "one walk message each every %d ms, sleepms %d\n",
        kFloor, nx, ny, nx + 1, ny, clients, cells.size(), intervalMs, kSleepMs);
    print("without the NPCs", without);
    print("with SEPlay and WatchEx", with);
    // Each step in view: one sound to the walker (SEPlay) and one talk line of the script (WatchEx).
    const bool answered = with.sounds == with.steps && with.talks == with.steps && without.sounds == 0;
    std::fprintf(stderr, "  every step answered with one ftaN and one zdr: %s\n", answered ? "yes" : "NO");
    if (without.medianUs > 0 && without.p99Us > 0)
        std::fprintf(stderr, "  with against without: median %.2fx, p99 %.2fx; cpu per step +%.1f us\n",
                     with.medianUs / without.medianUs, with.p99Us / without.p99Us,
                     with.steps > 0 && without.steps > 0
                         ? (with.cpu / with.steps - without.cpu / without.steps) * 1e6
                         : 0.0);
    std::fprintf(stderr, "  p99 duty time %.2f ms (target < %.0f ms)\n", with.p99Us / 1000.0, kTargetMs);
    if (closed) std::fprintf(stderr, "  unexpected: the server closed %d connections\n", closed);
    return answered && closed == 0 && with.p99Us < kTargetMs * 1000 ? 0 : 2;
}
