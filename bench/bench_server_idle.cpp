// Idle cost of the server: CPU time of a running dravo with no client, as a share of one core.
// Usage: bench_server_idle [seconds]   (runs on a temporary copy of the sample installation)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

static double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    size_t close = stat.rfind(')');
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    char tmpl[] = "/tmp/dravo-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::copy(DRAVO_SAMPLE_DIR, tmpl, fs::copy_options::recursive);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(tmpl) != 0) _exit(127);
        freopen("/dev/null", "w", stdout);
        execl(DRAVO_BINARY, DRAVO_BINARY, (char*)nullptr);
        _exit(127);
    }
    // The banner waits 4 s and start-up takes a little more; measure after it has settled.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double before = cpuSeconds(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double after = cpuSeconds(pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("idle server: %.2f%% of one core over %.1f s (cpu %.3f s)\n", 100.0 * (after - before) / wall,
                wall, after - before);
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    fs::remove_all(tmpl);
    return 0;
}
