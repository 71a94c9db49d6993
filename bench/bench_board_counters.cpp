// Message board and item counters: 200 ItemCount counters on a sample floor and 50 players each posting
// on one message board (Dengon) once a second, against the same world without them. Measures the duty
// time of a main-loop pass (the pass without its sleep; median, 99th percentile, maximum) and its thread
// CPU time in three phases: the world with an empty creation table and the players silent, the counters
// and the board standing with the players silent, and the same with every player posting.
// Usage: bench_board_counters [counters] [players] [seconds] [counter loop ms] [post interval ms]
//
// The server runs in-process on the calling thread: start-up on a copy of the sample installation as the
// binary runs it, then whole main-loop passes (MAIN_runPass). The NPC file is written once the floors are
// known and read as start-up reads it; the board and the counters are made by the creation table's first
// generation, each through its type's init. The players are placed as a login leaves them (no database
// involved) on the eight cells around the board, each facing it, and open the board through its talk
// handler; their clients then send the window answer "xD" with the OK button and a text, which the
// server reads and hands to the board's window handler as it would any client's.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_world.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_walk.h"
#include "core/game_rules.h"
#include "core/init.h"
#include "core/main_loop.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "dravo_client.h"
#include "lua/lua_services.h"
#include "map/map_floor.h"
#include "npc/npc_dengon.h"
#include "npc/npc_itemcount.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "support/test_env.h"

namespace {

constexpr int kFloor = 1000;
constexpr int kSleepMs = 10;
constexpr int kPotion = 12;  // the sample's potion: the counters collect it
constexpr const char* kScript = "bench_counter.txt";
constexpr double kTargetMs = 5.0;

struct Poster {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
    int dir = 0;
    double nextSend = 0;
    // Written by the client thread; the pages also read while it runs.
    std::atomic<long> sent{0};
    std::atomic<long> pages{0};  // board windows received
};

// The clients run on their own thread, as separate client processes would: they read and count what
// comes and, while posting, send the due post, checking each socket without waiting, then sleeping 1 ms.
class ClientDriver {
  public:
    ClientDriver(std::vector<Poster>& ps, int boardObject, int intervalMs)
        : ps_(ps), board_(boardObject), interval_(intervalMs / 1e3), thread_([this] { run(); }) {}
    ~ClientDriver() {
        stop_ = true;
        thread_.join();
    }
    void setPosting(bool on) { posting_ = on; }

