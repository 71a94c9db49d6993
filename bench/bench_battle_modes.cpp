// Battle modes cost: battles of ten enemies whose tactics rows use all ten lines, each battle with five
// viewers, against the same battles unwatched with one-line rows. It measures the duty time of the
// main loop's battle step (median, 99th percentile) and of the whole pass, and fails unless the watched
// battles' battle-step figures stay below 1.5 times the plain ones.
// Usage: bench_battle_modes [battles=100] [seconds=10] [viewers=5]
//
// Each set-up runs in a process of its own (the program runs itself again), since the server's tables
// are set up once a process: start-up on a copy of the sample installation, then whole main-loop
// passes on the calling thread, as bench_battle does. Every battle has one player; the viewers are
// players of their own, each watching through a watch battle of its own as a watch request leaves it.
// In the plain set-up the same players are connected and stand idle. Both set-ups share the sample's
// turn budget of the battle step (BENCH_TURN_BUDGET_US changes it in both).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "bench_battle_common.h"
#include "bench_world.h"
#include "char/char_base.h"
#include "core/main_loop.h"
#include "dravo_client.h"
#include "support/test_env.h"

// The main loop's battle duty, reached through the linker's wrap of its name (bench/CMakeLists.txt): the
// loop calls the wrapper, which times the real step.
void realBattleSteps() __asm__("__real__Z21BATTLE_runBattleStepsv");
void timedBattleSteps() __asm__("__wrap__Z21BATTLE_runBattleStepsv");

namespace {

constexpr int kFloor = 1000;
constexpr int kSleepMs = 10;
constexpr double kWarmUpSeconds = 3.0;
constexpr double kTargetRatio = 1.5;
constexpr int kEnemyId = 50;
constexpr int kGroupId = 50;
constexpr int kAreaId = 50;
constexpr int kFullRowId = 3;
constexpr int kOneLineRowId = 1;  // the sample's own row: attack a random opponent

double battleDutyUs = 0;  // the battle step's time in the current pass
double battleCpuUs = 0;   // and the thread CPU time it took

}  // namespace

void timedBattleSteps() {
    const double t0 = bench::wallSeconds(), c0 = bench::threadCpuSeconds();
    realBattleSteps();
    battleCpuUs += (bench::threadCpuSeconds() - c0) * 1e6;
    battleDutyUs += (bench::wallSeconds() - t0) * 1e6;
}

