// Idle cost: the main loop's network duties (accept, ten read/queue/flush rounds, the input pass,
// every 10 ms) with 1,000 and 4,000 connected silent clients, measured well inside the 120 s idle
// limit. Prints the server thread's CPU time as a share of one core. Target: under 3%.
#include <cstdlib>
#include <vector>

#include "bench_net_common.h"
#include "dravo_client.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    PLATFORM_raiseFileLimit(20000);
    // Console lines of accept and close would dominate: send them away.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    for (int clients : {1000, 4000}) {
        uint16_t port = bench::startServer(clients + 16);
        std::vector<dravo_client::Client> cs(static_cast<size_t>(clients));
        for (int i = 0; i < clients; ++i) {
            if (!cs[static_cast<size_t>(i)].connect("127.0.0.1", port)) {
                std::fprintf(stderr, "connect %d failed (file limit?)\n", i);
                return 1;
            }
            bench::pass();  // one accept per pass, as the main loop does
        }
        while (bench::clientsInUse() < clients) bench::pass();
        const double c0 = bench::threadCpuSeconds(), w0 = bench::wallSeconds();
        while (bench::wallSeconds() - w0 < seconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // sleepms 10
            bench::pass();
        }
        const double cpu = bench::threadCpuSeconds() - c0, wall = bench::wallSeconds() - w0;
        std::fprintf(stderr,
                     "idle clients=%d wall=%.1fs server cpu=%.3fs share of one core=%.2f%% (target < 3%%)\n",
                     clients, wall, cpu, 100.0 * cpu / wall);
        if (bench::clientsInUse() != clients) std::fprintf(stderr, "  unexpected: clients were closed\n");
        NET_closeListenSocket();
        CONNECT_closeAll();
        kwelproto_freeServer();
    }
    return 0;
}
