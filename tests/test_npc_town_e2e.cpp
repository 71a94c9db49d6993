// The town's NPCs against the real server on a copy of the sample installation: start-up reads the
// NPC file, a player logging in sees the town people, the billboard and the microphone, and a turn
// toward a town person two cells ahead brings one of its lines, while one three cells ahead, or one
// behind another NPC, says nothing.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using testenv::gbk;

constexpr int kTown = 1000;
constexpr int kX = 141, kY = 148;  // the login point
// A new character faces south-west at the login point; the cells ahead of it that way are kept free
// of the sample's own NPCs.
constexpr int kLoginDir = 5;
constexpr int kStep[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

// The sample town's lines (message texts 20-22) and its figures.
const std::vector<std::string> kLines = {"今天天气真好，适合出门冒险。", "听说东边的市场来了新货。",
                                         "出城之前记得准备好药品。"};
const std::vector<std::pair<std::string, std::string>> kSampleNpcs = {
    {"村民", "12"}, {"告示牌", "48"}, {"广场麦克风", "30"}};

std::string kindOf(const std::string& type) {
    return type == "TownPeople" ? "12" : type == "Billboard" ? "48" : "30";
}

// An NPC of the test `cells` cells ahead of the login point in the login direction.
struct TestNpc {
    const char* type;
    const char* name;
    int cells;
    const char* arg;
};

std::string npcRow(const TestNpc& n) {
    const int x = kX + kStep[kLoginDir][0] * n.cells, y = kY + kStep[kLoginDir][1] * n.cells;
    const std::string cell = std::to_string(x) + "\t" + std::to_string(y);
    // type, name, owner, keys, any time, near players, map set, floor, rectangle, second position,
    // flags, loop interval, direction, image, interval, maximum, phases, argument
    return std::string(n.type) + "\t" + n.name + "\t0\t0\t0\t1\t1\t0\t" + std::to_string(kTown) + "\t" +
           cell + "\t" + cell + "\t" + cell + "\t" + cell + "\t0\t0\t1\t100300\t0\t1\t0\t" + n.arg + "\n";
}

int dataRows(const std::string& file) {
    std::istringstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#' && line != "\r") ++n;
    return n;
}

struct TurnCase {
    const char* what;
    std::vector<TestNpc> npcs;
    bool answered;
};

class NpcTownE2E : public e2e::ServerTest, public ::testing::WithParamInterface<TurnCase> {
  protected:
    void configure() override {
        const std::string path = inst->file("data/npc.txt");
        std::string file = testenv::readFile(path);
        for (const TestNpc& n : GetParam().npcs) file += npcRow(n);
        testenv::writeFile(path, file);
        rows = dataRows(file);
    }
    int rows = 0;
};

TEST_P(NpcTownE2E, ATurnTowardATownPersonTwoCellsAheadBringsOneOfItsLines) {
    const TurnCase& c = GetParam();
    const std::string out = server->output();
    const size_t read = out.find("[核心]初始化NPC数据...\n");
    ASSERT_NE(read, std::string::npos) << out;
    EXPECT_NE(out.find("[核心]成功读取 " + std::to_string(rows) + " 条NPC数据\n", read), std::string::npos)
        << out;

    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    EXPECT_EQ(e2e::count("SELECT Dir FROM tbl_character WHERE CdKey='alice'"), kLoginDir);
    // The sample's town people, billboard and microphone, and the test's own NPCs, are in view with
    // the kinds of their types.
    std::vector<std::pair<std::string, std::string>> expected;  // name, kind
    for (const auto& [name, kind] : kSampleNpcs) expected.emplace_back(gbk(name), kind);
    for (const TestNpc& n : c.npcs) expected.emplace_back(n.name, kindOf(n.type));
    int elderObj = -1;
    for (const auto& [name, kind] : expected) {
        const auto seen =
            a.find("nsY", [&](const std::string& l) { return !e2e::describedIn(l, name).empty(); });
        ASSERT_TRUE(seen) << "no description of " << name;
        const std::vector<std::string> parts = e2e::describedIn(*seen, name);
        EXPECT_EQ(parts[0], kind) << name;
        if (name == "Elder") elderObj = dravo_client::decodeInt(parts[1]);
    }
    const auto info = a.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    const int seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);

    // The turn letter, then a map request whose answer comes after anything the turn brought.
    a.pump(300);
    const size_t from = a.lines.size();
    a.c.sendLine(Line("zA").i(kX).i(kY).s(std::string(1, static_cast<char>('A' + kLoginDir))).i(seq));
    a.c.sendLine(Line("UUN").i(0).i(kTown).i(kX - 1).i(kY - 1).i(kX + 1).i(kY + 1));
    const auto map = a.findFrom(from, "aBS");
    ASSERT_TRUE(map) << "no answer to the map request";
    std::vector<std::string> talk;
    for (size_t i = from; i < a.lines.size() && e2e::nameOf(a.lines[i]) != "aBS"; ++i)
        if (e2e::nameOf(a.lines[i]) == "zdr") talk.push_back(a.lines[i]);
    if (!c.answered) {
        EXPECT_TRUE(talk.empty()) << talk.front();
        return;
    }
    ASSERT_EQ(talk.size(), 1u);
    const auto f = e2e::fieldsOf(talk[0], e2e::TrailingEmpty::Drop);
    ASSERT_EQ(f.size(), 5u) << talk[0];
    EXPECT_EQ(dravo_client::decodeInt(f[1]), elderObj);
    bool known = false;
    for (const std::string& line : kLines) known = known || f[2] == "P|Elder: " + gbk(line);
    EXPECT_TRUE(known) << f[2];
    EXPECT_EQ(dravo_client::decodeInt(f[3]), 0);
    EXPECT_EQ(dravo_client::decodeInt(f[4]), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Town, NpcTownE2E,
    ::testing::Values(TurnCase{"TwoCellsAhead", {{"TownPeople", "Elder", 2, "20|21|22"}}, true},
                      TurnCase{"ThreeCellsAhead", {{"TownPeople", "Elder", 3, "20|21|22"}}, false},
                      TurnCase{"BehindABillboard",
                               {{"Billboard", "Sign", 1, ""}, {"TownPeople", "Elder", 2, "20|21|22"}},
                               false}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.what); });

}  // namespace