namespace {

struct Player {
    dravo_client::Client client;
    int fd = -1;
    int x = 0, y = 0;
    bool fights = false;
    std::atomic<long> movies{0};  // "LYIm M|" turn movies received
};

// A fighter answers each command request with two attacks; everyone counts the turn movies it sees.
void answer(Player& p, const std::string& line) {
    if (line.rfind("LYIm ", 0) != 0) return;
    const std::string text = bench::payloadOf(line);
    if (text.rfind("M|", 0) == 0) {
        ++p.movies;
    } else if (p.fights && text.rfind("P|", 0) == 0) {
        p.client.sendLine(dravo_client::Line("Rg").s("H|A"));
        p.client.sendLine(dravo_client::Line("Rg").s("H|A"));
    }
}

long movies(const std::vector<Player>& ps, bool fighters) {
    long n = 0;
    for (const auto& p : ps)
        if (p.fights == fighters) n += p.movies.load();
    return n;
}

std::string fields(const std::vector<std::string>& f) {
    std::string s;
    for (size_t i = 0; i < f.size(); ++i) s += (i ? "\t" : "") + f[i];
    return s + "\n";
}
std::vector<std::string> times(int n, const std::string& v) {
    return std::vector<std::string>(static_cast<size_t>(n), v);
}
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The data of the bench's battles: an enemy on the training stump's base that always comes ten at a
// time by tactics row `row`, its group filling the ten places, and an area over the whole town floor
// above the sample's own areas. The full row makes the enemy try every line: nine whose condition
// holds in these battles (a lone player against ten enemies) but whose target kind finds nobody on the
// own side, each counting the side, then the attack line.
void writeBattleData(const testenv::SampleInstall& inst, int row) {
    const std::string fullRow = fields(join({{std::to_string(kFullRowId)},
                                             {"20", "24", "52", "54", "82", "62", "37", "20", "24", "0"},
                                             {"23", "25", "27", "9", "11", "13", "15", "17", "19", "2"},
                                             times(10, "7300"),
                                             times(10, "100")}));
    testenv::writeFile(inst.file("data/enemyai.txt"),
                       testenv::readFile(inst.file("data/enemyai.txt")) + fullRow);
    const std::string enemy = fields(join({{"benchfoe", "", std::to_string(kEnemyId), "3", "1", "1", "10",
                                            "10", std::to_string(row), "100", "0", "0", "0"},
                                           times(34, "0"),
                                           {"1"}}));
    testenv::writeFile(inst.file("data/enemy.txt"), testenv::readFile(inst.file("data/enemy.txt")) + enemy);
    const std::string group = fields(join(
        {{"benchfoes", "0,1,2,3,4,5,6,7,8,9", std::to_string(kGroupId), "-1", "-1", std::to_string(kEnemyId)},
         times(9, "-1"),
         {"100"},
         times(9, "0"),
         {"1"},
         times(9, "0")}));
    testenv::writeFile(inst.file("data/group.txt"), testenv::readFile(inst.file("data/group.txt")) + group);
    const std::string area =
        fields(join({{std::to_string(kAreaId), "0", "0", std::to_string(kFloor), "0", "0", "999", "999",
                      "100", "100", "10", "9", "-1", "0", std::to_string(kGroupId)},
                     times(9, "-1"),
                     {"100"},
                     times(9, "-1"),
                     {"1", "0"}}));
    testenv::writeFile(inst.file("data/encount.txt"),
                       testenv::readFile(inst.file("data/encount.txt")) + area);
}

// The figures of one set-up, passed from its process to the first as one line of numbers.
struct SetupFigures {
    double battleMedianUs = 0, battleP99Us = 0, battleMaxUs = 0, battleTotalUs = 0;
    double passMedianUs = 0, passP99Us = 0;
    double passes = 0, turns = 0, viewerMovies = 0, watching = 0, closed = 0, enemies = 0;
    double battleCpuMedianUs = 0, battleCpuP99Us = 0;
};

int runSetup(bool modes, int battles, double seconds, int viewersEach, int resultFd) {
    const int players = battles * (1 + viewersEach);  // the viewers are connected in both set-ups
    testenv::SampleInstall inst;
    // Every hit takes 1 HP: ten stumps of 60 HP last for hundreds of turns, so no battle ends in a run.
    bench::prepareBattleInstall(inst, players);
    writeBattleData(inst, modes ? kFullRowId : kOneLineRowId);
    if (!bench::startBattleServer(inst, players)) return 1;

    const std::vector<std::pair<int, int>> cells = bench::startCells(kFloor);
    if (cells.empty()) return 1;
    std::vector<Player> ps(static_cast<size_t>(players));
    for (int i = 0; i < battles; ++i) ps[static_cast<size_t>(i)].fights = true;
    const bool placed = bench::connectPlayers(
        ps, static_cast<uint16_t>(inst.port()), [&](size_t i) { return cells[i % cells.size()]; },
        [](Player& p, int i) {
            const std::string n = (p.fights ? "fighter" : "viewer") + std::to_string(i);
            Chara* c = bench::placePlayer(p.fd, kFloor, p.x, p.y, n.c_str());
            if (!c) return false;
            bench::shapePlayer(c, p.fights);
            return true;
        });
    if (!placed) return 1;

    SetupFigures f;
    std::vector<double> battleUs, battleCpu;
    {
        bench::ClientDriver driver(ps, answer);
        std::vector<Chara*> fighters;
        for (auto& p : ps) {
            if (!p.fights) continue;
            Chara* c = ConnectTable[p.fd].chara;
            if (!c || BATTLE_CreateVsEnemy(c, 0, nullptr) != 0) {
                std::fprintf(stderr, "no battle for fighter %d\n", p.fd);
                return 1;
            }
            fighters.push_back(c);
        }
        // The battles start in the same passes, which no running server sees; the figures below are of
        // battles under way, their viewers arriving once the first turns are asked for.
        bench::timePasses(kWarmUpSeconds / 2, kSleepMs, MAIN_runPass);
        for (Chara* c : fighters) {
            const int b = c->data[CHAR_BATTLEINDEX];
            if (b < 0 || b >= BattleNum) continue;
            for (const BattleEntry& e : BattleArray[b].side[1].entry)
                f.enemies += BATTLE_getEntryChara(&e) ? 1 : 0;
        }
        if (modes) {
            size_t next = static_cast<size_t>(battles);
            for (Chara* c : fighters)
                for (int v = 0; v < viewersEach; ++v) {
                    Chara* viewer = ConnectTable[ps[next++].fd].chara;
                    if (BATTLE_CreateWatchBattle(viewer, c->data[CHAR_BATTLEMODE],
                                                 c->data[CHAR_BATTLEINDEX]) != 0) {
                        std::fprintf(stderr, "a viewer could not watch battle %d\n",
                                     c->data[CHAR_BATTLEINDEX]);
                        return 1;
                    }
                }
        }
        bench::timePasses(kWarmUpSeconds / 2, kSleepMs, MAIN_runPass);
        const long t0 = movies(ps, true), v0 = movies(ps, false);
        const bench::PassFigures whole = bench::timePasses(seconds, kSleepMs, [&] {
            battleDutyUs = battleCpuUs = 0;
            MAIN_runPass();
            battleUs.push_back(battleDutyUs);
            battleCpu.push_back(battleCpuUs);
        });
        f.turns = static_cast<double>(movies(ps, true) - t0);
        f.viewerMovies = static_cast<double>(movies(ps, false) - v0);
        f.passMedianUs = whole.medianUs;
        f.passP99Us = whole.p99Us;
    }
    for (const auto& p : ps) {
        const Chara* c = ConnectTable[p.fd].chara;
        if (!p.fights && c && c->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE &&
            c->data[CHAR_BATTLEWATCH] == 1)
            ++f.watching;
    }
    f.closed = bench::closedConnections(ps);
    for (double us : battleUs) f.battleTotalUs += us;
    std::sort(battleUs.begin(), battleUs.end());
    f.passes = static_cast<double>(battleUs.size());
    f.battleMedianUs = bench::at(battleUs, 1, 2);
    f.battleP99Us = bench::at(battleUs, 99, 100);
    f.battleMaxUs = battleUs.empty() ? 0 : battleUs.back();
    std::sort(battleCpu.begin(), battleCpu.end());
    f.battleCpuMedianUs = bench::at(battleCpu, 1, 2);
    f.battleCpuP99Us = bench::at(battleCpu, 99, 100);
    const std::string line =
        std::to_string(f.battleMedianUs) + " " + std::to_string(f.battleP99Us) + " " +
        std::to_string(f.battleMaxUs) + " " + std::to_string(f.battleTotalUs) + " " +
        std::to_string(f.passMedianUs) + " " + std::to_string(f.passP99Us) + " " + std::to_string(f.passes) +
        " " + std::to_string(f.turns) + " " + std::to_string(f.viewerMovies) + " " +
        std::to_string(f.watching) + " " + std::to_string(f.closed) + " " + std::to_string(f.enemies) + " " +
        std::to_string(f.battleCpuMedianUs) + " " + std::to_string(f.battleCpuP99Us) + "\n";
    return write(resultFd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

// Runs one set-up in a process of its own and reads its figures; false when it failed.
bool measure(const char* self, bool modes, int battles, double seconds, int viewersEach, SetupFigures* f) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string b = std::to_string(battles), s = std::to_string(seconds),
                      v = std::to_string(viewersEach), fd = std::to_string(fds[1]);
    std::string setup = modes ? "--modes" : "--plain";
    std::vector<char*> argv = {const_cast<char*>(self),
                               setup.data(),
                               const_cast<char*>(b.c_str()),
                               const_cast<char*>(s.c_str()),
                               const_cast<char*>(v.c_str()),
                               const_cast<char*>(fd.c_str()),
                               nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf",
                       &f->battleMedianUs, &f->battleP99Us, &f->battleMaxUs, &f->battleTotalUs,
                       &f->passMedianUs, &f->passP99Us, &f->passes, &f->turns, &f->viewerMovies, &f->watching,
                       &f->closed, &f->enemies, &f->battleCpuMedianUs, &f->battleCpuP99Us) == 14;
}

void print(const char* name, const SetupFigures& f, double seconds) {
    std::fprintf(
        stderr,
        "  %-7s passes=%.0f battle step median=%.1f us p99=%.1f us max=%.1f us (thread cpu median=%.1f us "
        "p99=%.1f us); whole pass median=%.1f us p99=%.1f us\n",
        name, f.passes, f.battleMedianUs, f.battleP99Us, f.battleMaxUs, f.battleCpuMedianUs, f.battleCpuP99Us,
        f.passMedianUs, f.passP99Us);
    std::fprintf(
        stderr,
        "          turns=%.0f (%.1f a second), battle step %.1f us a turn (its time in all passes / turns), "
        "viewer movies %.2f a turn\n",
        f.turns, f.turns / seconds, f.turns > 0 ? f.battleTotalUs / f.turns : 0.0,
        f.turns > 0 ? f.viewerMovies / f.turns : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    // A set-up's process ends without the static destructors: the server's tables are in the program
    // and in the test support's shared library at once, and the second destruction of the same
    // globals crashes at exit (bench_battle shares this); its temporary installation is gone by then.
    if (argc == 6 && (std::strcmp(argv[1], "--modes") == 0 || std::strcmp(argv[1], "--plain") == 0))
        std::_Exit(runSetup(std::strcmp(argv[1], "--modes") == 0, std::atoi(argv[2]), std::atof(argv[3]),
                            std::atoi(argv[4]), std::atoi(argv[5])));
    const int battles = argc > 1 ? std::atoi(argv[1]) : 100;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int viewersEach = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 5) : 5;
    if (battles < 1 || seconds <= 0) {
        std::fprintf(stderr, "usage: bench_battle_modes [battles=100] [seconds=10] [viewers=5]\n");
        return 2;
    }
    SetupFigures modes, plain;
    if (!measure("/proc/self/exe", false, battles, seconds, viewersEach, &plain) ||
        !measure("/proc/self/exe", true, battles, seconds, viewersEach, &modes)) {
        std::fprintf(stderr, "a set-up failed\n");
        return 1;
    }
    std::fprintf(stderr,
                 "%d battles of 10 enemies, sleepms %d, %d players connected in both set-ups; watched: %d "
                 "viewers each, full tactics rows; plain: unwatched, one-line rows\n",
                 battles, kSleepMs, battles * (1 + viewersEach), viewersEach);
    print("plain", plain, seconds);
    print("watched", modes, seconds);
    const double medianRatio = plain.battleMedianUs > 0 ? modes.battleMedianUs / plain.battleMedianUs : 0;
    const double p99Ratio = plain.battleP99Us > 0 ? modes.battleP99Us / plain.battleP99Us : 0;
    const double turnRatio = plain.turns > 0 && modes.turns > 0 && plain.battleTotalUs > 0
                                 ? (modes.battleTotalUs / modes.turns) / (plain.battleTotalUs / plain.turns)
                                 : 0;
    std::fprintf(
        stderr,
        "  ratio watched/plain: battle step median %.2fx, p99 %.2fx (target < %.1fx); per turn %.2fx\n",
        medianRatio, p99Ratio, kTargetRatio, turnRatio);
    // The thread CPU time leaves out the time a pass was off the processor (a loaded machine).
    std::fprintf(stderr, "  battle step thread cpu watched/plain: median %.2fx, p99 %.2fx\n",
                 plain.battleCpuMedianUs > 0 ? modes.battleCpuMedianUs / plain.battleCpuMedianUs : 0,
                 plain.battleCpuP99Us > 0 ? modes.battleCpuP99Us / plain.battleCpuP99Us : 0);
    // The whole pass also carries the network's sends of the movies to the viewers; shown, not a target.
    std::fprintf(stderr, "  whole pass watched/plain: median %.2fx, p99 %.2fx\n",
                 plain.passMedianUs > 0 ? modes.passMedianUs / plain.passMedianUs : 0,
                 plain.passP99Us > 0 ? modes.passP99Us / plain.passP99Us : 0);
    bool sound = true;
    auto check = [&sound](bool ok, const char* what) {
        if (!ok) std::fprintf(stderr, "  unexpected: %s\n", what);
        sound = sound && ok;
    };
    check(plain.turns > 0 && modes.turns > 0, "no turns were fought");
    check(plain.enemies == battles * 10 && modes.enemies == battles * 10,
          "a battle lacks some of its ten enemies");
    check(modes.watching == battles * viewersEach, "some viewers stopped watching");
    check(viewersEach == 0 || modes.viewerMovies > 0, "the viewers saw no turn");
    check(plain.closed == 0 && modes.closed == 0, "some connections were closed");
    const bool met = medianRatio < kTargetRatio && p99Ratio < kTargetRatio;
    return sound && met ? 0 : 1;
}
