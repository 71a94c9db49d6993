// The sample's timed tasks on the real server: the one-second interval counts four to six runs in five
// seconds, and the minute task runs once, at second 0 or 1 of the next whole minute. A probe added to
// the copy's script reports the sample's counters on the console.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

constexpr int kMinuteWaitSec = 65;

// Reports every 5 s how often the sample's interval ran, and each new run of its minute task with the
// second of the minute at which it ran.
const char* const kProbe = R"LUA(
Cron.AddInterval(5000, function()
  print("[cron-probe] interval " .. CronIntervalCount)
end)
local minuteRuns = 0
Cron.AddInterval(100, function()
  if CronMinuteCount ~= minuteRuns then
    minuteRuns = CronMinuteCount
    print("[cron-probe] minute " .. CronMinuteCount .. " at second " .. os.date("%S", CronLastTime))
  end
end)
)LUA";

class CronE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {}; }
    void configure() override {
        // The sample's main script runs its services once; a copy whose script does not yet is given
        // the line.
        if (testenv::readFile(inst->file("lua/init.lua")).find("services.lua") == std::string::npos)
            addToScript("\ndofile(\"lua/services.lua\")\n");
        // A listening port of the copy's own, should its services open one.
        const std::string conf = inst->file("lua/services_conf.lua");
        if (std::ifstream(conf).good()) {
            std::string text = testenv::readFile(conf), out;
            size_t from = 0;
            while (from < text.size()) {
                size_t end = text.find('\n', from);
                if (end == std::string::npos) end = text.size();
                const std::string line = text.substr(from, end - from);
                out += line.rfind("HttpPort", 0) == 0 ? "HttpPort = " + std::to_string(testenv::freePort())
                                                      : line;
                out += "\n";
                from = end + 1;
            }
            testenv::writeFile(conf, out);
        }
        addToScript(kProbe);
    }

    // The numbers of the probe lines "<prefix><n>..." in the output so far.
    std::vector<std::string> probeLines(const std::string& prefix) {
        std::vector<std::string> lines;
        const std::string out = server->output();
        for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
            const size_t end = out.find('\n', at);
            lines.push_back(
                out.substr(at + prefix.size(), end == std::string::npos ? end : end - at - prefix.size()));
        }
        return lines;
    }
    // Waits up to `seconds` for at least `count` probe lines of `prefix`.
    std::vector<std::string> waitLines(const std::string& prefix, size_t count, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::vector<std::string> lines = probeLines(prefix);
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            lines = probeLines(prefix);
        }
        return lines;
    }
};

TEST_F(CronE2E, IntervalAndMinuteTasksRunOnTime) {
    // Two reports of the interval count five seconds apart (the first after five seconds).
    const auto interval = waitLines("[cron-probe] interval ", 2, 15);
    ASSERT_GE(interval.size(), 2u) << server->output();
    const int grown = std::stoi(interval[1]) - std::stoi(interval[0]);
    EXPECT_GE(grown, 4) << server->output();
    EXPECT_LE(grown, 6) << server->output();

    // The minute task: once, at second 0 or 1 of the first whole minute after the start.
    const auto minute = waitLines("[cron-probe] minute ", 1, kMinuteWaitSec);
    ASSERT_EQ(minute.size(), 1u) << server->output();
    EXPECT_TRUE(minute[0] == "1 at second 00" || minute[0] == "1 at second 01") << minute[0];
    EXPECT_EQ(server->output().find("CRON callback execute error"), std::string::npos) << server->output();
}

}  // namespace
