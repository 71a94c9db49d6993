#pragma once
// The reader thread of the benchmarks that drive many clients in one process: it drains every client's
// socket and counts the lines each one got.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The clients run on their own thread, as separate client processes would: they read what comes and
// count the lines, checking each socket without waiting, then sleeping 1 ms. `Member` has a
// `dravo_client::Client client` and an atomic line count `lines`.
template <typename Member>
class ClientReader {
  public:
    explicit ClientReader(std::vector<Member>& ms) : ms_(ms), thread_([this] { run(); }) {}
    ~ClientReader() {
        stop_ = true;
        thread_.join();
    }

  private:
    void run() {
        while (!stop_) {
            for (Member& m : ms_) {
                m.client.pump(0);
                while (m.client.readLine(0)) ++m.lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<Member>& ms_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
