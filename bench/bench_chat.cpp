// Chat cost: players standing within 5 cells of each other on the real dravo, each saying one line
// ("uSr", "P|..." text, colour 0, area 5, size 0) every interval, so every line reaches every one of
// them as a "zdr" line. It measures the server's CPU time (utime + stime of the process) per delivered
// zdr line and the delivery time of those lines as the clients see them, from the speaker's send to each
// listener's receipt. The binary reports no duty time of its passes, so the delivery times stand in for
// it; a phase of "Or" lines (answered "LOh" by the same input pass, with no chat work) at the same pace
// first gives the floor of those times: the wait for the next pass and the pause between passes.
// Usage: bench_chat [clients=200] [seconds=30] [intervalms=2000] [echoseconds=10]
//
// The server runs on a temporary copy of the sample installation on a free port; the copy's accounts
// come from the account tool, its login points are the cells of one 6 x 6 square (a new character
// appears on one of them at random), and its per-address login limit is off, as every client comes
// from 127.0.0.1.

#include <dirent.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_server_process.h"
#include "dravo_client.h"
#include "map/map_floor.h"
#include "support/e2e_login.h"
#include "support/sample_floors.h"

namespace {

using Clock = std::chrono::steady_clock;
using dravo_client::Line;

// The sample's town floor and its login point; the square holds it, so even a character sent back to
// the usual point stays within 5 cells of the others.
constexpr int kFloor = 1000;
constexpr int kLoginX = 141, kLoginY = 148;
constexpr int kSide = 6;  // 6 x 6 cells: no two players more than 5 cells apart
// Chat style of every line: colour 0, area 5 (the 11 x 11 square around the speaker), size 0.
constexpr int kColour = 0, kArea = 5, kSize = 0;
constexpr int kLoginWaitSec = 300;
constexpr int kDrainMs = 3000;      // how long lines may still come after the last one was sent
constexpr double kSettleSec = 3.0;  // the login's descriptions to the others die down
constexpr double kTargetMs = 10.0;  // duty time p99 of a pass

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double ownCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string accountOf(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "chat%03d", i);
    return name;
}

// The "@<client>.<sequence>@" mark a line carries, so a listener knows who said it and when.
std::string markOf(int client, int seq) {
    return "@" + std::to_string(client) + "." + std::to_string(seq) + "@";
}

bool readMark(const std::string& line, int* client, int* seq) {
    const size_t at = line.find('@');
    if (at == std::string::npos) return false;
    char* end = nullptr;
    const long c = std::strtol(line.c_str() + at + 1, &end, 10);
    if (*end != '.') return false;
    const long s = std::strtol(end + 1, &end, 10);
    if (*end != '@' || c < 0 || s < 0 || c > 1000000 || s > 1000000) return false;
    *client = static_cast<int>(c);
    *seq = static_cast<int>(s);
    return true;
}

// Where a client is on its way into the world.
enum class Stage { Login, Create, Enter, Position, Ready, Failed };

struct Bot {
    dravo_client::Client c;
    std::string account;
    Stage stage = Stage::Login;
    std::string failure;
    int floor = -1, x = -1, y = -1;
    std::vector<int64_t> sentUs;  // send time of each line of the running phase
};

// The players, read together: one poll over every socket, every complete line handed to `onLine` with
// the time the poll returned (when the bytes were there to read).
class Fleet {
  public:
    std::vector<Bot> bots;

    bool connectAll(int port) {
        for (auto& b : bots)
            if (!b.c.connect("127.0.0.1", static_cast<uint16_t>(port))) return false;
        fds_.clear();
        for (auto& b : bots) fds_.push_back(pollfd{b.c.socket(), POLLIN, 0});
        return true;
    }

    template <class OnLine>
    void pumpOnce(int timeoutMs, OnLine&& onLine) {
        for (auto& b : bots) b.c.sendDueReport();
        for (auto& p : fds_) p.revents = 0;
        if (::poll(fds_.data(), fds_.size(), timeoutMs) <= 0) return;
        const int64_t t = nowUs();
        for (size_t i = 0; i < bots.size(); ++i) {
            if (!fds_[i].revents) continue;
            Bot& b = bots[i];
            if (!b.c.pump(0) && b.c.peerClosed()) {
                fds_[i].fd = -1;  // closed: watched no more
                ++closed;
            }
            while (auto line = b.c.readLine(0)) onLine(static_cast<int>(i), *line, t);
        }
    }

    int closed = 0;

  private:
    std::vector<pollfd> fds_;
};

