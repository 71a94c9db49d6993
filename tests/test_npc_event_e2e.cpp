// The sample town's elder against the real server: it stands north of the login point facing it, a turn
// toward it runs its script file (its talk line and its yes/no window, the answers, the end event kept
// over a new login and the counter that is not), answers from the wrong place or after talking to
// another NPC are dropped, and a missing file and broken block lines are reported while the server goes
// on.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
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
constexpr int kElderX = 141, kElderY = 146;
constexpr int kNorth = 0, kEast = 2, kSouth = 4;
constexpr int kYes = 4, kNo = 8, kOk = 1;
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

TEST_P(NpcEventE2E, ATurnTowardTheElderRunsItsScript) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    const auto seen =
        a.find("nsY", [](const std::string& l) { return !e2e::describedIn(l, "elder").empty(); });
    ASSERT_TRUE(seen) << "the elder is not in view";
    const std::vector<std::string> parts = e2e::describedIn(*seen, "elder");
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

// The elder's script end to end, with a town person east of the login point to turn to.
class ElderE2E : public e2e::ServerTest {
  protected:
    void configure() override {
        const std::string path = inst->file("data/npc.txt");
        testenv::writeFile(
            path, testenv::readFile(path) +
                      "TownPeople\tneighbour\t0\t0\t0\t1\t1\t0\t1000\t143\t148\t143\t148\t143\t148\t143"
                      "\t148\t0\t0\t6\t100300\t0\t1\t0\t20\n");
    }
    void SetUp() override {
        e2e::ServerTest::SetUp();
        const auto f = [](int n) { return gbk(text(n)); };
        for (int n = 2000; n <= 2005; ++n) texts[n] = f(n);
    }
    static std::string text(int n) {
        switch (n) {
            case 2000:
                return "欢迎来到村子，旅行者。";
            case 2001:
                return "村外的狼群越来越多了，你愿意帮我们赶走它们吗？";
            case 2002:
                return "太好了！村子就拜托你了。";
            case 2003:
                return "谢谢你的帮助，村子平安了。";
            case 2004:
                return "你已经拒绝过我两次了，等你改变主意再来吧。";
            default:
                return "没关系，改变主意的话再来找我。";
        }
    }
    // Enters and finds the elder and the walk sequence.
    void come(Player& p) {
        const auto seen =
            p.find("nsY", [](const std::string& l) { return !e2e::describedIn(l, "elder").empty(); });
        ASSERT_TRUE(seen) << "the elder is not in view";
        elder = dravo_client::decodeInt(e2e::describedIn(*seen, "elder")[1]);
        const auto info = p.find("GmNM", [](const std::string&) { return true; });
        ASSERT_TRUE(info);
        seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);
        p.pump(300);
    }
    void logInAgain(Player& p) {
        e2e::leave(p.c);
        p.c.close();
        p.lines.clear();
        p.seen = 0;
        p.c = e2e::loggedIn(inst->port(), "alice");
        const int regNo = e2e::count("SELECT RegistNumber FROM tbl_character WHERE CdKey='alice'");
        p.c.sendLine(e2e::enterLine(regNo));
        ASSERT_EQ(p.next("hPUd").value_or(""), "hPUd successful  \n");
        ASSERT_NO_FATAL_FAILURE(come(p));
    }
    // The talk lines and windows that a step brought, in order: "zdr <obj>|<text>" and
    // "BZ <type>|<buttons>|<window>|<obj>|<text>"; a map request ends the wait for them.
    std::vector<std::string> after(Player& p, const std::function<void()>& step) {
        p.pump(200);
        const size_t from = p.lines.size();
        step();
        p.pump(400);
        p.c.sendLine(Line("UUN").i(0).i(kTown).i(kX - 1).i(kY - 1).i(kX + 1).i(kY + 1));
        EXPECT_TRUE(p.findFrom(from, "aBS"));
        std::vector<std::string> got;
        for (size_t i = from; i < p.lines.size() && e2e::nameOf(p.lines[i]) != "aBS"; ++i) {
            const std::string name = e2e::nameOf(p.lines[i]);
            const auto f = e2e::fieldsOf(p.lines[i], e2e::TrailingEmpty::Keep);
            // Lines without a speaker (the crew of the sample's ship calling on the town) are not the NPC's.
            if (name == "zdr" && f.size() > 2 && dravo_client::decodeInt(f[1]) != -1)
                got.push_back("zdr " + std::to_string(dravo_client::decodeInt(f[1])) + "|" + f[2]);
            if (name == "BZ" && f.size() > 5)
                got.push_back("BZ " + std::to_string(dravo_client::decodeInt(f[1])) + "|" +
                              std::to_string(dravo_client::decodeInt(f[2])) + "|" +
                              std::to_string(dravo_client::decodeInt(f[3])) + "|" +
                              std::to_string(dravo_client::decodeInt(f[4])) + "|" + f[5]);
        }
        return got;
    }
    void turn(Player& p, int dir) {
        p.c.sendLine(Line("zA").i(p_x).i(p_y).s(std::string(1, static_cast<char>('A' + dir))).i(seq));
    }
    void walk(Player& p, const char* step, int dx, int dy) {
        p.c.sendLine(Line("zA").i(p_x).i(p_y).s(step).i(seq));
        p_x += dx;
        p_y += dy;
        p.pump(800);
    }
    void answer(Player& p, int button) {
        p.c.sendLine(Line("xD").i(p_x).i(p_y).i(326).i(elder).i(button).s(""));
    }
    std::string talkLine(int n) const { return "zdr " + std::to_string(elder) + "|P|elder: " + texts.at(n); }
    std::string window(int buttons, int n) const {
        return "BZ 0|" + std::to_string(buttons) + "|326|" + std::to_string(elder) + "|" + texts.at(n);
    }

    std::map<int, std::string> texts;
    int elder = -1;
    int seq = 0;
    int p_x = kX, p_y = kY;
};