  private:
    void run() {
        bool was = false;
        while (!stop_) {
            const double now = bench::wallSeconds();
            const bool posting = posting_;
            if (posting && !was)  // spread the first posts over one interval
                for (size_t i = 0; i < ps_.size(); ++i)
                    ps_[i].nextSend =
                        now + (static_cast<double>(i) / static_cast<double>(ps_.size())) * interval_;
            was = posting;
            for (size_t i = 0; i < ps_.size(); ++i) {
                Poster& p = ps_[i];
                p.client.pump(0);
                while (auto line = p.client.readLine(0)) count(p, *line);
                if (!posting || now < p.nextSend) continue;
                p.nextSend = now + interval_;
                const std::string text = "post " + std::to_string(i) + "." + std::to_string(p.sent);
                p.client.sendLine(dravo_client::Line("xD")
                                      .i(p.x)
                                      .i(p.y)
                                      .i(DENGON_WINDOW)
                                      .i(board_)
                                      .i(NPC_BUTTON_OK)
                                      .s(text));
                ++p.sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static void count(Poster& p, const std::string& line) {
        if (line.compare(0, 3, "BZ ") != 0) return;
        const std::vector<std::string> f = dravo_client::splitFields(line);
        if (f.size() > 3 && dravo_client::decodeInt(f[3]) == DENGON_WINDOW) ++p.pages;
    }
    std::vector<Poster>& ps_;
    int board_;
    double interval_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> posting_{false};
    std::thread thread_;
};

// A collecting counter: its header, the talk block that opens its window and a loop block that sets a
// timer, so each loop runs the script and saves the work file.
std::string counterScript() {
    return "total=5\nitem=" + std::to_string(kPotion) +
           "\ntype=0\nblock\nopenitemcountwindow 1,1,2,3,4\nblockloop\nglobaltimer a=1\n";
}

// A cell whose eight neighbours can be walked on, for the board and its posters.
bool openAround(int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (!MAP_walkAble(MAPSET_NORMAL, kFloor, x + dx, y + dy)) return false;
    return true;
}

struct Phase : bench::PassFigures {
    int over = 0;  // passes above the target
};

// Whole main-loop passes for `seconds`, counting those above the target.
Phase runPhase(double seconds) {
    int over = 0;
    Phase r{bench::timePasses(seconds, kSleepMs, [&over] {
        const double t0 = bench::wallSeconds();
        MAIN_runPass();
        over += bench::wallSeconds() - t0 > kTargetMs / 1000.0 ? 1 : 0;
    })};
    r.over = over;
    return r;
}

void print(const char* name, const Phase& r) {
    std::fprintf(
        stderr,
        "  %-28s passes=%5zu duty median=%5.0f us p99=%6.0f us max=%6.0f us over %.0f ms: %3d (thread "
        "cpu median=%5.0f us p99=%6.0f us) cpu=%.3f s in %.1f s\n",
        name, r.passes, r.medianUs, r.p99Us, r.maxUs, kTargetMs, r.over, r.cpuMedianUs, r.cpuP99Us, r.cpu,
        r.wall);
}

}  // namespace

int main(int argc, char** argv) {
    const int counters = argc > 1 ? std::atoi(argv[1]) : 200;
    const int players = argc > 2 ? std::atoi(argv[2]) : 50;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    const int loopMs = argc > 4 ? std::atoi(argv[4]) : 1000;
    const int intervalMs = argc > 5 ? std::atoi(argv[5]) : 1000;
    testenv::SampleInstall inst;
    bench::sizeInstall(inst, players);
    // The folders the board and the counters keep their files in; the counters' script.
    std::filesystem::create_directories(inst.file("Dengon"));
    std::filesystem::create_directories(inst.file("store/itemcount"));
    testenv::writeFile(inst.file(std::string("data/npc/") + kScript), counterScript());
    if (!bench::startInstalledServer(inst, players)) return 1;

    // The board on a cell with room around it, the counters on other cells of the floor.
    const std::vector<std::pair<int, int>> cells = bench::startCells(kFloor);
    auto boardAt =
        std::find_if(cells.begin(), cells.end(), [](const auto& c) { return openAround(c.first, c.second); });
    if (boardAt == cells.end()) return 1;
    const auto [bx, by] = *boardAt;
    std::string file = bench::npcRow("Dengon", "board", kFloor, bx, by, 0, 4, 25001, "");
    int placed = 0;
    for (const auto& [x, y] : cells) {
        if (placed == counters) break;
        if (std::abs(x - bx) <= 2 && std::abs(y - by) <= 2) continue;
        file += bench::npcRow("ItemCount", "counter" + std::to_string(placed), kFloor, x, y, loopMs, 4, 25001,
                              kScript);
        ++placed;
    }
    if (placed < counters) {
        std::fprintf(stderr, "room for %d counters only\n", placed);
        return 1;
    }
    if (!bench::loadNpcFile(file)) return 1;

    // The players on the eight cells around the board, each facing it.
    std::vector<std::pair<int, int>> around;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) around.emplace_back(bx + dx, by + dy);
    std::vector<Poster> ps(static_cast<size_t>(players));
    const bool connected = bench::connectPlayers(
        ps, static_cast<uint16_t>(inst.port()), [&](size_t i) { return around[i % around.size()]; },
        [&](Poster& p, int i) {
            const std::string n = "poster" + std::to_string(i);
            Chara* c = bench::placePlayer(p.fd, kFloor, p.x, p.y, n.c_str());
            if (!c) return false;
            std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "bench%d", i);
            p.dir = CHAR_directionFromDelta(bx - p.x, by - p.y);
            c->data[CHAR_DIR] = p.dir;
            return true;
        });
    if (!connected) return 1;

