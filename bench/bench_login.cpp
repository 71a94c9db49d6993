// Login throughput: logins per second through the real dravo with N clients logging in at once, against
// as many bare password checks (crypto_pwhash_str_verify of a string of the stored cost) on two
// threads, as many as the server has authentication workers, in the same run.
// Usage: bench_login [rounds] [N ...]   (default 3 rounds of N = 50 and 200; a temporary copy of the
// sample installation on a free port, fdnum and authquenum raised to hold the largest N)

#include <sodium.h>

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

// n checks of `hash` split over the workers; the wall time, or a negative value when one failed.
double bareChecks(const char* hash, int n) {
    std::vector<std::thread> threads;
    std::vector<int> failed(kAuthWorkers, 0);
    const auto t0 = Clock::now();
    for (int w = 0; w < kAuthWorkers; ++w)
        threads.emplace_back([&, w] {
            for (int i = w; i < n; i += kAuthWorkers)
                if (crypto_pwhash_str_verify(hash, kPassword, sizeof kPassword - 1) != 0) ++failed[w];
        });
    for (auto& t : threads) t.join();
    const double wall = secondsSince(t0);
    for (int f : failed)
        if (f) return -1;
    return wall;
}

// n clients connect, then all send their login at once; the time from the first line sent to the last
// answer, or a negative value when a login was refused or unanswered.
double serverLogins(int port, int n) {
    std::vector<dravo_client::Client> clients(static_cast<size_t>(n));
    for (auto& c : clients)
        if (!c.connect("127.0.0.1", static_cast<uint16_t>(port))) {
            std::fprintf(stderr, "connect failed\n");
            return -1;
        }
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
    if (accepted != n) {
        std::fprintf(stderr, "%d of %d logins accepted\n", accepted, n);
        return -1;
    }
    return last;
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
            const double bare = bareChecks(hash, n);
            const double real = serverLogins(inst.port(), n);
            if (bare < 0 || real < 0) {
                drain.stop();
                std::fprintf(stderr, "round failed; server output:\n%s\n", server.output().c_str());
                return 1;
            }
            const double ratio = bare / real;
            ratios.push_back(ratio);
            std::printf(
                "N=%3d round %d: server %7.1f logins/s (%.2f s), bare %7.1f checks/s (%.2f s), ratio %.2fx\n",
                n, r + 1, n / real, real, n / bare, bare, ratio);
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