void fail(Bot& b, const std::string& what) {
    b.stage = Stage::Failed;
    b.failure = what;
}

// Each client logs in, makes its character and enters with it on its own pace; all start at once.
bool enterAll(Fleet& fleet, int* readyCount) {
    for (auto& b : fleet.bots) b.c.sendLine(e2e::loginLine(b.account, e2e::password(b.account)));
    int ready = 0, failed = 0;
    const auto refuse = [&](Bot& b, const std::string& line) {
        fail(b, line);
        ++failed;
    };
    const int64_t end = nowUs() + int64_t{kLoginWaitSec} * 1000000;
    const auto onLine = [&](int i, const std::string& line, int64_t) {
        Bot& b = fleet.bots[static_cast<size_t>(i)];
        const std::string name = e2e::nameOf(line);
        switch (b.stage) {
            case Stage::Login:
                if (name != "whV") return;
                if (line != "whV 0  \n") return refuse(b, line);
                b.c.sendLine(e2e::create(b.account + "_hero"));
                b.stage = Stage::Create;
                return;
            case Stage::Create: {
                if (name != "DZ") return;
                const auto f = e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
                if (f.size() < 3 || f[1] != "successful") return refuse(b, line);
                b.c.sendLine(e2e::enterLine(dravo_client::decodeInt(f[2])));
                b.stage = Stage::Enter;
                return;
            }
            case Stage::Enter:
                if (name != "hPUd") return;
                if (line != "hPUd successful  \n") return refuse(b, line);
                b.stage = Stage::Position;
                return;
            case Stage::Position: {
                if (name != "GmNM") return;
                // GmNM <map> <floor> <width> <height> <x> <y> ...
                const auto f = e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
                if (f.size() < 7) return refuse(b, line);
                b.floor = dravo_client::decodeInt(f[2]);
                b.x = dravo_client::decodeInt(f[5]);
                b.y = dravo_client::decodeInt(f[6]);
                b.stage = Stage::Ready;
                ++ready;
                return;
            }
            case Stage::Ready:
            case Stage::Failed:
                return;
        }
    };
    const int n = static_cast<int>(fleet.bots.size());
    while (ready + failed < n && fleet.closed == 0 && nowUs() < end) fleet.pumpOnce(50, onLine);
    *readyCount = ready;
    for (const auto& b : fleet.bots)
        if (b.stage != Stage::Ready)
            std::fprintf(stderr, "%s did not enter: %s\n", b.account.c_str(),
                         b.failure.empty() ? "(no answer in time or connection closed)" : b.failure.c_str());
    return ready == n;
}

// Reads everything for `seconds` and forgets it.
void settle(Fleet& fleet, double seconds) {
    const int64_t end = nowUs() + static_cast<int64_t>(seconds * 1e6);
    while (nowUs() < end) fleet.pumpOnce(10, [](int, const std::string&, int64_t) {});
}

struct Delays {
    std::vector<double> ms;  // sorted
    double at(size_t num, size_t den) const {
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * num / den)];
    }
    double median() const { return at(1, 2); }
    double p99() const { return at(99, 100); }
    double max() const { return ms.empty() ? 0 : ms.back(); }
};

struct PhaseResult {
    long sent = 0;
    long lines = 0;     // answer lines of the phase's kind received by all clients
    long marked = 0;    // of them, those whose mark names a line sent in this phase
    double cpu = 0;     // server process CPU seconds over the phase
    double wall = 0;    // seconds from the first send to the end of the drain
    double ownCpu = 0;  // CPU seconds of this process (the clients) over the phase
    Delays delays;
};

