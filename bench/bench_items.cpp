// Item handling cost: 1,000 connected players on one sample floor, each dropping, picking up and moving
// items and dropping and picking up gold at a steady pace, against the same players connected and
// silent. Measures the duty time of a main-loop pass (the pass without its sleep; median and 99th
// percentile), the thread CPU time of the same passes, and the server CPU per item message.
// Usage: bench_items [clients] [seconds] [interval ms between one client's messages]
//
// The server side runs in-process on the calling thread as the main loop runs it: the network duties,
// the per-player duties, and the log flush once a wall-clock second. The players are placed on the floor
// the way a login leaves them (world object, connection, default callbacks), so no database is involved;
// each carries a sword, a body armour and a stack of ten potions of the sample's item table. The item and
// gold logs go to a temporary folder, as the server writes them.
//
// Each client repeats ten messages, one every interval: drop the sword (QpfE), drop gold (woz), pick
// up the sword (fIM), pick up the gold (fIM), split five potions onto an empty slot (yi); then the same
// with the armour, and the split potions merged back. Every player faces east; its own cell and the cell
// in front are used by no other player, so each message has one answer that the client counts, and at
// the end every bag must be as it began and nothing must lie on the floor.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <pthread.h>

#include "bench_net_common.h"
#include "bench_world.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/function_table.h"
#include "core/log.h"
#include "core/util.h"
#include "dravo_client.h"
#include "item/item.h"
#include "item/item_place.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "map/map_warp.h"
#include "platform/socket.h"

namespace {

constexpr int kFloor = 1000;
constexpr int kSleepMs = 10;
constexpr int kEast = 2;  // CHAR_directionTable: (1, 0)
constexpr int kSword = 10, kArmour = 11, kPotions = 12;
constexpr int kSwordSlot = CHAR_ITEMSLOT_BAG, kArmourSlot = kSwordSlot + 1, kPotionSlot = kSwordSlot + 2,
              kSplitSlot = kSwordSlot + 3;
constexpr int kSplitUnits = 5;
constexpr int kGold = 100000, kGoldDrop = 10;
constexpr int kCycle = 10;

// What a client sent, and what it was answered: the "TFCu" sounds (2 item picked up, 3 item dropped,
// 4 gold picked up, 5 gold dropped below 1000) and the "rU" lines of bag slots.
struct Tally {
    long sent[kCycle] = {};
    long sound[8] = {};
    long slotLines = 0;
    long lines = 0;
};

struct Player {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
    int step = 0;
    double nextSend = 0;
    Tally tally;
};

bool give(Chara* c, int itemId, int slot) {
    const int item = ITEM_makeItem(itemId);
    return item > 0 && CHAR_addItemToItemBox(__FILE__, __LINE__, c, item) == slot;
}

// A player standing at (x, y) facing east on the connection, as the login sequence leaves it, with its
// sword, armour, potions and gold.
bool placePlayer(int fd, int x, int y, int n) {
    const std::string name = "carrier" + std::to_string(n);
    Chara* c = bench::placePlayer(fd, kFloor, x, y, name.c_str());
    if (!c) return false;
    c->data[CHAR_DIR] = kEast;
    c->data[CHAR_GOLD] = kGold;
    std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "bench%d", n);
    return give(c, kSword, kSwordSlot) && give(c, kArmour, kArmourSlot) && give(c, kPotions, kPotionSlot);
}

// The message of a step of the cycle.
dravo_client::Line message(const Player& p, int step) {
    using dravo_client::Line;
    switch (step % 5) {
        case 0:  // drop the sword, then the armour
            return Line("QpfE").i(p.x).i(p.y).i(0).i(step == 0 ? kSwordSlot : kArmourSlot);
        case 1:
            return Line("woz").i(p.x).i(p.y).i(kGoldDrop);
        case 2:  // the item in front
        case 3:  // the gold on the own cell
            return Line("fIM").i(p.x).i(p.y).i(kEast);
        default:
            return step == 4 ? Line("yi").i(kPotionSlot).i(kSplitSlot).i(kSplitUnits)
                             : Line("yi").i(kSplitSlot).i(kPotionSlot).i(0);
    }
}

