#pragma once
// Shared set-up of the benchmarks of players on a sample floor: the sample's floors read in-process,
// the start cells, test clients connected and their players placed as a login leaves them (no
// database involved), and the timing of main-loop passes.

#include <netinet/in.h>
#include <unistd.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_net_common.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/game_rules.h"
#include "core/init.h"
#include "core/setup_config.h"
#include "dravo_client.h"
#include "lua/lua_services.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "map/map_warp.h"
#include "npc/npc_services.h"
#include "platform/socket.h"
#include "support/test_env.h"

extern char** environ;

namespace bench {

// Raises the open-file limit for `players` clients and their connections, sends standard output (the
// server's console) to /dev/null and brings up the network layer with room for them, players walking
// at most every 100 ms; the port, 0 when standard output could not be moved.
inline uint16_t startForPlayers(int players) {
    PLATFORM_raiseFileLimit(players * 2 + 64);
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    const uint16_t port = startServer(players + 16);
    SetupConfig.walkinterval = 100;
    return port;
}

// Sizes a sample install for `clients` connections, with the packet log and the generation log off.
inline void sizeInstall(testenv::SampleInstall& inst, int clients) {
    inst.setKey("setup.cf", "fdnum", std::to_string(clients + 16));
    inst.setKey("setup.cf", "authquenum", std::to_string(clients + 16));
    inst.setKey("dravo.cf", "logpacket", "0");
    inst.setKey("setup.cf", "zqgenlogfilename", "");
}

// Starts the whole server in-process from the install's folder with room in the open-file limit for
// `clients`, its console on /dev/null unless BENCH_CONSOLE is set; false when it could not (a failed
// start-up is said on standard error).
inline bool startInstalledServer(const testenv::SampleInstall& inst, int clients) {
    PLATFORM_raiseFileLimit(clients * 2 + 256);
    if (chdir(inst.dir().c_str()) != 0) return false;
    if (!getenv("BENCH_CONSOLE") && !std::freopen("/dev/null", "w", stdout)) return false;
    char name[] = "dravo";
    char* args[] = {name, nullptr};
    if (!INIT_startServer(1, args, environ)) {
        std::fprintf(stderr, "start-up failed\n");
        return false;
    }
    return true;
}

inline uint16_t localPort(const dravo_client::Client& c) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(c.socket(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// The server's connection of a client, -1 before the server accepted it.
inline int fdOf(const dravo_client::Client& c) {
    const uint16_t p = localPort(c);
    for (int fd = 0; fd < ConnectTableSize; ++fd)
        if (ConnectTable[fd].use && ConnectTable[fd].peer.port == p) return fd;
    return -1;
}

// The sample's images, floors and warps, an object table of SetupConfig.objnum and a character table
// for `players` players; false (said on standard error) when one fails.
inline bool loadSampleWorld(int players) {
    std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "%s/data/maptile.txt",
                  DRAVO_SAMPLE_DIR);
    if (MAP_readImageFile() != 1 || OBJECT_initObjectArray(SetupConfig.objnum) != 1 ||
        MAP_readMapDir(MAPSET_NORMAL, DRAVO_SAMPLE_DIR "/data/map") != 1 ||
        WARP_readWarpFileFrom(DRAVO_SAMPLE_DIR "/data/warp.txt") != 1 ||
        !CHAR_initCharArray(players + 16, 16, 16)) {
        std::fprintf(stderr, "world set-up failed\n");
        return false;
    }
    MapsReady = true;
    return true;
}

// The walkable cells of a floor of map set 0 whose east neighbour is walkable too, in a shuffled order
// that is the same on every run.
inline std::vector<std::pair<int, int>> startCells(int floor) {
    const int w = MAP_getFloorXSize(MAPSET_NORMAL, floor), h = MAP_getFloorYSize(MAPSET_NORMAL, floor);
    std::vector<std::pair<int, int>> cells;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; ++x)
            if (MAP_walkAble(MAPSET_NORMAL, floor, x, y) && MAP_walkAble(MAPSET_NORMAL, floor, x + 1, y))
                cells.emplace_back(x, y);
    std::mt19937 rng(7);
    std::shuffle(cells.begin(), cells.end(), rng);
    return cells;
}

// A player named `name` standing at (x, y) of a floor of map set 0 on the connection, as the login
// sequence leaves it; null when there is no free entry or object.
inline Chara* placePlayer(int fd, int floor, int x, int y, const char* name) {
    Chara* c = CHAR_takeFreeEntry(0);
    if (!c) return nullptr;
    CHAR_clearChara(c);
    CHAR_initChara(c, CHAR_TYPEPLAYER);
    c->data[CHAR_USE] = 1;
    c->data[CHAR_ACTIVE] = 1;
    c->data[CHAR_MAPID] = MAPSET_NORMAL;
    c->data[CHAR_FLOOR] = floor;
    c->data[CHAR_X] = x;
    c->data[CHAR_Y] = y;
    c->data[CHAR_FD] = fd;
    c->data[CHAR_WALKSPEED] = 100;
    c->data[CHAR_POSE] = -1;
    c->data[CHAR_WALKINGPET] = -1;
    c->data[CHAR_RIDEPET] = -1;
    c->data[CHAR_HEADIMAGE] = -1;
    c->data[CHAR_BASEIMAGENUMBER] = 100002;
    std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", name);
    ObjectRecord o{};
    o.type = OBJTYPE_CHARA;
    o.index = c->data[CHAR_INDEX];
    o.mapid = MAPSET_NORMAL;
    o.floor = floor;
    o.x = x;
    o.y = y;
    c->data[CHAR_OBJINDEX] = OBJECT_addObject(&o);
    if (c->data[CHAR_OBJINDEX] < 0) return nullptr;
    CHAR_setPlayerCallbackDefaults(c);
    Connect& k = ConnectTable[fd];
    k.state = CONNECT_STATE_LOGIN;
    k.loginState = LOGIN_IN_WORLD;
    k.chara = c;
    return c;
}

// Connects the client of each entry of `ps` (its fields client, fd, x, y) to the server on `port`,
// running passes until the server accepted it, puts it on the cell cellOf(i) and places its player
// with place(entry, i), shown to nobody yet. False (said on standard error) at the first failure.
template <class P, class CellOf, class Place>
bool placeConnectedPlayers(std::vector<P>& ps, uint16_t port, CellOf cellOf, Place place) {
    for (size_t i = 0; i < ps.size(); ++i) {
        P& p = ps[i];
        if (!p.client.connect("127.0.0.1", port)) {
            std::fprintf(stderr, "connect %zu failed (file limit?)\n", i);
            return false;
        }
        do pass();
        while ((p.fd = fdOf(p.client)) < 0);
        std::tie(p.x, p.y) = cellOf(i);
        if (!place(p, static_cast<int>(i))) {
            std::fprintf(stderr, "player %zu could not be placed\n", i);
            return false;
        }
    }
    return true;
}

// placeConnectedPlayers, then every player is shown to those around it.
template <class P, class CellOf, class Place>
bool connectPlayers(std::vector<P>& ps, uint16_t port, CellOf cellOf, Place place) {
    if (!placeConnectedPlayers(ps, port, cellOf, place)) return false;
    for (auto& p : ps) CHAR_sendAroundAll(ConnectTable[p.fd].chara);
    return true;
}

// How many of the entries' connections the server closed.
template <class P>
int closedConnections(const std::vector<P>& ps) {
    int closed = 0;
    for (const auto& p : ps) closed += ConnectTable[p.fd].use && !ConnectTable[p.fd].closed ? 0 : 1;
    return closed;
}

// The duty times of the passes of a phase: wall and thread CPU time of each pass (the pass without its
// sleep), their median, 99th percentile and maximum, the CPU time of all passes and the phase's wall
// time.
struct PassFigures {
    size_t passes = 0;
    double medianUs = 0, p99Us = 0, maxUs = 0, cpuMedianUs = 0, cpuP99Us = 0, cpu = 0, wall = 0;
};

// The value num/den of the way up a sorted list (0 for an empty one).
inline double at(const std::vector<double>& sorted, size_t num, size_t den) {
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * num / den)];
}