// Every client sends `line(i, seq)` every intervalMs for `seconds`, client i first at i/N of the interval;
// then the lines keep coming for up to kDrainMs, or until `expected(sent)` have come. Lines named
// `answer` are counted and, when marked, timed against their send.
template <class MakeLine, class Expected>
PhaseResult runPhase(Fleet& fleet, int pid, double seconds, int intervalMs, const std::string& answer,
                     MakeLine makeLine, Expected expected) {
    PhaseResult r;
    const size_t n = fleet.bots.size();
    const int perClient = std::max(1, static_cast<int>(seconds * 1000 / intervalMs));
    for (auto& b : fleet.bots) b.sentUs.assign(static_cast<size_t>(perClient), 0);
    std::vector<int> next(n, 0);
    const int64_t t0 = nowUs();
    const auto dueAt = [&](size_t i, int seq) {
        return t0 + static_cast<int64_t>(i) * intervalMs * 1000 / static_cast<int64_t>(n) +
               static_cast<int64_t>(seq) * intervalMs * 1000;
    };
    const auto onLine = [&](int, const std::string& line, int64_t t) {
        if (line.compare(0, answer.size() + 1, answer + " ") != 0) return;
        ++r.lines;
        int client = -1, seq = -1;
        if (!readMark(line, &client, &seq) || client >= static_cast<int>(n) || seq >= perClient) return;
        const int64_t sent = fleet.bots[static_cast<size_t>(client)].sentUs[static_cast<size_t>(seq)];
        if (sent == 0) return;
        ++r.marked;
        r.delays.ms.push_back(static_cast<double>(t - sent) / 1000.0);
    };
    const double cpu0 = bench::processCpuSeconds(pid);
    const double own0 = ownCpuSeconds();
    long total = 0;
    int64_t lastSend = t0;
    while (fleet.closed == 0) {
        const int64_t now = nowUs();
        int64_t soonest = -1;
        for (size_t i = 0; i < n; ++i) {
            if (next[i] >= perClient) continue;
            if (dueAt(i, next[i]) <= now) {
                Bot& b = fleet.bots[i];
                b.sentUs[static_cast<size_t>(next[i])] = nowUs();
                b.c.sendLine(makeLine(b, static_cast<int>(i), next[i]));
                ++next[i];
                ++total;
                lastSend = nowUs();
            }
            if (next[i] < perClient && (soonest < 0 || dueAt(i, next[i]) < soonest))
                soonest = dueAt(i, next[i]);
        }
        if (soonest < 0 && (nowUs() - lastSend > int64_t{kDrainMs} * 1000 || r.lines >= expected(total)))
            break;
        const int64_t waitUs = soonest < 0 ? 1000 : std::clamp<int64_t>(soonest - nowUs(), 0, 1000);
        fleet.pumpOnce(static_cast<int>((waitUs + 999) / 1000), onLine);
    }
    const double cpu1 = bench::processCpuSeconds(pid);
    r.sent = total;
    r.cpu = cpu0 >= 0 && cpu1 >= 0 ? cpu1 - cpu0 : -1;
    r.wall = static_cast<double>(nowUs() - t0) / 1e6;
    r.ownCpu = ownCpuSeconds() - own0;
    std::sort(r.delays.ms.begin(), r.delays.ms.end());
    return r;
}

// Time on the processor (ns) and runs on it of each thread of the process.
struct ThreadTimes {
    int64_t runNs = 0;
    int64_t runs = 0;
};

std::map<int, ThreadTimes> threadTimes(int pid) {
    std::map<int, ThreadTimes> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        ThreadTimes t;
        int64_t waitNs = 0;
        if (in >> t.runNs >> waitNs >> t.runs) out[std::atoi(e->d_name)] = t;
    }
    closedir(d);
    return out;
}

// The thread that ran longest between the two readings, and what it did.
struct Busiest {
    int tid = -1;
    double share = 0;  // of one core
    double runsPerSec = 0;
    double msPerRun = 0;  // mean time on the processor between two waits
};

Busiest busiestThread(const std::map<int, ThreadTimes>& before, const std::map<int, ThreadTimes>& after,
                      double wall) {
    Busiest best;
    int64_t bestNs = -1;
    for (const auto& [tid, t1] : after) {
        const auto it = before.find(tid);
        if (it == before.end()) continue;
        const int64_t ns = t1.runNs - it->second.runNs, runs = t1.runs - it->second.runs;
        if (ns <= bestNs) continue;
        bestNs = ns;
        best.tid = tid;
        best.share = wall > 0 ? static_cast<double>(ns) / 1e9 / wall : 0;
        best.runsPerSec = wall > 0 ? static_cast<double>(runs) / wall : 0;
        best.msPerRun = runs > 0 ? static_cast<double>(ns) / 1e6 / static_cast<double>(runs) : 0;
    }
    return best;
}