void count(Tally& t, const std::string& line) {
    ++t.lines;
    if (line.compare(0, 5, "TFCu ") == 0) {
        const std::vector<std::string> f = dravo_client::splitFields(line);
        const int v = f.size() > 1 ? dravo_client::decodeInt(f[1]) : -1;
        if (v >= 0 && v < 8) ++t.sound[v];
    } else if (line.compare(0, 3, "rU ") == 0) {
        // Bag slots only: the first split of a run also sends the (empty) equipment slots.
        const std::vector<std::string> f = dravo_client::splitFields(line);
        if (f.size() > 1 && std::atoi(dravo_client::unescape(f[1]).c_str()) >= CHAR_ITEMSLOT_BAG)
            ++t.slotLines;
    }
}

// The clients run on their own thread, as separate client processes would: they read and count what
// comes and send the due messages, checking each socket without waiting, then sleeping 1 ms. When told
// to stop, each client still completes its cycle, so that its bag ends as it began.
class ClientDriver {
  public:
    ClientDriver(std::vector<Player>& ps, int intervalMs)
        : ps_(ps), interval_(intervalMs / 1e3), thread_([this] { run(); }) {}
    ~ClientDriver() {
        stop_ = true;
        thread_.join();
    }
    void setBusy(bool on) { busy_ = on; }
    bool allIdle() const { return idle_; }
    long sentCount() const { return sent_; }

