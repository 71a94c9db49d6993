// Dungeon building and the main loop: how much the two dungeon workers building caves without pause
// delay the main loop, on the real dravo. The binary reports no duty time of its passes, so the round
// trip of "Or" lines (answered "LOh" by the input pass, no other work) stands in for it: one server runs
// idle (the sample cave built at start-up and standing), one with a copy of the cave under several
// configuration ids, each living a few seconds, so the schedule queues a new build every second for
// each id and the main loop deletes an expired cave as often. Prints the round-trip median and 99th
// percentile of both runs, their ratio (target under 1.1) and how many floors were built meanwhile.
// Usage: bench_dungeon [seconds=20] [configs=40] [life seconds=1] [interval ms=20]
//
// Each server runs on a temporary copy of the sample installation on a free port with one account.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_server_process.h"
#include "dravo_client.h"
#include "support/e2e_login.h"

namespace {

using Clock = std::chrono::steady_clock;
using dravo_client::Line;

constexpr const char* kAccount = "bencher";
constexpr const char* kBuilt = " done. [";  // one line per floor built

struct RunFigures {
    size_t answered = 0;
    size_t lost = 0;
    double medianMs = 0, p99Ms = 0, maxMs = 0;
    int floorsBuilt = 0;
    double cpuShare = 0;
};

double at(const std::vector<double>& sorted, size_t num, size_t den) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, sorted.size() * num / den)];
}

// The sample's cave line under `configs` ids, each living `life` seconds, one at a time.
bool writeBusyCaves(testenv::SampleInstall& inst, int configs, int life) {
    std::ifstream in(inst.file("data/dungeonconf.txt"), std::ios::binary);
    std::string header, cave;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l[0] == '#')
            header += l + "\n";
        else if (!l.empty() && cave.empty())
            cave = l;
    }
    std::vector<std::string> f;
    std::istringstream fields(cave);
    for (std::string v; std::getline(fields, v, '\t');) f.push_back(v);
    if (f.size() < 21) return false;
    std::string out = header;
    for (int id = 1; id <= configs; ++id) {
        f[3] = std::to_string(id);    // configuration id
        f[7] = std::to_string(life);  // life in seconds
        f[20] = "1";                  // one standing at a time
        std::string line;
        for (size_t i = 0; i < f.size(); ++i) line += (i ? "\t" : "") + f[i];
        out += line + "\n";
    }
    std::ofstream(inst.file("data/dungeonconf.txt"), std::ios::binary) << out;
    // Room for every id's two floors and the next cave of each being built while the last one stands.
    inst.setKey("setup.cf", "autodungeonnum", std::to_string(configs * 4 + 8));
    return true;
}

bool enterWorld(dravo_client::Client& c, int port) {
    if (!c.connect("127.0.0.1", static_cast<uint16_t>(port))) return false;
    c.setTimingReport(false);
    if (e2e::login(c, kAccount).value_or("") != "whV 0  \n") return false;
    const auto made = e2e::createChar(c, e2e::create(std::string(kAccount) + "_hero"));
    if (made.size() < 3 || made[1] != "successful") return false;
    c.sendLine(e2e::enterLine(dravo_client::decodeInt(made[2])));
    return e2e::nextNamed(c, "hPUd").value_or("") == "hPUd successful  \n";
}

// One server on the installation: Or lines every interval for `seconds`, each round trip timed.
bool run(testenv::SampleInstall& inst, double seconds, int intervalMs, RunFigures* r) {
    const std::string refused = e2e::addAccounts(inst.dir(), {kAccount});
    if (!refused.empty()) {
        std::fprintf(stderr, "account tool: %s\n", refused.c_str());
        return false;
    }
    testenv::ServerProcess server(inst.dir());
    if (!bench::serverStarted(server)) return false;
    dravo_client::Client c;
    if (!enterWorld(c, inst.port())) {
        std::fprintf(stderr, "could not enter the world; server output:\n%s\n", server.output().c_str());
        return false;
    }
    // The start-up builds settle and the login's own lines drain first.
    const auto settleEnd = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < settleEnd) {
        c.pump(50);
        while (c.readLine(0)) {
        }
        server.output();
    }
    const int built0 = testenv::countOf(server.output(), kBuilt);
    const double cpu0 = bench::processCpuSeconds(server.pid());
    std::vector<double> ms;
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::duration<double>(seconds);
    for (int seq = 0; Clock::now() < end; ++seq) {
        const std::string mark = "m" + std::to_string(seq);
        const auto sent = Clock::now();
        c.sendLine(Line("Or").s(mark));
        bool got = false;
        while (!got && Clock::now() - sent < std::chrono::seconds(2)) {
            const auto l = c.readLine(100);
            if (l && e2e::nameOf(*l) == "LOh" && l->find(mark) != std::string::npos) got = true;
        }
        if (got)
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        else
            ++r->lost;
        server.output();
        const auto next = sent + std::chrono::milliseconds(intervalMs);
        while (Clock::now() < next) {
            c.pump(1);
            while (c.readLine(0)) {
            }
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r->cpuShare = 100 * (bench::processCpuSeconds(server.pid()) - cpu0) / wall;
    r->floorsBuilt = testenv::countOf(server.output(), kBuilt) - built0;
    std::sort(ms.begin(), ms.end());
    r->answered = ms.size();
    r->medianMs = at(ms, 1, 2);
    r->p99Ms = at(ms, 99, 100);
    r->maxMs = ms.empty() ? 0 : ms.back();
    c.close();
    if (const char* keep = std::getenv("BENCH_DUNGEON_OUTPUT"))
        std::ofstream(keep, std::ios::app) << server.output();
    // The figures stand even when the shutdown is slow (as under a sanitizer); say so and go on.
    if (!bench::stopServer(server, 30))
        std::fprintf(stderr, "the server did not end within 30 s of its interrupt\n");
    return true;
}

void print(const char* name, const RunFigures& r) {
    std::fprintf(stderr,
                 "  %-9s answered=%zu lost=%zu round trip median=%.2f ms p99=%.2f ms max=%.2f ms; floors "
                 "built %d; server cpu %.1f%% of a core\n",
                 name, r.answered, r.lost, r.medianMs, r.p99Ms, r.maxMs, r.floorsBuilt, r.cpuShare);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 20;
    const int configs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const int life = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const int intervalMs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20;
    if (!e2e::accountToolBuilt()) {
        std::fprintf(stderr, "%s\n", e2e::kNoAccountTool);
        return 1;
    }
    RunFigures idle{}, busy{};
    {
        testenv::SampleInstall inst;
        inst.setKey("setup.cf", "debuglevel", "4");
        if (!run(inst, seconds, intervalMs, &idle)) return 1;
    }
    {
        testenv::SampleInstall inst;
        inst.setKey("setup.cf", "debuglevel", "4");
        if (!writeBusyCaves(inst, configs, life)) {
            std::fprintf(stderr, "no cave line in the sample's dungeon table\n");
            return 1;
        }
        if (!run(inst, seconds, intervalMs, &busy)) return 1;
    }
    std::fprintf(stderr, "%.0f s each, an Or line every %d ms; busy: %d ids, caves living %d s\n", seconds,
                 intervalMs, configs, life);
    print("idle", idle);
    print("building", busy);
    std::fprintf(stderr, "  building/idle p99 %.2fx median %.2fx (target p99 under 1.1x)\n",
                 idle.p99Ms > 0 ? busy.p99Ms / idle.p99Ms : 0,
                 idle.medianMs > 0 ? busy.medianMs / idle.medianMs : 0);
    return 0;
}
