// Floor load: 500 connected, silent players on the town, then 20,000 items and gold heaps lying on the
// town and 100 ships on their timetables. Measures the duty time of a main-loop pass (the whole pass
// table without its sleep; median and 99th percentile) of the clients alone, of ordinary passes with
// the floor load, and of passes in which the floor object backup runs (every 60 s and at shutdown).
// Usage: bench_floor [clients] [seconds] [objects] [ships] [backup passes]
//
// The server side runs in-process on the calling thread: the sample's floors, warps, items and floor
// effects are read, the players are placed on the town as a login leaves them (no database), and the
// ship and harbour files are generated into a temporary folder and read by the ship reader, so the
// ships run wherever the ship reader and the ship duty are built. The backup writes to that folder.

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "bench_net_common.h"
#include "bench_world.h"
#include "char/char_base.h"
#include "char/char_effect.h"
#include "core/function_table.h"
#include "core/main_loop.h"
#include "item/item.h"
#include "item/item_place.h"
#include "map/map_object_backup.h"
#include "map/map_services.h"

namespace {

constexpr int kTown = 1000;
constexpr int kSleepMs = 10;
constexpr int kSword = 10;

struct Player {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
};

// Reads what the server sends to every client on a thread of its own, as separate client
// processes would, so the server's write buffers never fill.
class Drain {
  public:
    explicit Drain(std::vector<Player>& ps) : ps_(ps), thread_([this] { run(); }) {}
    ~Drain() {
        stop_ = true;
        thread_.join();
    }