  private:
    void run() {
        pthread_setname_np(pthread_self(), "clients");  // the server thread alone in a profile
        bool was = false;
        while (!stop_) {
            const double now = bench::wallSeconds();
            const bool busy = busy_;
            if (busy && !was)  // spread the first messages over one interval
                for (size_t i = 0; i < ps_.size(); ++i)
                    ps_[i].nextSend =
                        now + (static_cast<double>(i) / static_cast<double>(ps_.size())) * interval_;
            was = busy;
            bool idle = true;
            for (auto& p : ps_) {
                p.client.pump(0);
                while (auto line = p.client.readLine(0)) count(p.tally, *line);
                const bool active = busy || p.step != 0;
                idle = idle && !active;
                if (!active || now < p.nextSend) continue;
                p.nextSend = now + interval_;
                p.client.sendLine(message(p, p.step));
                ++p.tally.sent[p.step];
                ++sent_;
                p.step = (p.step + 1) % kCycle;
            }
            idle_ = idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<Player>& ps_;
    double interval_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> idle_{true};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

struct PhaseResult : bench::PassFigures {
    double dutyCpu = 0;  // the per-player duties and the log flush
};

// One main-loop pass: the network duties, the per-player duties, the log flush when the second changed.
void serverPass(double* playerCpu) {
    static int lastSecond = -1;
    bench::pass();
    const double c0 = bench::threadCpuSeconds();
    CHAR_runPlayerDuties();
    if (NowTime.sec != lastSecond) {
        lastSecond = NowTime.sec;
        LOG_flushAll();
    }
    if (playerCpu) *playerCpu += bench::threadCpuSeconds() - c0;
}

PhaseResult runPhase(ClientDriver& driver, double seconds, bool busy) {
    double playerCpu = 0;
    driver.setBusy(busy);
    PhaseResult r{bench::timePasses(seconds, kSleepMs, [&] { serverPass(&playerCpu); })};
    driver.setBusy(false);
    r.dutyCpu = playerCpu;
    return r;
}

// The passes after the busy phase, unmeasured, until every client has completed its cycle and every
// answer has come (or a cycle and 10 s more passed).
void drain(ClientDriver& driver, int intervalMs) {
    const double end = bench::wallSeconds() + kCycle * intervalMs / 1e3 + 10;
    int quiet = 0;
    while (bench::wallSeconds() < end && quiet < 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
        serverPass(nullptr);
        quiet = driver.allIdle() ? quiet + 1 : 0;
    }
}

// Every bag as it began: sword, armour, ten potions, the split slot empty; the gold as it began.
int badBags(const std::vector<Player>& ps) {
    int bad = 0;
    for (const auto& p : ps) {
        Chara* c = ConnectTable[p.fd].chara;
        auto idOf = [&](int slot) {
            const int item = CHAR_getItemIndex(__FILE__, __LINE__, c, slot);
            return item > 0 && ITEM_itemArray[item].used ? ITEM_getInt(item, ITEMSET_ID) : -1;
        };
        const int potions = CHAR_getItemIndex(__FILE__, __LINE__, c, kPotionSlot);
        const bool ok = idOf(kSwordSlot) == kSword && idOf(kArmourSlot) == kArmour &&
                        idOf(kPotionSlot) == kPotions && ITEM_getInt(potions, ITEMSET_REMAIN) == 10 &&
                        c->data[CHAR_ITEMINDEX + kSplitSlot] == -1 && c->data[CHAR_GOLD] == kGold;
        bad += ok ? 0 : 1;
    }
    return bad;
}

// Objects of the floor that are not characters (items or gold left lying).
int lyingObjects() {
    int n = 0;
    for (int i = 0; i < ObjectTableNum; ++i)
        n += ObjectTable[i].type == OBJTYPE_ITEM || ObjectTable[i].type == OBJTYPE_GOLD ? 1 : 0;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int intervalMs = argc > 3 ? std::atoi(argv[3]) : 400;
    const uint16_t port = bench::startForPlayers(clients);
    if (port == 0) return 1;
    SetupConfig.objnum = clients * 3 + 256;
    SetupConfig.itemnum = clients * 4 + 256;
    SetupConfig.Itemdeletetime = 600;  // the sample's: a dropped item lies 10 minutes
    GameRules.defaultbagsize = 28;
    GameRules.maxgoldhave = 100;  // ten-thousands
    // The logs in a temporary folder, with the sample's log configuration.
    const std::filesystem::path logDir =
        std::filesystem::temp_directory_path() / ("bench_items." + std::to_string(getpid()));
    std::filesystem::create_directories(logDir);
    std::filesystem::copy_file(DRAVO_SAMPLE_DIR "/log/log.conf", logDir / "log.conf");
    std::snprintf(SetupConfig.logdir, sizeof SetupConfig.logdir, "%s", logDir.c_str());
    std::snprintf(SetupConfig.logconfname, sizeof SetupConfig.logconfname, "log.conf");
    if (!LOG_readConfig()) return 1;
    LOG_openAll();
    if (FUNCTION_initTable() != 1 || ITEM_readItemFileFrom(DRAVO_SAMPLE_DIR "/data/item.txt") != 1 ||
        ITEM_initItemArray(SetupConfig.itemnum) != 1 || ITEM_initTypeImageTable() != 1) {
        std::fprintf(stderr, "item set-up failed\n");
        return 1;
    }
    if (!bench::loadSampleWorld(clients)) return 1;
    const int w = MAP_getFloorXSize(MAPSET_NORMAL, kFloor), h = MAP_getFloorYSize(MAPSET_NORMAL, kFloor);
    // Start cells spread over the floor, no cell of a pair used by another pair.
    std::set<std::pair<int, int>> taken;
    std::vector<std::pair<int, int>> starts;
    for (const auto& c : bench::startCells(kFloor)) {
        if (static_cast<int>(starts.size()) == clients) break;
        if (taken.count(c) || taken.count({c.first + 1, c.second})) continue;
        taken.insert(c);
        taken.insert({c.first + 1, c.second});
        starts.push_back(c);
    }
    if (static_cast<int>(starts.size()) < clients) {
        std::fprintf(stderr, "floor %d has room for %zu players only\n", kFloor, starts.size());
        return 1;
    }

    std::vector<Player> ps(static_cast<size_t>(clients));
    if (!bench::connectPlayers(
            ps, port, [&](size_t i) { return starts[i]; },
            [](const Player& p, int i) { return placePlayer(p.fd, p.x, p.y, i); }))
        return 1;

    PhaseResult silent{}, busy{};
    long busyMessages = 0;
    {
        ClientDriver driver(ps, intervalMs);
        // The players' first view of each other arrives before the silent phase.
        runPhase(driver, 1.0, false);
        for (auto& p : ps) p.tally = Tally{};
        silent = runPhase(driver, seconds, false);
        busy = runPhase(driver, seconds, true);
        busyMessages = driver.sentCount();
        drain(driver, intervalMs);
    }
    // Answers against messages, over all players.
    Tally all;
    for (const auto& p : ps) {
        for (int s = 0; s < kCycle; ++s) all.sent[s] += p.tally.sent[s];
        for (int v = 0; v < 8; ++v) all.sound[v] += p.tally.sound[v];
        all.slotLines += p.tally.slotLines;
        all.lines += p.tally.lines;
    }
    long messages = 0;
    for (int s = 0; s < kCycle; ++s) messages += all.sent[s];
    const long drops = all.sent[0] + all.sent[5], goldDrops = all.sent[1] + all.sent[6],
               pickUps = all.sent[2] + all.sent[7], goldPickUps = all.sent[3] + all.sent[8],
               moves = all.sent[4] + all.sent[9];
    // A drop and a pick-up each send the slot they changed, a split or a merge both slots.
    const long slotLinesExpected = drops + pickUps + 2 * moves;
    const bool answered = all.sound[3] == drops && all.sound[5] == goldDrops && all.sound[2] == pickUps &&
                          all.sound[4] == goldPickUps && all.slotLines == slotLinesExpected;
    const int bad = badBags(ps);
    const int lying = lyingObjects();
    const int closed = bench::closedConnections(ps);

    std::fprintf(stderr,
                 "floor %d (%dx%d), %d players, one item message per player every %d ms, sleepms %d\n",
                 kFloor, w, h, clients, intervalMs, kSleepMs);
    auto line = [](const char* name, const PhaseResult& r) {
        std::fprintf(stderr,
                     "  %-6s passes=%zu duty median=%.0f us p99=%.0f us max=%.0f us (thread cpu median=%.0f "
                     "us p99=%.0f us) cpu=%.3f s (player duties %.3f s)\n",
                     name, r.passes, r.medianUs, r.p99Us, r.maxUs, r.cpuMedianUs, r.cpuP99Us, r.cpu,
                     r.dutyCpu);
    };
    line("silent", silent);
    line("busy", busy);
    std::fprintf(stderr,
                 "  messages=%ld: item drops %ld, gold drops %ld, item pick-ups %ld, gold pick-ups %ld, "
                 "splits and merges %ld\n",
                 messages, drops, goldDrops, pickUps, goldPickUps, moves);
    std::fprintf(stderr,
                 "  answers: dropped %ld, gold dropped %ld, picked up %ld, gold picked up %ld, slot lines "
                 "%ld of %ld; lines received %ld%s\n",
                 all.sound[3], all.sound[5], all.sound[2], all.sound[4], all.slotLines, slotLinesExpected,
                 all.lines, answered ? "" : "  (unexpected: answers missing)");
    std::fprintf(stderr, "  bags not as they began: %d, items or gold left on the floor: %d\n", bad, lying);
    if (busyMessages > 0)
        std::fprintf(stderr,
                     "  server cpu per message = %.1f us (busy less silent: %.1f us), %ld messages in the "
                     "busy phase\n",
                     busy.cpu / static_cast<double>(busyMessages) * 1e6,
                     (busy.cpu - silent.cpu) / static_cast<double>(busyMessages) * 1e6, busyMessages);
    std::fprintf(stderr, "  p99 duty time %.2f ms (target < 5 ms)%s\n", busy.p99Us / 1000.0,
                 closed ? "  (unexpected: some connections were closed)" : "");
    bench::stopServer();
    LOG_closeAll();
    std::filesystem::remove_all(logDir);
    return answered && bad == 0 && lying == 0 && closed == 0 ? 0 : 1;
}
