#pragma once
// Shared set-up of the benchmarks that run the real server: a copy of the sample installation on a
// free port, the server started and known to be up (or the benchmark fails), its output drained.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_env.h"

namespace bench {

// The console line that ends a successful start-up.
inline const char* const kServerReady = "服务端已启动成功";

// Waits for the server's start-up; false (with its output printed) when it ended or did not come up.
inline bool serverStarted(testenv::ServerProcess& server, int timeoutSec = 120) {
    if (server.waitFor(kServerReady, timeoutSec)) return true;
    std::fprintf(stderr, "the server did not start within %d s; its output:\n%s\n", timeoutSec,
                 server.output().c_str());
    return false;
}

// Reads the server's output on a thread of its own while the benchmark runs, so a full pipe never
// stalls the server. The process object is only touched by this thread until stop().
class OutputDrain {
  public:
    explicit OutputDrain(testenv::ServerProcess& server)
        : thread_([this, &server] {
              while (!stop_) {
                  server.output();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~OutputDrain() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// User plus system CPU time of the process; negative when it is gone.
inline double processCpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t close = stat.rfind(')');
    if (!in || close == std::string::npos || close + 2 >= stat.size()) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long utime = -1, stime = -1;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 3 && field == "Z") return -1;  // ended, not yet reaped
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    if (utime < 0 || stime < 0) return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Ctrl-C and the end of the process; false when it did not end in time.
inline bool stopServer(testenv::ServerProcess& server, int timeoutSec = 120) {
    server.signal(SIGINT);
    return server.wait(timeoutSec) >= 0;
}

}  // namespace bench