// The 6 x 6 square holding the login point whose cells are all walkable, the most central first;
// false when none is.
bool pickSquare(const std::string& dir, int* x0, int* y0) {
    e2e::SampleFloors floors(dir);
    if (!floors.ok()) return false;
    std::vector<std::pair<int, int>> corners;
    for (int dy = 0; dy < kSide; ++dy)
        for (int dx = 0; dx < kSide; ++dx) corners.emplace_back(kLoginX - dx, kLoginY - dy);
    const auto offCentre = [](const std::pair<int, int>& c) {
        return std::abs(2 * (kLoginX - c.first) - (kSide - 1)) +
               std::abs(2 * (kLoginY - c.second) - (kSide - 1));
    };
    std::stable_sort(corners.begin(), corners.end(),
                     [&](const auto& a, const auto& b) { return offCentre(a) < offCentre(b); });
    for (const auto& [cx, cy] : corners) {
        bool all = true;
        for (int y = cy; all && y < cy + kSide; ++y)
            for (int x = cx; all && x < cx + kSide; ++x) all = MAP_walkAble(MAPSET_NORMAL, kFloor, x, y) != 0;
        if (all) {
            *x0 = cx;
            *y0 = cy;
            return true;
        }
    }
    return false;
}

// Every cell of the square as a login point of a new character (and the fallback key 0).
void writeLoginPoints(const testenv::SampleInstall& inst, int x0, int y0) {
    std::string cells;
    for (int y = y0; y < y0 + kSide; ++y)
        for (int x = x0; x < x0 + kSide; ++x)
            cells += "  - [0, " + std::to_string(kFloor) + ", " + std::to_string(x) + ", " +
                     std::to_string(y) + "]\n";
    testenv::writeFile(
        inst.file("data/loginPoints.yml"),
        "# The chat benchmark's square: a new character appears on one of its cells.\ninit:\n" + cells +
            "0:\n" + cells);
}

