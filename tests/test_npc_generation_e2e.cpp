// NPC generation against the real server on a copy of the sample installation: 2,000 rules (1,000 under a
// sanitizer) that wait for a player fill in once a second from the sweep's cursor, bounded, until all exist;
// shutdown empties the dungeon NPC file; broken NPC file lines never stop start-up, and a missing NPC or
// to-boss file does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using e2e::Player;
using testenv::gbk;

constexpr int kLoginX = 141, kLoginY = 148;  // the login point on the town floor 1000
constexpr int kReach = 10;  // the rules' rectangle: the login point +- 10, all road and grass
// Under a sanitizer the server runs a few times slower: half the rules still take several sweeps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRules = 1000;
#else
constexpr int kRules = 2000;
#endif
constexpr int kSweepAttempts = 500;
constexpr int kBillboardKind = 48;
// A sweep stops at its 5 ms bound, so a slow or busy machine fills the table in more sweeps; the wait
// stays well inside the test's 300 s limit.
constexpr int kFillSeconds = 200;

// An NPC file line: type, name, the 22 integers, then `tail` (the argument column and any further ones,
// each led by its tab).
struct Rule {
    const char* type = "Billboard";
    std::string name;
    int anyTime = 1, nearPlayers = 1;
    std::string x1 = "141", y1 = "148", x2 = "141", y2 = "148";
    int owner = 0, key2 = 0, key3 = 0;
    std::string tail = "\t";

    std::string line() const {
        const std::vector<std::string> ints = {std::to_string(owner),
                                               std::to_string(key2),
                                               std::to_string(key3),
                                               std::to_string(anyTime),
                                               std::to_string(nearPlayers),
                                               "0",
                                               "1000",
                                               x1,
                                               y1,
                                               x2,
                                               y2,
                                               "0",
                                               "0",
                                               "0",
                                               "0",
                                               "0",      // flags
                                               "0",      // loop interval
                                               "0",      // direction
                                               "25001",  // image
                                               "0",      // interval: ready again each second
                                               "1",      // maximum
                                               "0"};     // phases
        std::string l = std::string(type) + "\t" + name;
        for (const std::string& v : ints) l += "\t" + v;
        return l + tail + "\n";
    }
};

std::string ruleName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "g%04d", i);
    return name;
}

// The NPC descriptions (kind|object|x|y|dir|image|level|colour|name|...) of the player's nsY lines
// from `from` on, in the order they came.
std::vector<std::vector<std::string>> npcsSeen(const Player& p, size_t from) {
    std::vector<std::vector<std::string>> out;
    for (size_t k = from; k < p.lines.size(); ++k) {
        if (e2e::nameOf(p.lines[k]) != "nsY") continue;
        const auto f = e2e::fieldsOf(p.lines[k]);
        if (f.size() < 2) continue;
        for (const std::string& one : e2e::split(f[1], '\t')) {
            auto parts = e2e::split(one, '|');
            if (parts.size() > 8 && parts[0] == std::to_string(kBillboardKind)) out.push_back(parts);
        }
    }
    return out;
}

struct Sweep {
    int tried, cnt;
    std::string ms;
};

// The generation lines the server printed, in order.
std::vector<Sweep> sweepsOf(const std::string& out) {
    static const std::regex line(R"(npcgen loop created: (-?\d+) cnt: (-?\d+) \[(\d+\.\d+)ms\])");
    std::vector<Sweep> sweeps;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        sweeps.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), (*it)[3]});
    return sweeps;
}

// Everything the server printed so far: read until nothing more comes, so that its console, busy at
// debug level 5, never waits on a full pipe.
std::string drained(testenv::ServerProcess& s) {
    size_t n = 0;
    do n = s.output().size();
    while (s.output().size() != n);
    return s.output();
}

// Pumps the player's connection for `ms`, keeping the server's console drained.
void pumpBoth(Player& p, testenv::ServerProcess& s, int ms) {
    for (int t = 0; t < ms; t += 50) {
        p.pump(50);
        drained(s);
    }
}

bool printed(const std::string& out, const std::string& utf8) {
    return out.find(utf8) != std::string::npos || out.find(gbk(utf8)) != std::string::npos;
}

// ---- 2,000 rules waiting for a player ------------------------------------------------------------------

