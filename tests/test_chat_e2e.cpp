// Chat lines against the real server on a copy of the sample installation: two players talk, the
// TALK log records the line, the limits drop lines unlogged, shouts and mumbles change the reach,
// the sample's microphone, the four channels, a talk event that consumes or fails, and the
// game-master password kept out of every log file and the console.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "npc/npc_town.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr const char* kPassword = "Pw123x";

const char* kScriptAddition =
    "\nfunction ChatTestTalk(index, line, colour, area, size)\n"
    "  if line == 'hush' then return 0 end\n"
    "  if line == 'boom' then error('boom') end\n"
    "  return 1\n"
    "end\n"
    "NL.RegCallback('TalkEvent', 'ChatTestTalk')\n";

struct Zdr {
    int obj;
    std::string text;
    int color, size;
};

Zdr zdrOf(const std::string& line) {
    const auto f = e2e::fieldsOf(line, e2e::TrailingEmpty::Keep);
    if (f.size() < 5) return {-2, line, -1, -1};
    return {dravo_client::decodeInt(f[1]), f[2], dravo_client::decodeInt(f[3]),
            dravo_client::decodeInt(f[4])};
}

std::string catalogue(int id, const std::string& a, const std::string& b = "") {
    char buf[1024];
    TRANSLATE_format(buf, sizeof buf, id, a.c_str(), b.c_str());
    return buf;
}

class ChatE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override {
        inst->setKey("setup.cf", "chatmagicpasswd", kPassword);
        inst->setKey("dravo.cf", "logpacket", "1");
        addToScript(kScriptAddition);
    }

    void SetUp() override {
        e2e::ServerTest::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        ASSERT_NO_FATAL_FAILURE(enter(a, "alice", "Gold=0"));
        ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
        a.pump(300);
        b.pump(300);
        const auto pudo = a.findFrom(0, "PudO");
        ASSERT_TRUE(pudo);
        aObj = dravo_client::decodeInt(e2e::fieldsOf(*pudo)[1]);
        a.skipAll();
        b.skipAll();
    }

    void say(int x, int y, const std::string& text, int color = 3, int area = 1, int size = 0) {
        a.c.sendLine(Line("uSr").i(x).i(y).s(text).i(color).i(area).i(size));
    }
    // The next zdr line of p.
    static Zdr nextZdr(Player& p) {
        const auto l = p.next("zdr");
        return l ? zdrOf(*l) : Zdr{-3, "(none)", -1, -1};
    }
    // Whether p hears `text`: A then says a mark heard three cells around, and p's next line must be
    // the text, not the mark.
    bool heard(Player& p, int x, int y, const std::string& text, int area = 1) {
        say(x, y, text, 0, area);
        say(x, y, "P|mark", 0, 4);
        const Zdr z = nextZdr(p);
        if (z.text.find("mark") != std::string::npos) return false;
        nextZdr(p);  // the mark
        return true;
    }
    std::string talkLog() const { return testenv::readFile(inst->file("log/talk.log")); }

    Player a, b;
    int aObj = -1;
};

TEST_F(ChatE2E, TwoPlayersTalkAndTheLogRecordsIt) {
    say(kX + 1, kY, "P|hello", 3, 1, 0);
    const Zdr ha = nextZdr(a), hb = nextZdr(b);
    const std::string spoken = "P|alice_hero: hello";
    for (const Zdr& z : {ha, hb}) {
        EXPECT_EQ(z.obj, aObj);
        EXPECT_EQ(z.text, spoken);
        EXPECT_EQ(z.color, 0);
        EXPECT_EQ(z.size, 0);
    }
    const std::regex logged(R"(TALK: alice:alice_hero:Tk:\(P\|hello\),\(0,1000,4,4\)\(\d+:\d+\)\n)");
    bool found = false;
    for (int i = 0; i < 50 && !found; ++i) {
        found = std::regex_search(talkLog(), logged);
        if (!found) a.pump(100);
    }
    EXPECT_TRUE(found) << talkLog();
}

TEST_F(ChatE2E, LinesBeyondTheLimitsAreDroppedUnlogged) {
    const std::string over = "P|" + std::string(255, 'o');
    const std::string longest = "P|" + std::string(254, 'l');
    say(kX, kY, over);
    say(kX, kY, "P|c", 10);
    say(kX, kY, "P|a", 0, 6);
    say(kX, kY, "P|s", 0, 1, 3);
    say(kX, kY, longest);
    // The heard line is cut to 255 bytes.
    EXPECT_EQ(nextZdr(b).text, ("P|alice_hero: " + std::string(254, 'l')).substr(0, 255));
    a.pump(300);
    const std::string log = talkLog();
    EXPECT_EQ(log.find(std::string(255, 'o')), std::string::npos);
    EXPECT_EQ(log.find("(P|c)"), std::string::npos);
    EXPECT_EQ(log.find("(P|a)"), std::string::npos);
    EXPECT_EQ(log.find("(P|s)"), std::string::npos);
}