TEST_F(ElderE2E, TheEldersQuestionItsAnswersAndWhatALoginKeeps) {
    using V = std::vector<std::string>;
    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    ASSERT_NO_FATAL_FAILURE(come(a));
    ASSERT_GE(elder, 0);

    // The question; an answer from three cells away is dropped, and so is one after turning to the
    // neighbour (the last-talked slot names it now), with the talker-cheat line and nothing else.
    EXPECT_EQ(after(a, [&] { turn(a, kNorth); }), (V{talkLine(2000), window(12, 2001)}));
    walk(a, "e", 0, 1);
    EXPECT_EQ(after(a, [&] { answer(a, kYes); }), V{});
    walk(a, "a", 0, -1);
    const size_t cheats = testenv::countOf(server->output(), " Talker cheat! alice alice_hero ");
    const auto neighbour = after(a, [&] { turn(a, kEast); });
    EXPECT_EQ(neighbour.size(), 1u);
    EXPECT_EQ(after(a, [&] { answer(a, kYes); }), V{});
    EXPECT_TRUE(server->waitFor(" Talker cheat! alice alice_hero ", 5));
    EXPECT_EQ(testenv::countOf(server->output(), " Talker cheat! alice alice_hero "), cheats + 1);

    // That was the first talk: NO on the second, and the third refuses.
    EXPECT_EQ(after(a, [&] { turn(a, kNorth); }), (V{talkLine(2000), window(12, 2001)}));
    EXPECT_EQ(after(a, [&] { answer(a, kNo); }), V{window(1, 2005)});
    EXPECT_EQ(after(a, [&] { answer(a, kOk); }), V{});
    EXPECT_EQ(after(a, [&] { turn(a, kNorth); }), V{window(1, 2004)});
    EXPECT_EQ(after(a, [&] { answer(a, kNo); }), V{});

    // The counter is gone after a new login (the account is still enabled): YES ends the event, and
    // the end event stays over the next login.
    ASSERT_NO_FATAL_FAILURE(logInAgain(a));
    p_x = kX;
    p_y = kY;
    EXPECT_EQ(after(a, [&] { turn(a, kNorth); }), (V{talkLine(2000), window(12, 2001)}));
    EXPECT_EQ(after(a, [&] { answer(a, kYes); }), V{window(1, 2002)});
    EXPECT_EQ(after(a, [&] { answer(a, kOk); }), V{});
    EXPECT_EQ(after(a, [&] { turn(a, kNorth); }), V{talkLine(2003)});
    ASSERT_NO_FATAL_FAILURE(logInAgain(a));
    EXPECT_EQ(after(a, [&] { turn(a, kNorth); }), V{talkLine(2003)});
}

}  // namespace
