// Login throughput: logins per second through the real dravo with N clients logging in at once, against
// as many bare password checks (crypto_pwhash_str_verify of a string of the stored cost) on two
// threads, as many as the server has authentication workers, in the same run.
// Usage: bench_login [rounds] [N ...]   (default 3 rounds of N = 50 and 200; a temporary copy of the
// sample installation on a free port, fdnum and authquenum raised to hold the largest N)

#include <sodium.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_server_process.h"
#include "dravo_client.h"
#include "net/auth.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAuthWorkers = 2;
constexpr int kReplyWaitSec = 300;
const char kPassword[] = "pw-bench";
const std::string kLoginLine = "JFVf 0123456789abcdef0123456789abcdef pw-bench bench 1.0 \n";

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Timing {
    double wall = -1;  // negative when a check or login failed
    double cpu = 0;    // CPU seconds of the checking threads (bare) or of the whole server
};

// n checks of `hash` split over the workers.
Timing bareChecks(const char* hash, int n) {
    std::vector<std::thread> threads;
    std::vector<int> failed(kAuthWorkers, 0);
    std::vector<double> cpu(kAuthWorkers, 0);
    const auto t0 = Clock::now();
    for (int w = 0; w < kAuthWorkers; ++w)
        threads.emplace_back([&, w] {
            const double c0 = threadCpuSeconds();
            for (int i = w; i < n; i += kAuthWorkers)
                if (crypto_pwhash_str_verify(hash, kPassword, sizeof kPassword - 1) != 0) ++failed[w];
            cpu[w] = threadCpuSeconds() - c0;
        });
    for (auto& t : threads) t.join();
    Timing t;
    t.wall = secondsSince(t0);
    for (int w = 0; w < kAuthWorkers; ++w) {
        if (failed[w]) t.wall = -1;
        t.cpu += cpu[w];
    }
    return t;
}

// n clients connect, then all send their login at once; the time from the first line sent to the last
// answer, and the server's CPU time over it.
Timing serverLogins(int pid, int port, int n) {
    Timing failed;
    // Every client is connected (and accepted) before the timing starts.
    std::vector<dravo_client::Client> clients(static_cast<size_t>(n));
    for (auto& c : clients) {
        if (!c.connect("127.0.0.1", static_cast<uint16_t>(port))) {
            std::fprintf(stderr, "connect failed\n");
            return failed;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu0 = bench::processCpuSeconds(pid);
    const auto t0 = Clock::now();
    for (auto& c : clients) c.sendRaw(kLoginLine);
    std::vector<bool> done(clients.size(), false);
    int left = n, accepted = 0;
    double last = 0;
    while (left > 0 && secondsSince(t0) < kReplyWaitSec) {
        bool any = false;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (done[i]) continue;
            clients[i].pump(0);
            auto line = clients[i].readLine(0);
            if (!line) continue;
            any = true;
            done[i] = true;
            --left;
            last = secondsSince(t0);
            if (*line == "whV 0  \n")
                ++accepted;
            else
                std::fprintf(stderr, "client %zu: %s", i, line->c_str());
        }
        if (!any) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double cpu1 = bench::processCpuSeconds(pid);
    if (accepted != n || cpu0 < 0 || cpu1 < 0) {
        std::fprintf(stderr, "%d of %d logins accepted\n", accepted, n);
        return failed;
    }
    Timing t;
    t.wall = last;
    t.cpu = cpu1 - cpu0;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty()) sizes = {50, 200};
    if (sodium_init() < 0) return 1;
    const int largest = *std::max_element(sizes.begin(), sizes.end());

    testenv::SampleInstall inst;
    // Room for the largest storm, its queue nodes and the companion link.
    inst.setKey("setup.cf", "fdnum", std::to_string(largest + 8));
    inst.setKey("setup.cf", "authquenum", std::to_string(largest + 8));
    auto [code, out] = testenv::runAccountTool(inst.dir(), {"add", "bench"}, std::string(kPassword) + "\n");
    if (code != 0) {
        std::fprintf(stderr, "account tool failed: %s\n", out.c_str());
        return 1;
    }
    // The bare checks verify a string of the cost the account tool stores.
    char hash[crypto_pwhash_STRBYTES];
    if (!AUTH_hashPassword(kPassword, hash, sizeof hash)) return 1;

    testenv::ServerProcess server(inst.dir());
    if (!bench::serverStarted(server)) return 1;
    bench::OutputDrain drain(server);
    std::printf("stored cost %.*s, %d authentication workers, %u processors\n",
                static_cast<int>(std::string(hash).find('$', 15)), hash, kAuthWorkers,
                std::thread::hardware_concurrency());
    int misses = 0;
    for (int n : sizes) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            const Timing bare = bareChecks(hash, n);
            const Timing real = serverLogins(server.pid(), inst.port(), n);
            if (bare.wall < 0 || real.wall < 0) {
                drain.stop();
                std::fprintf(stderr, "round failed; server output:\n%s\n", server.output().c_str());
                return 1;
            }
            const double ratio = bare.wall / real.wall;
            ratios.push_back(ratio);
            std::printf(
                "N=%3d round %d: server %6.1f logins/s (%.2f s, %.1f ms CPU each), bare %6.1f checks/s (%.2f "
                "s, "
                "%.1f ms CPU each), ratio %.2fx\n",
                n, r + 1, n / real.wall, real.wall, 1000 * real.cpu / n, n / bare.wall, bare.wall,
                1000 * bare.cpu / n, ratio);
            std::fflush(stdout);
            // The server closes the idle connections' entries before the next storm.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios[ratios.size() / 2];
        std::printf("N=%3d median ratio %.2fx (target >= 0.8x)\n", n, median);
        if (median < 0.8) ++misses;
    }
    drain.stop();
    if (!bench::stopServer(server)) {
        std::fprintf(stderr, "the server did not end after Ctrl-C\n");
        return 1;
    }
    return misses ? 2 : 0;
}