TEST_F(ChatE2E, ShoutsReachFurtherAndMumblesOnlyTheCellAhead) {
    // B stays on the login point; A steps east twice (facing east), then back west.
    EXPECT_TRUE(heard(b, kX + 1, kY, "P|step"));
    EXPECT_TRUE(heard(b, kX + 2, kY, "P|!"));
    EXPECT_FALSE(heard(b, kX + 2, kY, "P|ab!"));
    EXPECT_FALSE(heard(b, kX + 2, kY, "P|well..."));
    EXPECT_TRUE(heard(b, kX + 1, kY, "P|well..."));
}

// A copy of the sample's microphone one cell west of the login point.
class ChatMicE2E : public ChatE2E {
  protected:
    void configure() override {
        ChatE2E::configure();
        const std::string path = inst->file("data/npc.txt");
        const std::string all = testenv::readFile(path);
        const std::string at = "\t138\t141\t138\t141\t138\t141\t138\t141\t";
        const size_t start = all.rfind('\n', all.find("Mic\t")) + 1;
        const size_t end = all.find('\n', start);
        std::string mic = all.substr(start, end - start);
        const size_t p = mic.find(at);
        ASSERT_NE(p, std::string::npos) << mic;
        mic.replace(p, at.size(), "\t140\t148\t140\t148\t140\t148\t140\t148\t");
        std::ofstream(path, std::ios::binary | std::ios::app) << mic << "\n";
    }
};

TEST_F(ChatMicE2E, TheMicrophoneSpeaksToItsRectangle) {
    // A steps east and back, and so faces the microphone on the next cell west.
    say(kX + 1, kY, "P|step");
    nextZdr(b);
    say(kX, kY, "P|attention");
    const Zdr z = nextZdr(b);
    EXPECT_EQ(z.text, "P|[MIC]alice_hero: attention");
    EXPECT_EQ(z.color, NPC_MIC_COLOR - 1000);
    EXPECT_EQ(z.obj, aObj);
}

TEST_F(ChatE2E, TheChannelsAnswerAndReachTheirListeners) {
    say(kX, kY, "P|/w bob_hero hi there", 0, 1, 1);
    const std::string whisper = "P|" + catalogue(798, "alice_hero", "hi there");
    const Zdr wb = nextZdr(b), wa = nextZdr(a);
    EXPECT_EQ(wb.text, whisper);
    EXPECT_EQ(wb.color, 2);
    EXPECT_EQ(wb.size, 1);
    EXPECT_EQ(wa.text, whisper);

    say(kX, kY, "P|/w Nobody x");
    const Zdr miss = nextZdr(a);
    EXPECT_EQ(miss.text, "P|" + catalogue(799, "Nobody"));
    EXPECT_EQ(miss.color, 4);
    EXPECT_EQ(miss.obj, -1);

    const auto systemText = [&](const char* line) {
        say(kX, kY, line);
        const auto zd = a.next("Zd");
        return zd ? e2e::fieldsOf(*zd)[1] : std::string("(none)");
    };
    EXPECT_EQ(systemText("P|/j hi"), TRANSLATE_getText(794));
    EXPECT_EQ(systemText("P|/g hi"), TRANSLATE_getText(797));

    say(kX, kY, "P|/n x");
    const std::string newbie = "P|" + catalogue(795, "alice_hero", "x");
    const Zdr nb = nextZdr(b);
    EXPECT_EQ(nb.text, newbie);
    EXPECT_EQ(nb.color, 1);
    EXPECT_EQ(nextZdr(a).text, newbie);
}

TEST_F(ChatE2E, TheTalkEventConsumesOrFailsAndTheLineGoesOn) {
    EXPECT_FALSE(heard(b, kX + 1, kY, "P|hush"));
    EXPECT_TRUE(heard(b, kX + 1, kY, "P|boom"));
    EXPECT_NE(server->output().find("[LUA] TalkEvent error: "), std::string::npos);
}

TEST_F(ChatE2E, ThePasswordIsInNoLogAndNotOnTheConsole) {
    say(kX, kY, std::string("P|[") + kPassword + " debug on]");
    say(kX, kY, std::string("P|[") + kPassword + "]");
    say(kX, kY, std::string("P|[") + kPassword + " sysinfo]");
    EXPECT_TRUE(heard(b, kX + 1, kY, "P|done"));
    a.pump(1500);  // the logs are flushed once a second
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(inst->dir())) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        if (path.find("/log") == std::string::npos) continue;
        ++files;
        EXPECT_EQ(testenv::readFile(path).find(kPassword), std::string::npos) << path;
    }
    EXPECT_GE(files, 2);
    EXPECT_NE(talkLog().find("(P|[debug on])"), std::string::npos);
    EXPECT_EQ(server->output().find(kPassword), std::string::npos);
}

}  // namespace
