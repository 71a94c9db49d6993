// Idle cost of the server: CPU time of a running dravo with no client, as a share of one core.
// Usage: bench_server_idle [seconds]   (runs on a temporary copy of the sample installation, free port)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_server_process.h"

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    testenv::SampleInstall inst;
    testenv::ServerProcess server(inst.dir());
    if (!bench::serverStarted(server)) return 1;
    // Let the first passes after start-up settle before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double before = bench::processCpuSeconds(server.pid());
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double after = bench::processCpuSeconds(server.pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "the server ended during the measurement; its output:\n%s\n",
                     server.output().c_str());
        return 1;
    }
    std::printf("idle server: %.2f%% of one core over %.1f s (cpu %.3f s, port %d)\n",
                100.0 * (after - before) / wall, wall, after - before, inst.port());
    if (!bench::stopServer(server)) {
        std::fprintf(stderr, "the server did not end after Ctrl-C\n");
        return 1;
    }
    return 0;
}
