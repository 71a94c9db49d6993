// Sound and watch NPCs: 1,000 players walking in view of a SEPlay and a WatchEx NPC on a sample floor,
// against the same walk with an empty creation table. Measures the duty time of a main-loop pass (the
// pass without its sleep; median, 99th percentile, maximum) and its thread CPU time, and counts the sound
// lines and script talk lines the walkers received.
// Usage: bench_field_watch [clients] [seconds] [groups]
//
// The server runs in-process on the calling thread: start-up on a copy of the sample installation as the
// binary runs it, then whole main-loop passes (MAIN_runPass). The NPC file is written once the floors are
// known and read as start-up reads it; both NPCs are made by the creation table's first generation. The
// players are placed as a login leaves them (no database involved) in groups, each group on the cells
// around its own pair of NPCs and out of view of the other groups (1,000 players all in view of each other
// overflow their connections' write buffers with each other's steps, NPCs or not), and step one cell east
// and back, each step seen by both NPCs of the group.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_world.h"
#include "char/char_base.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/init.h"
#include "core/main_loop.h"
#include "core/setup_config.h"
#include "dravo_client.h"
#include "npc/npc_seplay.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "npc/npc_watchex.h"
#include "support/test_env.h"

extern char** environ;

namespace {

constexpr int kFloor = 1000;
constexpr int kSleepMs = 10;
constexpr int kStepIntervalMs = 400;        // 2.5 cells per second, below the walk speed limit
constexpr int kNear = CHAR_VIEW_RANGE - 1;  // walkers stand (and step) within the NPCs' view
constexpr double kTargetMs = 5.0;
constexpr const char* kScript = "bench_watch.txt";

struct Walker {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
    bool east = true;
    double nextSend = 0;
    std::atomic<long> sounds{0};
    std::atomic<long> talks{0};
};

// The clients run on their own thread, as separate client processes would: they read and count what
// comes and send the due walk messages, checking each socket without waiting, then sleeping 1 ms.
class ClientDriver {
  public:
    explicit ClientDriver(std::vector<Walker>& ws) : ws_(ws), thread_([this] { run(); }) {}
    ~ClientDriver() {
        stop_ = true;
        thread_.join();
    }
    void setWalking(bool on) { walking_ = on; }

