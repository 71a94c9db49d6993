// Walking cost: 1,000 connected players on one sample floor, each sending a one-cell walk message at the
// allowed speed, against the same players connected and silent. Measures the duty time of a main-loop
// pass (the pass without its sleep; median and 99th percentile), the thread CPU time of the same passes
// (a pass whose wall time is far above its CPU time waited for a processor), and the server CPU per
// step taken.
// Usage: bench_walk [clients] [seconds]
//
// The server side runs in-process on the calling thread as the main loop runs it: the network duties,
// then the walk queue of every player. The players are placed on the floor the way a login leaves them
// (world object, connection, default callbacks), so no database is involved.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_net_common.h"
#include "bench_world.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/util.h"
#include "dravo_client.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "map/map_warp.h"
#include "platform/socket.h"

namespace {

constexpr int kFloor = 1000;
constexpr int kStepIntervalMs = 400;  // 2.5 cells per second, below the 4.85 limit
constexpr int kSleepMs = 10;

struct Walker {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
    bool east = true;
    double nextSend = 0;
};

// The walk-queue duty of the main loop for every player.
void walkDuty() {
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
        CHAR_pacedWalkQueueStep(c);
    }
}

long totalSteps() {
    long n = 0;
    for (int i = 0; i < CHAR_playerNum; ++i) n += CHAR_charaArray[i].data[CHAR_WALKCOUNT];
    return n;
}

struct PhaseResult : bench::PassFigures {
    double queueCpu = 0;
    long steps = 0;
};

// The clients run on their own thread, as separate client processes would: they read what comes and
// send the due walk messages. The server thread only sleeps and runs its passes. The driver checks each
// socket without waiting, then sleeps 1 ms; a driver that slept in one poll over all the sockets, woken
// by the server's sends, gave a worse p99 in the same runs (11-12 ms against 4-8 ms).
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
            if (walking_ && !was)  // spread the first messages over one interval
                for (size_t i = 0; i < ws_.size(); ++i)
                    ws_[i].nextSend = now + (static_cast<double>(i) / static_cast<double>(ws_.size())) *
                                                kStepIntervalMs / 1e3;
            was = walking_;
            for (auto& w : ws_) {
                w.client.pump(0);
                w.client.clearPlain();
                if (!walking_ || now < w.nextSend) continue;
                w.nextSend = now + kStepIntervalMs / 1e3;
                w.client.sendLine(dravo_client::Line("zA").i(w.x).i(w.y).s(w.east ? "c" : "g").i(0));
                w.x += w.east ? 1 : -1;
                w.east = !w.east;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<Walker>& ws_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> walking_{false};
    std::thread thread_;
};

PhaseResult runPhase(ClientDriver& driver, double seconds, bool walking) {
    const long steps0 = totalSteps();
    double queueCpu = 0;
    driver.setWalking(walking);
    PhaseResult r{bench::timePasses(seconds, kSleepMs, [&] {
        bench::pass();
        const double c1 = bench::threadCpuSeconds();
        walkDuty();
        queueCpu += bench::threadCpuSeconds() - c1;
    })};
    driver.setWalking(false);
    r.queueCpu = queueCpu;
    r.steps = totalSteps() - steps0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const uint16_t port = bench::startForPlayers(clients);
    if (port == 0) return 1;
    SetupConfig.objnum = clients + 256;
    GameRules.anitcheatingflg = 1;
    GameRules.highspeedblock = 0;
    GameRules.highspeedmovenum = 20;
    if (!bench::loadSampleWorld(clients)) return 1;
    const int w = MAP_getFloorXSize(MAPSET_NORMAL, kFloor), h = MAP_getFloorYSize(MAPSET_NORMAL, kFloor);
    // Start cells spread over the floor; more players than cells share them.
    const std::vector<std::pair<int, int>> cells = bench::startCells(kFloor);
    if (cells.empty()) return 1;

    std::vector<Walker> ws(static_cast<size_t>(clients));
    const bool placed = bench::connectPlayers(
        ws, port, [&](size_t i) { return cells[i % cells.size()]; },
        [](const Walker& wk, int i) {
            const std::string name = "walker" + std::to_string(i);
            return bench::placePlayer(wk.fd, kFloor, wk.x, wk.y, name.c_str()) != nullptr;
        });
    if (!placed) return 1;

    PhaseResult silent{}, walking{};
    {
        ClientDriver driver(ws);
        silent = runPhase(driver, seconds, false);
        walking = runPhase(driver, seconds, true);
    }
    const int closed = bench::closedConnections(ws);
    std::fprintf(stderr,
                 "floor %d (%dx%d), %d players, one walk message per player every %d ms, sleepms %d\n",
                 kFloor, w, h, clients, kStepIntervalMs, kSleepMs);
    auto line = [](const char* name, const PhaseResult& r) {
        std::fprintf(
            stderr,
            "  %-8s passes=%zu duty median=%.0f us p99=%.0f us max=%.0f us (thread cpu median=%.0f us "
            "p99=%.0f us) cpu=%.3f s (walk queue %.3f s) steps=%ld\n",
            name, r.passes, r.medianUs, r.p99Us, r.maxUs, r.cpuMedianUs, r.cpuP99Us, r.cpu, r.queueCpu,
            r.steps);
    };
    line("silent", silent);
    line("walking", walking);
    if (walking.steps > 0)
        std::fprintf(stderr, "  server cpu per step = %.1f us (walking less silent: %.1f us)\n",
                     walking.cpu / walking.steps * 1e6, (walking.cpu - silent.cpu) / walking.steps * 1e6);
    std::fprintf(stderr, "  p99 duty time %.2f ms (target < 5 ms)%s\n", walking.p99Us / 1000.0,
                 closed ? "  (unexpected: some connections were closed)" : "");
    bench::stopServer();
    return 0;
}