void printDelays(const char* what, const PhaseResult& r) {
    if (r.delays.ms.empty()) {
        std::printf("  %-34s no line timed\n", what);
        return;
    }
    std::printf("  %-34s timed=%7zu median=%6.2f ms p99=%6.2f ms max=%7.2f ms\n", what, r.delays.ms.size(),
                r.delays.median(), r.delays.p99(), r.delays.max());
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 30;
    const int intervalMs = argc > 3 ? std::max(10, std::atoi(argv[3])) : 2000;
    const double echoSeconds = argc > 4 ? std::max(0.0, std::atof(argv[4])) : 10;

    testenv::SampleInstall inst;
    int x0 = 0, y0 = 0;
    if (!pickSquare(inst.dir(), &x0, &y0)) {
        std::fprintf(stderr, "no walkable %d x %d square holds the login point %d,%d of floor %d\n", kSide,
                     kSide, kLoginX, kLoginY, kFloor);
        return 1;
    }
    writeLoginPoints(inst, x0, y0);
    // Room for every client, its queue node and the companion link; all log in from one address.
    inst.setKey("setup.cf", "fdnum", std::to_string(clients + 8));
    inst.setKey("setup.cf", "authquenum", std::to_string(clients + 8));
    inst.setKey("dravo.cf", "loginnum", "0");
    // The protocol copies (the packet log, and the generator log that opens its file for every
    // line) are debugging aids: as in the other benchmarks, they are off so the chat itself is timed.
    inst.setKey("dravo.cf", "logpacket", "0");
    inst.setKey("setup.cf", "zqgenlogfilename", "");

    std::vector<std::string> accounts;
    for (int i = 0; i < clients; ++i) accounts.push_back(accountOf(i));
    const int64_t a0 = nowUs();
    if (!e2e::accountToolBuilt()) {
        std::fprintf(stderr, "%s\n", e2e::kNoAccountTool);
        return 1;
    }
    const std::string refused = e2e::addAccounts(inst.dir(), accounts);
    if (!refused.empty()) {
        std::fprintf(stderr, "account tool: %s\n", refused.c_str());
        return 1;
    }
    std::fprintf(stderr, "%d accounts in %.1f s\n", clients, static_cast<double>(nowUs() - a0) / 1e6);

    testenv::ServerProcess server(inst.dir());
    if (!bench::serverStarted(server)) return 1;
    bench::OutputDrain drain(server);
    const auto failWithOutput = [&](const char* what) {
        drain.stop();
        std::fprintf(stderr, "%s; server output:\n%s\n", what, server.output().c_str());
        return 1;
    };

    Fleet fleet;
    fleet.bots.resize(static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) fleet.bots[static_cast<size_t>(i)].account = accountOf(i);
    if (!fleet.connectAll(inst.port())) return failWithOutput("connect failed");
    const int64_t l0 = nowUs();
    int ready = 0;
    if (!enterAll(fleet, &ready)) return failWithOutput("not every client entered the world");
    const double loginSec = static_cast<double>(nowUs() - l0) / 1e6;
    for (const auto& b : fleet.bots)
        if (b.floor != kFloor || b.x < x0 || b.x >= x0 + kSide || b.y < y0 || b.y >= y0 + kSide) {
            std::fprintf(stderr, "%s entered at floor %d %d,%d, outside the square\n", b.account.c_str(),
                         b.floor, b.x, b.y);
            return failWithOutput("a player stands outside the square");
        }
    settle(fleet, kSettleSec);

    const int pid = server.pid();
    const auto oneAnswerPerLine = [](long sent) { return sent; };
    PhaseResult echo;
    if (echoSeconds > 0) {
        // Or <text>: the input pass answers LOh <text> to the sender at once.
        echo = runPhase(
            fleet, pid, echoSeconds, intervalMs, "LOh",
            [](const Bot&, int i, int seq) { return Line("Or").s(markOf(i, seq)); }, oneAnswerPerLine);
        settle(fleet, 1.0);
    }

    const auto threads0 = threadTimes(pid);
    const int64_t c0 = nowUs();
    // uSr <x> <y> <text> <colour> <area> <size>: every player within the area hears it, the speaker too.
    const long listeners = clients;
    const PhaseResult chat = runPhase(
        fleet, pid, seconds, intervalMs, "zdr",
        [](const Bot& b, int i, int seq) {
            return Line("uSr").i(b.x).i(b.y).s("P|line" + markOf(i, seq)).i(kColour).i(kArea).i(kSize);
        },
        [listeners](long sent) { return sent * listeners; });
    const Busiest busiest =
        busiestThread(threads0, threadTimes(pid), static_cast<double>(nowUs() - c0) / 1e6);
    if (fleet.closed > 0) return failWithOutput("the server closed a client's connection");
    if (chat.cpu < 0) return failWithOutput("the server ended during the run");

    std::printf("%d players on floor %d, x %d-%d, y %d-%d (within 5 cells), one line each every %d ms\n",
                clients, kFloor, x0, x0 + kSide - 1, y0, y0 + kSide - 1, intervalMs);
    std::printf("  logins                             %d in %.1f s\n", ready, loginSec);
    if (echoSeconds > 0) {
        std::printf(
            "  echo (Or -> LOh)                   sent=%ld answered=%ld in %.1f s, server cpu %.1f%% of a "
            "core\n",
            echo.sent, echo.lines, echo.wall, echo.wall > 0 ? 100 * echo.cpu / echo.wall : 0);
        printDelays("  its round trip", echo);
    }
    const long expected = chat.sent * listeners;
    std::printf(
        "  chat (uSr -> zdr)                  sent=%ld zdr=%ld (expected %ld, %ld of them marked) in %.1f "
        "s\n",
        chat.sent, chat.lines, expected, chat.marked, chat.wall);
    if (chat.lines > 0)
        std::printf("  server cpu                         %.3f s, %.2f us per zdr\n", chat.cpu,
                    1e6 * chat.cpu / static_cast<double>(chat.lines));
    else
        std::printf("  server cpu                         %.3f s, no zdr line delivered (per zdr: n/a)\n",
                    chat.cpu);
    printDelays("  delivery (send to receipt)", chat);
    // The clients read on one thread: near a whole core, the delivery times are partly theirs.
    std::printf("  the clients' own cpu               %.1f%% of a core\n",
                chat.wall > 0 ? 100 * chat.ownCpu / chat.wall : 0);
    std::printf("  busiest server thread              %.1f%% of a core, %.0f runs/s, %.3f ms a run (mean)\n",
                100 * busiest.share, busiest.runsPerSec, busiest.msPerRun);
    int rc = 0;
    if (chat.delays.ms.empty()) {
        std::printf("  no delivery timed: the target (duty p99 < %.0f ms) is not shown\n", kTargetMs);
        rc = 2;
    } else {
        // The excess over the echo counts the extra duty of a pass about twice: in the pass that
        // handles the line and in the wait for that pass; without an echo phase it is the whole time.
        const bool floorKnown = !echo.delays.ms.empty();
        const double over = chat.delays.p99() - (floorKnown ? echo.delays.p99() : 0);
        std::printf("  delivery p99 %.2f ms, %.2f ms above %s (target: duty p99 < %.0f ms)%s\n",
                    chat.delays.p99(), over, floorKnown ? "the echo's" : "zero, no echo phase", kTargetMs,
                    over < kTargetMs ? "" : "  MISSED");
        if (over >= kTargetMs) rc = 2;
    }
    std::fflush(stdout);
    drain.stop();
    if (!bench::stopServer(server)) {
        std::fprintf(stderr, "the server did not end after Ctrl-C\n");
        return 1;
    }
    return rc;
}