class NpcGenerationE2E : public e2e::ServerTest {
  protected:
    void configure() override {
        inst->setKey("setup.cf", "debuglevel", "5");
        inst->setKey("setup.cf", "othercharnum", "3000");
        std::string file =
            "# 2,000 billboards around the login point, each made once a player stands among them\n";
        for (int i = 0; i < kRules; ++i) {
            Rule r;
            r.name = ruleName(i);
            r.anyTime = 0;
            r.x1 = std::to_string(kLoginX - kReach);
            r.y1 = std::to_string(kLoginY - kReach);
            r.x2 = std::to_string(kLoginX + kReach);
            r.y2 = std::to_string(kLoginY + kReach);
            file += r.line();
        }
        testenv::writeFile(inst->file("data/npc.txt"), file);
        // A rule of a generated dungeon that no longer exists: read past, and gone from the file at shutdown.
        Rule gone;
        gone.type = "Warp";
        gone.name = "gone";
        gone.owner = 1;
        gone.key2 = 5;
        gone.key3 = 6;
        testenv::writeFile(inst->file("data/dungeonnpc.txt"), gone.line());
        // No cave on schedule, so no dungeon of this run has rules to write back.
        testenv::writeFile(inst->file("data/maketime.txt"), "# none\n");
    }
};

TEST_F(NpcGenerationE2E, RulesWaitingForAPlayerFillInFromTheCursorAndShutdownEmptiesTheDungeonFile) {
    const std::string startOut = drained(*server);
    EXPECT_TRUE(printed(startOut, "[核心]成功读取 " + std::to_string(kRules) + " 条NPC数据"))
        << startOut.substr(0, 4000);
    EXPECT_TRUE(printed(startOut, "[核心]成功读取 0 条随机地图NPC数据"));
    // The start-up pass tries every rule once; with nobody in the world none is made.
    const std::vector<Sweep> atStart = sweepsOf(startOut);
    ASSERT_FALSE(atStart.empty());
    EXPECT_EQ(atStart.front().tried, kRules);
    EXPECT_EQ(atStart.front().cnt, kSweepAttempts);

    Player p;
    ASSERT_NO_FATAL_FAILURE(enter(p, "alice"));
    const size_t from = p.lines.size();
    std::vector<std::vector<std::string>> seen;
    const auto end = e2e::Clock::now() + std::chrono::seconds(kFillSeconds);
    while (e2e::Clock::now() < end) {
        pumpBoth(p, *server, 500);
        seen = npcsSeen(p, from);
        if (seen.size() >= static_cast<size_t>(kRules)) break;
    }
    // Every rule made its one NPC, on a cell of its rectangle, and the player saw each made once.
    std::set<std::string> names;
    std::vector<int> order;
    for (const auto& d : seen) {
        names.insert(d[8]);
        order.push_back(std::stoi(d[8].substr(1)));
        const int x = std::stoi(d[2]), y = std::stoi(d[3]);
        EXPECT_LE(std::abs(x - kLoginX), kReach) << d[8];
        EXPECT_LE(std::abs(y - kLoginY), kReach) << d[8];
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kRules));
    EXPECT_EQ(names.size(), static_cast<size_t>(kRules));
    // The sweeps go on from their cursor: the rules come in table order, wrapping once at its end.
    int wraps = 0;
    for (size_t k = 1; k < order.size(); ++k) {
        if (order[k] == order[k - 1] + 1) continue;
        ++wraps;
        EXPECT_EQ(order[k - 1], kRules - 1) << "after " << order[k - 1] << " came " << order[k];
        EXPECT_EQ(order[k], 0);
    }
    EXPECT_LE(wraps, 1);

    // Two more seconds: with every rule spent, a sweep finds nothing to try.
    pumpBoth(p, *server, 2500);
    const std::vector<Sweep> sweeps = sweepsOf(drained(*server));
    ASSERT_GE(sweeps.size(), atStart.size() + 3);
    int filling = 0;
    for (size_t k = atStart.size(); k < sweeps.size(); ++k) {
        EXPECT_GE(sweeps[k].tried, 0);
        EXPECT_LE(sweeps[k].tried, kSweepAttempts);
        EXPECT_EQ(sweeps[k].cnt, kSweepAttempts);
        EXPECT_EQ(sweeps[k].ms.size() - sweeps[k].ms.find('.'), 4u) << sweeps[k].ms;  // three decimals
        filling += sweeps[k].tried > 0 ? 1 : 0;
    }
    // A sweep never tries all 2,000: the table fills over several seconds.
    EXPECT_GE(filling, kRules / kSweepAttempts);
    EXPECT_EQ(sweeps.back().tried, 0);
    EXPECT_EQ(npcsSeen(p, from).size(), static_cast<size_t>(kRules));  // nothing made twice

    server->signal(SIGINT);
    EXPECT_EQ(server->wait(90), 0) << server->output();
    ASSERT_TRUE(testenv::fileExists(inst->file("data/dungeonnpc.txt")));
    EXPECT_EQ(testenv::readFile(inst->file("data/dungeonnpc.txt")), "");
}