    Phase without{}, standing{}, posting{};
    // Phase 1: the same world and players with an empty creation table: no board, no counters.
    const int rows = NpcCreateNum;
    NpcCreateNum = 0;
    {
        ClientDriver silent(ps, -1, intervalMs);
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the players' first view of each other
        without = runPhase(seconds);
    }
    NpcCreateNum = rows;
    // The board and the counters, made as start-up makes the first NPCs.
    INIT_firstNpcGeneration();
    const std::vector<Chara*> boards = bench::npcsOfKind(NpcDengonType.kind);
    const std::vector<Chara*> counts = bench::npcsOfKind(NPC_KIND_ITEMCOUNT);
    if (boards.size() != 1 || static_cast<int>(counts.size()) != counters) {
        std::fprintf(stderr, "made %zu boards and %zu of %d counters\n", boards.size(), counts.size(),
                     counters);
        return 1;
    }
    Chara* board = boards[0];
    // Every player opens the board as a talk to it does.
    const auto talked = CHAR_getCallback<NpcTalkedFunc>(board, CHAR_TALKEDFUNC_PTR);
    int open = 0;
    for (const Poster& p : ps) {
        Chara* c = ConnectTable[p.fd].chara;
        if (talked) talked(board, c, "", 0, 0);
        open += NPC_ShopWindowIsOpen(c, board, DENGON_WINDOW) ? 1 : 0;
    }
    if (open != players) {
        std::fprintf(stderr, "the board opened for %d of %d players\n", open, players);
        return 1;
    }
    long pagesBefore = 0, sent = 0, pages = 0;
    std::filesystem::file_time_type postingStart{};
    {
        ClientDriver driver(ps, board->data[CHAR_OBJINDEX], intervalMs);
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the NPCs' and the pages' first lines
        for (const Poster& p : ps) pagesBefore += p.pages;
        // Phase 2: the board and the counters standing, the players silent.
        standing = runPhase(seconds);
        // Phase 3: every player posting once an interval.
        postingStart = std::filesystem::file_time_type::clock::now();
        driver.setPosting(true);
        posting = runPhase(seconds);
        driver.setPosting(false);
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });  // the last answers
    }
    for (const Poster& p : ps) {
        sent += p.sent;
        pages += p.pages;
    }
    pages -= pagesBefore;
    const int lastSerial = NPC_getWorkBlock(board)[DENGON_WORK_LAST];
    const int closed = bench::closedConnections(ps);
    // Each counter's loop saves its work file: those written during the last phase.
    int workFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator("store/itemcount"))
        workFiles += e.last_write_time() >= postingStart ? 1 : 0;

    std::fprintf(
        stderr,
        "floor %d: %d ItemCount counters (loop every %d ms), one Dengon board at (%d,%d), %d players "
        "on the 8 cells around it, each posting every %d ms, sleepms %d\n",
        kFloor, counters, loopMs, bx, by, players, intervalMs, kSleepMs);
    print("without board and counters", without);
    print("board and counters, silent", standing);
    print("board and counters, posting", posting);
    std::fprintf(stderr, "  posts sent %ld, board's last serial %d, pages answered %ld%s\n", sent, lastSerial,
                 pages, lastSerial == sent && pages == sent ? "" : "  (unexpected: posts or pages missing)");
    if (without.medianUs > 0 && without.p99Us > 0)
        std::fprintf(stderr, "  posting against without: median %.2fx, p99 %.2fx\n",
                     posting.medianUs / without.medianUs, posting.p99Us / without.p99Us);
    std::fprintf(stderr, "  p99 duty time %.2f ms (target < %.0f ms)%s\n", posting.p99Us / 1000.0, kTargetMs,
                 closed ? "  (unexpected: some connections were closed)" : "");
    std::fprintf(stderr, "  counter work files written while posting: %d of %d\n", workFiles, counters);
    return lastSerial == sent && pages == sent && closed == 0 && posting.p99Us < kTargetMs * 1000 ? 0 : 2;
}
