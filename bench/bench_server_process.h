#pragma once
// Shared set-up of the benchmarks that run the real server: a copy of the sample installation on a
// free port, the server started and known to be up (or the benchmark fails), its output drained.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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

// Ctrl-C and the end of the process; false when it did not end in time.
inline bool stopServer(testenv::ServerProcess& server, int timeoutSec = 120) {
    server.signal(SIGINT);
    return server.wait(timeoutSec) >= 0;
}

}  // namespace bench