// ---- broken lines and missing files ------------------------------------------------------------------

class NpcFileBadLinesE2E : public e2e::ServerTest {
  protected:
    void configure() override {
        Rule shortLine;  // line 2: 24 columns
        shortLine.name = "short";
        shortLine.tail = "";
        Rule unknown;  // line 3
        unknown.type = "Nobody";
        unknown.name = "who";
        Rule wide;  // line 4: 27 columns, kept
        wide.name = "wide";
        wide.anyTime = 0;
        wide.tail = "\targ\tx\ty";
        Rule minus;  // line 5: the rectangle written with signs reads as the login point
        minus.name = "minus";
        minus.anyTime = 0;
        minus.x1 = minus.x2 = "-141";
        minus.y1 = minus.y2 = "-148";
        Rule huge;  // line 7: far longer than 65,536 bytes, one rule
        huge.name = "huge";
        huge.anyTime = 0;
        huge.tail = "\t" + std::string(70000, 'h');
        testenv::writeFile(inst->file("data/npc.txt"), "# broken lines among good ones\n" + shortLine.line() +
                                                           unknown.line() + wide.line() + minus.line() +
                                                           "\n" + huge.line());
    }
};

TEST_F(NpcFileBadLinesE2E, StartUpGoesOnPastBrokenLinesAndKeepsTheGoodOnesWhole) {
    const std::string out = server->output();
    EXPECT_TRUE(printed(out, " 第 2 行的列数不足")) << out.substr(0, 6000);
    EXPECT_TRUE(printed(out, "未知的NPC类型: Nobody"));
    EXPECT_EQ(testenv::countOf(out, "err: columns over"), 2);
    EXPECT_TRUE(printed(out, "[核心]成功读取 3 条NPC数据"));

    // All three wait for a player on the login point.
    Player p;
    ASSERT_NO_FATAL_FAILURE(enter(p, "alice"));
    const size_t from = p.lines.size();
    std::map<std::string, std::vector<std::string>> byName;
    const auto end = e2e::Clock::now() + std::chrono::seconds(10);
    while (byName.size() < 3 && e2e::Clock::now() < end) {
        p.pump(300);
        for (const auto& d : npcsSeen(p, from)) byName[d[8]] = d;
    }
    ASSERT_EQ(byName.size(), 3u);
    for (const char* name : {"wide", "minus", "huge"}) {
        ASSERT_TRUE(byName.count(name)) << name;
        EXPECT_EQ(byName[name][2], std::to_string(kLoginX)) << name;
        EXPECT_EQ(byName[name][3], std::to_string(kLoginY)) << name;
    }
    server->signal(SIGINT);
    EXPECT_EQ(server->wait(90), 0);
}

TEST(NpcFilesMissingE2E, AMissingNpcOrToBossFileStopsStartUp) {
    struct Case {
        const char* key;
        const char* said;  // what the reader says before the step's failure
        const char* step;
    };
    const Case cases[] = {
        {"npcfile", "file open error [", "start-up step \"npcs\" failed"},
        {"tobossnpcfile", "No such file or directory", "start-up step \"dungeon npcs\" failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        testenv::SampleInstall inst;
        inst.setKey("setup.cf", c.key, "data/absent.txt");
        const testenv::RunResult r = testenv::runServer(inst.dir(), {}, 120);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        const size_t said = r.out.find(c.said);
        EXPECT_NE(said, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.step, said == std::string::npos ? 0 : said), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(e2e::kReady), std::string::npos);
    }
}

}  // namespace
