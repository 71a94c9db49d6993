// The floor object backup on the real server: gold and a sword that a player drops on the town are
// written to the item backup at shutdown, and after a restart they lie where they were dropped.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::split;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kNorth = 0, kEast = 2, kNorthWest = 7;
constexpr int kFirstBagSlot = 8;
constexpr size_t kItemParts = 7, kGoldParts = 4;  // parts of an item and of a gold description

// The described objects of an nsY line: "object|x|y|..." entries separated by tabs.
std::vector<std::vector<std::string>> describedObjects(const std::string& line) {
    std::vector<std::vector<std::string>> out;
    const auto f = e2e::fieldsOf(line);
    if (f.size() < 2) return out;
    for (const std::string& one : split(f[1], '\t')) out.push_back(split(one, '|'));
    return out;
}

// Turns to `dir` (the first fIM turns when the player faces elsewhere) and, with `take`, picks up.
void face(Player& p, int dir, bool take) {
    p.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorthWest));
    p.c.sendLine(Line("fIM").i(kX).i(kY).i(dir));
    p.pump(200);
    if (take) p.c.sendLine(Line("fIM").i(kX).i(kY).i(dir));
}

class FloorBackupE2E : public e2e::ServerTest {};

TEST_F(FloorBackupE2E, DroppedGoldAndSwordSurviveARestart) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice", "Gold=1000"));
    a.pump(500);
    // The sample sword east of the login point into the first bag slot, then down to the north.
    size_t from = a.lines.size();
    face(a, kEast, true);
    ASSERT_TRUE(a.sawLine(from, "TFCu 2 \n"));
    face(a, kNorth, false);
    from = a.lines.size();
    a.c.sendLine(Line("QpfE").i(kX).i(kY).i(0).i(kFirstBagSlot));
    ASSERT_TRUE(a.sawLine(from, "TFCu 3 \n"));
    from = a.lines.size();
    a.c.sendLine(Line("woz").i(kX).i(kY).i(500));
    ASSERT_TRUE(a.sawLine(from, "TFCu 5 \n"));

    // The shutdown writes the backup.
    server->signal(SIGINT);
    server->wait(90);
    const std::string out = server->output();
    EXPECT_NE(out.find("[核心]开始保存Objects ...\n"), std::string::npos) << out;
    EXPECT_TRUE(out.find("[核心]道具备份结束\n") != std::string::npos ||
                out.find("[核心]道具备份结束(") != std::string::npos)
        << out;
    const std::string backup = testenv::readFile(inst->file("data/store/itemgold"));
    const std::regex goldLine(R"(^GOLD\|x=(\d+)\|y=(\d+)\|mapid=0\|floor=1000\|time=\d+\|500$)");
    const std::regex swordLine(R"(^ITEM\|x=141\|y=147\|mapid=0\|floor=1000\|time=\d+\|id=10\|.*)");
    int goldX = -1, goldY = -1;
    bool sword = false;
    std::istringstream in(backup);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, goldLine)) {
            goldX = std::stoi(m[1]);
            goldY = std::stoi(m[2]);
        }
        if (std::regex_match(l, swordLine)) sword = true;
    }
    ASSERT_GE(goldX, 0) << backup;
    EXPECT_TRUE(sword) << backup;
    EXPECT_FALSE(testenv::fileExists(inst->file("data/store/itemgold_extra")));

    // After the restart alice finds both in place.
    startServer();
    EXPECT_NE(server->output().find("[核心]恢复地图上的道具和宠物数据...\n"), std::string::npos);
    const int regNo =
        static_cast<int>(e2e::value("SELECT RegistNumber FROM tbl_character WHERE CdKey='alice'"));
    Player again;
    again.c = e2e::loggedIn(inst->port(), "alice");
    again.c.sendLine(e2e::enterLine(regNo));
    ASSERT_EQ(again.next("hPUd").value_or(""), "hPUd successful  \n");
    bool goldSeen = false, swordSeen = false;
    again.find(
        "nsY",
        [&](const std::string& l) {
            for (const auto& o : describedObjects(l)) {
                if (o.size() == kGoldParts && o[1] == std::to_string(goldX) &&
                    o[2] == std::to_string(goldY) && o[3] == "500")
                    goldSeen = true;
                if (o.size() == kItemParts && o[1] == std::to_string(kX) && o[2] == std::to_string(kY - 1))
                    swordSeen = true;
            }
            return goldSeen && swordSeen;
        },
        e2e::kWaitMs);
    EXPECT_TRUE(goldSeen);
    EXPECT_TRUE(swordSeen);
}

}  // namespace
