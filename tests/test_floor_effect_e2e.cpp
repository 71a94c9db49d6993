// Floor effects on the real server with the sample effect table: the town shows effect 1 from the
// login on; the market shows effect 2 in seconds 1-29 of every minute, started by the per-second
// loop at the start of a minute and switched off for everyone there at second 30.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using e2e::Player;
using Pair = std::pair<int, int>;

constexpr int kMarketPoint = 2;  // a login point of the test copy on the market

int wallSecond() {
    const std::time_t now = std::time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return t.tm_sec;
}
bool inFirstHalf(int second) {
    return second >= 1 && second <= 29;
}

std::optional<Pair> nextEffect(Player& p, int ms) {
    const auto line = p.next("zzd", ms);
    if (!line) return std::nullopt;
    const auto f = e2e::fieldsOf(*line);
    if (f.size() < 3) return std::nullopt;
    return Pair{dravo_client::decodeInt(f[1]), dravo_client::decodeInt(f[2])};
}

class FloorEffectE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override {
        const std::string path = inst->file("data/loginPoints.yml");
        testenv::writeFile(
            path, testenv::readFile(path) + std::to_string(kMarketPoint) + ":\n  - [0, 1001, 3, 20]\n");
    }
};

TEST_F(FloorEffectE2E, TownAlwaysMarketInTheFirstHalfOfEachMinute) {
    EXPECT_NE(server->output().find("[核心]成功读取到 2 条地图特效数据\n"), std::string::npos)
        << server->output();

    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    EXPECT_EQ(nextEffect(a, e2e::kWaitMs), (Pair{0, 0}));
    EXPECT_EQ(nextEffect(a, e2e::kWaitMs), (Pair{1, 1}));

    // bob enters on the market; what it gets first depends on the second of the minute.
    Player b;
    const int before = wallSecond();
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob", "EndEvent1=1, LoginPoint=" + std::to_string(kMarketPoint)));
    ASSERT_EQ(nextEffect(b, e2e::kWaitMs), (Pair{0, 0}));
    const int after = wallSecond();
    bool on = false;
    if (inFirstHalf(before) && inFirstHalf(after) && after >= before) {
        ASSERT_EQ(nextEffect(b, e2e::kWaitMs), (Pair{2, 1}));
        on = true;
    }
    const int printsBefore = testenv::countOf(server->output(), "EFFECT = 2 \n");
    // The next two switches of the loop: off at second 30 and on at the start of a minute, in the
    // order the clock brings them (an effect that came on while entering shows up here too).
    for (int step = 0; step < 2; ++step) {
        const auto z = nextEffect(b, 62000);
        ASSERT_TRUE(z) << "step " << step;
        const int second = wallSecond();
        if (*z == Pair{2, 1}) {
            EXPECT_FALSE(on);
            EXPECT_TRUE(inFirstHalf(second) || second == 30) << second;
            on = true;
        } else {
            EXPECT_EQ(*z, (Pair{0, 0}));
            EXPECT_TRUE(on);
            EXPECT_TRUE(second >= 30 || second == 0) << second;
            on = false;
        }
    }
    // The start of a minute printed the effect for bob.
    EXPECT_GT(testenv::countOf(server->output(), "EFFECT = 2 \n"), printsBefore) << server->output();
    // The town kept its effect: alice got nothing more.
    EXPECT_FALSE(nextEffect(a, 300));
}

}  // namespace