  private:
    void run() {
        bool was = false;
        while (!stop_) {
            const double now = bench::wallSeconds();
            const bool walking = walking_;
            if (walking && !was)  // spread the first steps over one interval
                for (size_t i = 0; i < ws_.size(); ++i)
                    ws_[i].nextSend = now + (static_cast<double>(i) / static_cast<double>(ws_.size())) *
                                                kStepIntervalMs / 1e3;
            was = walking;
            for (Walker& w : ws_) {
                w.client.pump(0);
                while (auto line = w.client.readLine(0)) count(w, *line);
                if (!walking || now < w.nextSend) continue;
                w.nextSend = now + kStepIntervalMs / 1e3;
                w.client.sendLine(dravo_client::Line("zA").i(w.x).i(w.y).s(w.east ? "c" : "g").i(0));
                w.x += w.east ? 1 : -1;
                w.east = !w.east;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static void count(Walker& w, const std::string& line) {
        if (line.compare(0, 5, "ftaN ") == 0) ++w.sounds;
        if (line.compare(0, 4, "zdr ") == 0) ++w.talks;
    }
    std::vector<Walker>& ws_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> walking_{false};
    std::thread thread_;
};

// One NPC pinned to (x, y), made at once (any time, whether players are near or not), shown in every
// phase of the day.
std::string npcRow(const char* type, const std::string& name, int x, int y, int loopMs, int image,
                   const std::string& arg) {
    char line[512];
    // type, name, owner, keys 2 and 3, any time, near players, map set, floor, rectangle, second position,
    // flags, loop, direction, image, interval, maximum, phases, argument
    std::snprintf(line, sizeof line,
                  "%s\t%s\t0\t0\t0\t1\t1\t0\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t0\t%d\t4\t%d\t0\t1\t0\t%s\n",
                  type, name.c_str(), kFloor, x, y, x, y, x, y, x, y, loopMs, image, arg.c_str());
    return line;
}

int npcsOfKind(int kind) {
    int n = 0;
    for (int i = CHAR_playerNum + CHAR_petNum; i < CHAR_charaNum; ++i) {
        const Chara* c = &CHAR_charaArray[i];
        n += c->data[CHAR_USE] && c->data[CHAR_WHICHTYPE] == kind ? 1 : 0;
    }
    return n;
}

struct Phase : bench::PassFigures {
    int over = 0;  // passes above the target
};

Phase runPhase(ClientDriver& driver, double seconds) {
    int over = 0;
    driver.setWalking(true);
    Phase r{bench::timePasses(seconds, kSleepMs, [&over] {
        const double t0 = bench::wallSeconds();
        MAIN_runPass();
        over += bench::wallSeconds() - t0 > kTargetMs / 1000.0 ? 1 : 0;
    })};
    driver.setWalking(false);
    bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the last steps and answers
    r.over = over;
    return r;
}

void print(const char* name, const Phase& r) {
    std::fprintf(stderr,
                 "  %-22s passes=%5zu duty median=%5.0f us p99=%6.0f us max=%6.0f us over %.0f ms: %3d "
                 "(thread cpu median=%5.0f us p99=%6.0f us) cpu=%.3f s in %.1f s\n",
                 name, r.passes, r.medianUs, r.p99Us, r.maxUs, kTargetMs, r.over, r.cpuMedianUs, r.cpuP99Us,
                 r.cpu, r.wall);
}

void totals(const std::vector<Walker>& ws, long* sounds, long* talks) {
    *sounds = *talks = 0;
    for (const Walker& w : ws) {
        *sounds += w.sounds;
        *talks += w.talks;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int groups = std::max(1, argc > 3 ? std::atoi(argv[3]) : 10);
    testenv::SampleInstall inst;
    inst.setKey("setup.cf", "fdnum", std::to_string(clients + 16));
    inst.setKey("setup.cf", "authquenum", std::to_string(clients + 16));
    inst.setKey("dravo.cf", "logpacket", "0");
    inst.setKey("setup.cf", "zqgenlogfilename", "");
    testenv::writeFile(inst.file(std::string("data/npc/") + kScript), "block\nmessage 1\n");
    PLATFORM_raiseFileLimit(clients * 2 + 256);
    if (chdir(inst.dir().c_str()) != 0) return 1;
    if (!getenv("BENCH_CONSOLE") && !std::freopen("/dev/null", "w", stdout)) return 1;
    char name[] = "dravo";
    char* args[] = {name, nullptr};
    if (!INIT_startServer(1, args, environ)) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    GameRules.anitcheatingflg = 1;
    GameRules.highspeedblock = 0;
    GameRules.highspeedmovenum = 20;

    // Both NPCs on one start cell, the walkers on the start cells around it.
    const std::vector<std::pair<int, int>> cells = bench::startCells(kFloor);
    if (cells.empty()) return 1;
    // Group centres out of each other's view; both NPCs of a group stand on its centre.
    std::vector<std::pair<int, int>> centres;
    std::vector<std::vector<std::pair<int, int>>> near;
    constexpr int kApart = 2 * CHAR_VIEW_RANGE + 3;
    for (const auto& [cx, cy] : cells) {
        if (static_cast<int>(centres.size()) == groups) break;
        const bool apart = std::all_of(centres.begin(), centres.end(), [&](const auto& c) {
            return std::abs(c.first - cx) >= kApart || std::abs(c.second - cy) >= kApart;
        });
        if (!apart) continue;
        std::vector<std::pair<int, int>> around;
        for (const auto& [x, y] : cells)
            if ((x != cx || y != cy) && std::abs(x - cx) <= kNear && std::abs(y - cy) <= kNear)
                around.emplace_back(x, y);
        if (around.size() < 20) continue;
        centres.emplace_back(cx, cy);
        near.push_back(std::move(around));
    }
    if (static_cast<int>(centres.size()) < groups) {
        std::fprintf(stderr, "room for %zu groups only\n", centres.size());
        return 1;
    }
    std::string file;
    for (size_t g = 0; g < centres.size(); ++g) {
        const auto [x, y] = centres[g];
        file += npcRow("SEPlay", "sound" + std::to_string(g), x, y, 0, 25001, "-1|-1|5");
        file += npcRow("WatchEx", "watcher" + std::to_string(g), x, y, 1000, 25001, kScript);
    }
    testenv::writeFile(SetupConfig.npcfile, file);
    {
        std::lock_guard<PlatformMutex> lock(NpcCreateLock);
        if (!NPC_readNpcFiles()) {
            std::fprintf(stderr, "the NPC file could not be read\n");
            return 1;
        }
    }

    std::vector<Walker> ws(static_cast<size_t>(clients));
    const bool connected = bench::connectPlayers(
        ws, static_cast<uint16_t>(inst.port()),
        [&](size_t i) {
            const std::vector<std::pair<int, int>>& g = near[i % near.size()];
            return g[(i / near.size()) % g.size()];
        },
        [](Walker& w, int i) {
            const std::string n = "walker" + std::to_string(i);
            return bench::placePlayer(w.fd, kFloor, w.x, w.y, n.c_str()) != nullptr;
        });
    if (!connected) return 1;
    if (const int early = bench::closedConnections(ws))
        std::fprintf(stderr, "closed on connecting: %d\n", early);

    Phase without{}, with{};
    long sounds0 = 0, talks0 = 0, sounds = 0, talks = 0;
    {
        ClientDriver driver(ws);
        // The same world and players with an empty creation table: no NPCs.
        const int rows = NpcCreateNum;
        NpcCreateNum = 0;
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the players' first view of each other
        without = runPhase(driver, seconds);
        NpcCreateNum = rows;
        INIT_firstNpcGeneration();
        if (npcsOfKind(NPC_KIND_SEPLAY) != groups || npcsOfKind(NPC_KIND_WATCHEX) != groups) {
            std::fprintf(stderr, "the sound and watch NPCs were not made\n");
            return 1;
        }
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the NPCs shown to the players
        totals(ws, &sounds0, &talks0);
        with = runPhase(driver, seconds);
        totals(ws, &sounds, &talks);
    }
    const int closed = bench::closedConnections(ws);
    std::fprintf(stderr,
                 "floor %d: %d groups, each a SEPlay and a WatchEx with %d players within %d cells, one step "
                 "per player every %d ms, sleepms %d\n",
                 kFloor, groups, clients / groups, kNear, kStepIntervalMs, kSleepMs);
    print("walking without NPCs", without);
    print("walking with the NPCs", with);
    std::fprintf(stderr, "  received while walking with them: %ld sound lines, %ld talk lines\n",
                 sounds - sounds0, talks - talks0);
    if (without.medianUs > 0 && without.p99Us > 0)
        std::fprintf(stderr, "  with against without: median %.2fx, p99 %.2fx\n",
                     with.medianUs / without.medianUs, with.p99Us / without.p99Us);
    std::fprintf(stderr,
                 "  p99 duty time %.2f ms (target < %.0f ms); connections closed by the server: %d of %d\n",
                 with.p99Us / 1000.0, kTargetMs, closed, clients);
    return closed == 0 && with.p99Us < kTargetMs * 1000 ? 0 : 2;
}