  private:
    void run() {
        pthread_setname_np(pthread_self(), "clients");
        while (!stop_) {
            for (auto& p : ps_) {
                p.client.pump(0);
                while (p.client.readLine(0)) {
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<Player>& ps_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Two harbours (town and market) and `ships` ships sailing between them on the sample's deck floor,
// in the ship and harbour file forms, with notices every 30 s.
void writeShipFiles(const std::filesystem::path& dir, int ships) {
    std::string harbours = "# generated harbours\n";
    harbours += "town\t1\t0\t1000\t146\t150\t146\t153\n";
    harbours += "market\t2\t0\t1001\t15\t22\t15\t25\n";
    std::ofstream(dir / "harbor.txt", std::ios::binary) << harbours;
    std::string text = "# generated ships\n";
    // Every route from 0 up needs a ship: the first is a ferry of route 0 (no deck object), the rest liners.
    for (int i = 0; i < ships; ++i) {
        const int id = i == 0 ? 1 : 1000 + i;
        text += "ship" + std::to_string(i) + "\t" + std::to_string(id) + "\t0\t1200\t13\t24\t1000\t1001";
        for (int f = 0; f < 10; ++f) text += "\t0";
        text += "\t30\t1";
        // Stops: to the market and back, lying and sailing times spread so ships move all the time.
        text += "\t2\t" + std::to_string(20 + i % 40) + "\t" + std::to_string(15 + i % 30);
        text += "\t1\t" + std::to_string(20 + (i * 7) % 40) + "\t" + std::to_string(15 + (i * 3) % 30);
        for (int s = 0; s < 3 * 3; ++s) text += "\t0";
        text += "\n";
    }
    std::ofstream(dir / "ship.txt", std::ios::binary) << text;
}

// `count` objects on walkable cells of the town, half swords and half gold heaps.
int layObjects(int count) {
    const auto cells = bench::startCells(kTown);
    int laid = 0;
    for (int i = 0; i < count; ++i) {
        const auto& [x, y] = cells[static_cast<size_t>(i) % cells.size()];
        if (i % 2 == 0) {
            const int item = ITEM_makeItem(kSword);
            if (item <= 0) continue;
            const ObjectRecord o = OBJECT_makeAt(OBJTYPE_ITEM, item, MAPSET_NORMAL, kTown, x, y);
            const int obj = OBJECT_addObject(&o);
            if (obj < 0) {
                ITEM_deleteItem(item, __FILE__, __LINE__);
                continue;
            }
            ITEM_setWorkObjIndex(item, obj);
        } else {
            const ObjectRecord o = OBJECT_makeAt(OBJTYPE_GOLD, 100 + i % 900, MAPSET_NORMAL, kTown, x, y);
            if (OBJECT_addObject(&o) < 0) continue;
        }
        ++laid;
    }
    return laid;
}

void print(const char* name, const bench::PassFigures& r) {
    std::fprintf(stderr,
                 "  %-16s passes=%zu duty median=%.0f us p99=%.0f us max=%.0f us (thread cpu median=%.0f us "
                 "p99=%.0f us)\n",
                 name, r.passes, r.medianUs, r.p99Us, r.maxUs, r.cpuMedianUs, r.cpuP99Us);
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 500;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int objects = argc > 3 ? std::atoi(argv[3]) : 20000;
    const int ships = argc > 4 ? std::atoi(argv[4]) : 100;
    const int backups = argc > 5 ? std::atoi(argv[5]) : 30;
    const uint16_t port = bench::startForPlayers(clients);
    if (port == 0) return 1;
    SetupConfig.objnum = clients + objects + 4 * ships + 256;
    SetupConfig.itemnum = objects / 2 + 256;
    SetupConfig.Itemdeletetime = 3600;  // nothing expires during the run
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_floor." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::snprintf(SetupConfig.storedir, sizeof SetupConfig.storedir, "%s", dir.c_str());
    writeShipFiles(dir, ships);
    std::snprintf(SetupConfig.shipfile, sizeof SetupConfig.shipfile, "%s", (dir / "ship.txt").c_str());
    std::snprintf(SetupConfig.harborfile, sizeof SetupConfig.harborfile, "%s", (dir / "harbor.txt").c_str());
    if (FUNCTION_initTable() != 1 || ITEM_readItemFileFrom(DRAVO_SAMPLE_DIR "/data/item.txt") != 1 ||
        ITEM_initItemArray(SetupConfig.itemnum) != 1 || ITEM_initTypeImageTable() != 1) {
        std::fprintf(stderr, "item set-up failed\n");
        return 1;
    }
    if (!bench::loadSampleWorld(clients)) return 1;
    if (CHAR_initEffectFrom(DRAVO_SAMPLE_DIR "/data/effect.txt") != 1) return 1;
    OBJECT_noteItemGoldRestored(0);
    OBJECT_noteItemGoldRestored(2);

    const auto cells = bench::startCells(kTown);
    std::vector<Player> ps(static_cast<size_t>(clients));
    if (!bench::connectPlayers(
            ps, port, [&](size_t i) { return cells[i % cells.size()]; },
            [](const Player& p, int i) {
                const std::string name = "walker" + std::to_string(i);
                return bench::placePlayer(p.fd, kTown, p.x, p.y, name.c_str()) != nullptr;
            }))
        return 1;

    bench::PassFigures alone{}, ordinary{}, backup{};
    int laid = 0, shipsRead = 0;
    {
        Drain drain(ps);
        // The first backup comes at once; afterwards the backup step waits a minute.
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });
        alone = bench::timePasses(seconds, kSleepMs, [] { MAIN_runPass(); });
        laid = layObjects(objects);
        if (SHIP_initShip() == 1) shipsRead = ShipTableNum;
        // Let the ships put their objects down and every view settle, then the ordinary passes; the
        // phases stay inside one minute of the last backup.
        OBJECT_storeItemGold();
        OBJECT_backupItemGoldStep();
        bench::timePasses(1.0, kSleepMs, [] { MAIN_runPass(); });
        ordinary = bench::timePasses(seconds, kSleepMs, [] { MAIN_runPass(); });
        // A pass in which the backup is due: the whole pass and the backup it runs.
        backup = bench::timePasses(0.0, kSleepMs, [] {});
        bench::PassFigures one{};
        std::vector<double> times, cpus;
        for (int i = 0; i < backups; ++i) {
            one = bench::timePasses(0.0001, kSleepMs, [] {
                MAIN_runPass();
                OBJECT_storeItemGold();
            });
            times.push_back(one.medianUs);
            cpus.push_back(one.cpuMedianUs);
        }
        std::sort(times.begin(), times.end());
        std::sort(cpus.begin(), cpus.end());
        backup.passes = times.size();
        backup.medianUs = bench::at(times, 1, 2);
        backup.p99Us = bench::at(times, 99, 100);
        backup.maxUs = times.empty() ? 0 : times.back();
        backup.cpuMedianUs = bench::at(cpus, 1, 2);
        backup.cpuP99Us = bench::at(cpus, 99, 100);
    }
    const auto size = std::filesystem::file_size(dir / "itemgold");
    std::fprintf(stderr,
                 "town %d, %d players, %d objects laid, %d ships read%s, sleepms %d, backup file %ju bytes\n",
                 kTown, clients, laid, shipsRead, shipsRead ? "" : " (no ship reader in this build)",
                 kSleepMs, static_cast<uintmax_t>(size));
    print("clients alone", alone);
    print("ordinary", ordinary);
    print("backup", backup);
    const double ratio = alone.medianUs > 0 ? ordinary.medianUs / alone.medianUs : 0;
    const double ratioP99 = alone.p99Us > 0 ? ordinary.p99Us / alone.p99Us : 0;
    std::fprintf(
        stderr,
        "  ordinary/alone median %.2fx p99 %.2fx (target 1.2x); backup pass p99 %.1f ms (target < 50 ms)\n",
        ratio, ratioP99, backup.p99Us / 1000.0);
    bench::stopServer();
    std::filesystem::remove_all(dir);
    return 0;
}