// Sleeps sleepMs and runs `duty` until `seconds` have passed, timing each run.
template <class Duty>
PassFigures timePasses(double seconds, int sleepMs, Duty duty) {
    std::vector<double> wallUs, cpuUs;
    double cpu = 0;
    const double w0 = wallSeconds();
    while (wallSeconds() - w0 < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        const double c0 = threadCpuSeconds(), t0 = wallSeconds();
        duty();
        wallUs.push_back((wallSeconds() - t0) * 1e6);
        const double c1 = threadCpuSeconds();
        cpuUs.push_back((c1 - c0) * 1e6);
        cpu += c1 - c0;
    }
    std::sort(wallUs.begin(), wallUs.end());
    std::sort(cpuUs.begin(), cpuUs.end());
    PassFigures r;
    r.passes = wallUs.size();
    r.medianUs = at(wallUs, 1, 2);
    r.p99Us = at(wallUs, 99, 100);
    r.maxUs = wallUs.empty() ? 0 : wallUs.back();
    r.cpuMedianUs = at(cpuUs, 1, 2);
    r.cpuP99Us = at(cpuUs, 99, 100);
    r.cpu = cpu;
    r.wall = wallSeconds() - w0;
    return r;
}

// Closes the listening socket and every connection and frees the network layer.
inline void stopServer() {
    NET_closeListenSocket();
    CONNECT_closeAll();
    kwelproto_freeServer();
}

// One NPC file row pinned to (x, y) on map set 0, made at once (any time, whether players are near or not),
// phase bits 0 (shown at every hour of the game day).
inline std::string npcRow(const char* type, const std::string& name, int floor, int x, int y, int loopMs,
                          int dir, int image, const std::string& arg) {
    char line[512];
    // type, name, owner, keys 2 and 3, any time, near players, map set, floor, rectangle, second position,
    // flags, loop, direction, image, interval, maximum, phases, argument
    std::snprintf(
        line, sizeof line,
        "%s\t%s\t0\t0\t0\t1\t1\t0\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t0\t%d\t%d\t%d\t0\t1\t0\t%s\n", type,
        name.c_str(), floor, x, y, x, y, x, y, x, y, loopMs, dir, image, arg.c_str());
    return line;
}

// Writes the NPC file the setup names with `rows`, makes its NPCs as start-up does and runs the main
// script; false, with a line on the error output, when the file cannot be read.
inline bool loadNpcFile(const std::string& rows) {
    testenv::writeFile(SetupConfig.npcfile, rows);
    {
        std::lock_guard<PlatformMutex> lock(NpcCreateLock);
        if (!NPC_readNpcFiles()) {
            std::fprintf(stderr, "the NPC file could not be read\n");
            return false;
        }
    }
    NPC_Lua_RunMainScript(GameRules.luafile);
    return true;
}

// The NPCs in use whose kind is `kind`.
inline std::vector<Chara*> npcsOfKind(int kind) {
    std::vector<Chara*> out;
    for (int i = CHAR_playerNum + CHAR_petNum; i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (c->data[CHAR_USE] && c->data[CHAR_WHICHTYPE] == kind) out.push_back(c);
    }
    return out;
}

}  // namespace bench
