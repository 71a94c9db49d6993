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
#include <random>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "bench_net_common.h"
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

uint16_t localPort(const dravo_client::Client& c) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(c.socket(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

int fdOf(const dravo_client::Client& c) {
    const uint16_t p = localPort(c);
    for (int fd = 0; fd < ConnectTableSize; ++fd)
        if (ConnectTable[fd].use && ConnectTable[fd].peer.port == p) return fd;
    return -1;
}

// A player standing at (x, y) on the connection, as the login sequence leaves it.
bool placePlayer(int fd, int x, int y, int n) {
    Chara* c = CHAR_takeFreeEntry(0);
    if (!c) return false;
    CHAR_clearChara(c);
    CHAR_initChara(c, CHAR_TYPEPLAYER);
    c->data[CHAR_USE] = 1;
    c->data[CHAR_ACTIVE] = 1;
    c->data[CHAR_MAPID] = MAPSET_NORMAL;
    c->data[CHAR_FLOOR] = kFloor;
    c->data[CHAR_X] = x;
    c->data[CHAR_Y] = y;
    c->data[CHAR_FD] = fd;
    c->data[CHAR_WALKSPEED] = 100;
    c->data[CHAR_POSE] = -1;
    c->data[CHAR_WALKINGPET] = -1;
    c->data[CHAR_RIDEPET] = -1;
    c->data[CHAR_HEADIMAGE] = -1;
    c->data[CHAR_BASEIMAGENUMBER] = 100002;
    std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "walker%d", n);
    ObjectRecord o{};
    o.type = OBJTYPE_CHARA;
    o.index = c->data[CHAR_INDEX];
    o.mapid = MAPSET_NORMAL;
    o.floor = kFloor;
    o.x = x;
    o.y = y;
    c->data[CHAR_OBJINDEX] = OBJECT_addObject(&o);
    if (c->data[CHAR_OBJINDEX] < 0) return false;
    CHAR_setPlayerCallbackDefaults(c);
    Connect& k = ConnectTable[fd];
    k.state = CONNECT_STATE_LOGIN;
    k.loginState = LOGIN_IN_WORLD;
    k.chara = c;
    return true;
}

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

struct PhaseResult {
    double medianUs, p99Us, maxUs, cpuMedianUs, cpuP99Us, cpu, queueCpu, wall;
    long steps;
    size_t passes;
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
    std::vector<double> duty, dutyCpu;
    const long steps0 = totalSteps();
    double cpu = 0, queueCpu = 0;
    driver.setWalking(walking);
    const double w0 = bench::wallSeconds();
    while (bench::wallSeconds() - w0 < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
        const double c0 = bench::threadCpuSeconds(), t0 = bench::wallSeconds();
        bench::pass();
        const double c1 = bench::threadCpuSeconds();
        walkDuty();
        duty.push_back((bench::wallSeconds() - t0) * 1e6);
        const double c2 = bench::threadCpuSeconds();
        dutyCpu.push_back((c2 - c0) * 1e6);
        cpu += c2 - c0;
        queueCpu += c2 - c1;
    }
    driver.setWalking(false);
    std::sort(duty.begin(), duty.end());
    std::sort(dutyCpu.begin(), dutyCpu.end());
    PhaseResult r{};
    r.passes = duty.size();
    r.medianUs = duty.empty() ? 0 : duty[duty.size() / 2];
    r.p99Us = duty.empty() ? 0 : duty[std::min(duty.size() - 1, duty.size() * 99 / 100)];
    r.maxUs = duty.empty() ? 0 : duty.back();
    r.cpuMedianUs = dutyCpu.empty() ? 0 : dutyCpu[dutyCpu.size() / 2];
    r.cpuP99Us = dutyCpu.empty() ? 0 : dutyCpu[std::min(dutyCpu.size() - 1, dutyCpu.size() * 99 / 100)];
    r.cpu = cpu;
    r.queueCpu = queueCpu;
    r.wall = bench::wallSeconds() - w0;
    r.steps = totalSteps() - steps0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    PLATFORM_raiseFileLimit(clients * 2 + 64);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    const uint16_t port = bench::startServer(clients + 16);
    SetupConfig.walkinterval = 100;
    SetupConfig.objnum = clients + 256;
    GameRules.anitcheatingflg = 1;
    GameRules.highspeedblock = 0;
    GameRules.highspeedmovenum = 20;
    std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "%s/data/maptile.txt",
                  DRAVO_SAMPLE_DIR);
    if (MAP_readImageFile() != 1 || OBJECT_initObjectArray(SetupConfig.objnum) != 1 ||
        MAP_readMapDir(MAPSET_NORMAL, DRAVO_SAMPLE_DIR "/data/map") != 1 ||
        WARP_readWarpFileFrom(DRAVO_SAMPLE_DIR "/data/warp.txt") != 1 ||
        !CHAR_initCharArray(clients + 16, 16, 16)) {
        std::fprintf(stderr, "world set-up failed\n");
        return 1;
    }
    MapsReady = true;
    const int w = MAP_getFloorXSize(MAPSET_NORMAL, kFloor), h = MAP_getFloorYSize(MAPSET_NORMAL, kFloor);
    // Start cells: walkable with a walkable east neighbour, spread over the floor.
    std::vector<std::pair<int, int>> cells;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; ++x)
            if (MAP_walkAble(MAPSET_NORMAL, kFloor, x, y) && MAP_walkAble(MAPSET_NORMAL, kFloor, x + 1, y))
                cells.emplace_back(x, y);
    if (cells.empty()) return 1;
    std::mt19937 rng(7);
    std::shuffle(cells.begin(), cells.end(), rng);

    std::vector<Walker> ws(static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        Walker& wk = ws[static_cast<size_t>(i)];
        if (!wk.client.connect("127.0.0.1", port)) {
            std::fprintf(stderr, "connect %d failed (file limit?)\n", i);
            return 1;
        }
        do bench::pass();
        while ((wk.fd = fdOf(wk.client)) < 0);
        const auto& cell = cells[static_cast<size_t>(i) % cells.size()];
        wk.x = cell.first;
        wk.y = cell.second;
        if (!placePlayer(wk.fd, wk.x, wk.y, i)) {
            std::fprintf(stderr, "player %d could not be placed\n", i);
            return 1;
        }
    }
    for (auto& wk : ws) CHAR_sendAroundAll(ConnectTable[wk.fd].chara);

    PhaseResult silent{}, walking{};
    {
        ClientDriver driver(ws);
        silent = runPhase(driver, seconds, false);
        walking = runPhase(driver, seconds, true);
    }
    int closed = 0;
    for (auto& wk : ws) closed += ConnectTable[wk.fd].use && !ConnectTable[wk.fd].closed ? 0 : 1;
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
    NET_closeListenSocket();
    CONNECT_closeAll();
    kwelproto_freeServer();
    return 0;
}
