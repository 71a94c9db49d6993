// The sample town's elder against the real server: it stands north of the login point facing it, and a
// turn toward it runs its script file, whose missing file and broken block lines the console reports
// while the server goes on.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kTown = 1000;
constexpr int kX = 141, kY = 148;  // the login point
constexpr int kElderX = 141, kElderY = 146;
constexpr int kNorth = 0, kSouth = 4;
constexpr int kEventKind = 29;

// How the test copy's elder script is changed before the server starts.
enum class Script { Sample, Missing, BrokenBlocks };

struct ElderCase {
    const char* what;
    Script script;
    std::vector<std::string> printed;  // console lines a turn toward the elder prints
};

class NpcEventE2E : public e2e::ServerTest, public ::testing::WithParamInterface<ElderCase> {
  protected:
    void configure() override {
        const std::string path = inst->file("data/npc/elder.txt");
        if (GetParam().script == Script::Missing) std::filesystem::remove(path);
        if (GetParam().script == Script::BrokenBlocks)
            testenv::writeFile(path,
                               "# the town elder\nblock level = 10\n    message 2003\n\nblock level = 20\n");
    }
};

// The description of the character named `name` in an nsY line (kind, object, x, y, direction, ...).
std::vector<std::string> described(const std::string& nsYLine, const std::string& name) {
    const auto f = e2e::fieldsOf(nsYLine, e2e::TrailingEmpty::Drop);
    if (f.size() < 2) return {};
    for (const std::string& one : e2e::split(f[1], '\t')) {
        const std::vector<std::string> parts = e2e::split(one, '|');
        if (parts.size() > 9 && parts[8] == name) return parts;
    }
    return {};
}

TEST_P(NpcEventE2E, ATurnTowardTheElderRunsItsScript) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    const auto seen = a.find("nsY", [](const std::string& l) { return !described(l, "elder").empty(); });
    ASSERT_TRUE(seen) << "the elder is not in view";
    const std::vector<std::string> parts = described(*seen, "elder");
    EXPECT_EQ(parts[0], std::to_string(kEventKind));
    EXPECT_EQ(std::stoi(parts[2]), kElderX);
    EXPECT_EQ(std::stoi(parts[3]), kElderY);
    EXPECT_EQ(std::stoi(parts[4]), kSouth);
    const auto info = a.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    const int seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);

    a.pump(300);
    a.c.sendLine(Line("zA").i(kX).i(kY).s(std::string(1, static_cast<char>('A' + kNorth))).i(seq));
    for (const std::string& line : GetParam().printed)
        EXPECT_TRUE(server->waitFor(line, 8)) << line << "\n" << server->output();
    // The server goes on: a map request is still answered.
    const size_t from = a.lines.size();
    a.c.sendLine(Line("UUN").i(0).i(kTown).i(kX - 1).i(kY - 1).i(kX + 1).i(kY + 1));
    EXPECT_TRUE(a.findFrom(from, "aBS")) << "no answer to the map request";
}

INSTANTIATE_TEST_SUITE_P(
    Elder, NpcEventE2E,
    ::testing::Values(
        ElderCase{"Sample", Script::Sample, {}},
        ElderCase{"MissingScript", Script::Missing, {"\nerror:Event设置文件打开失败(data/npc/elder.txt)\n"}},
        // Each broken block line is reported with its physical line, and the search goes on past it.
        ElderCase{"BrokenBlockLines",
                  Script::BrokenBlocks,
                  {"\ndata/npc/elder.txt:2 error:block指令格式错误\n",
                   "\ndata/npc/elder.txt:5 error:block指令格式错误\n"}}),
    [](const ::testing::TestParamInfo<ElderCase>& info) { return std::string(info.param.what); });

}  // namespace
