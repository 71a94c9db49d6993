// The character handlers and the client's timing report against the real server on a copy of the
// sample installation: on-time, silent and sped-up clients as the console and the connection see
// them, a stat point under its ceiling, the toggle, the skill pose seen by a second player, the
// integrity report in the login log, and the hand-driven client's conversion of typed text to GBK.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Client;
using dravo_client::Line;
using e2e::Clock;
using e2e::exec;
using e2e::kToken;
using e2e::nameOf;
using e2e::Player;
using e2e::split;
using e2e::text;

const std::string kHeroUtf8 = "\xe5\x8b\x87\xe8\x80\x85";  // 勇者
const std::string kHeroGbk = "\xd3\xc2\xd5\xdf";

// This program reads lines without their trailing empty fields.
std::vector<std::string> fieldsOf(const std::string& line) {
    return e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
}
// The last part of the console: the silent client's report fills it on every pass.
std::string tailOf(const std::string& out) {
    return out.size() > 4000 ? out.substr(out.size() - 4000) : out;
}

class CharHandlersE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob", "carol", "dave"}; }

    int consoleCount(const std::string& text) { return testenv::countOf(server->output(), text); }

    // Pumps every player for ms, calling `each` about every 100 ms.
    static void run(std::vector<Player*> players, int ms, const std::function<void()>& each = {}) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            for (Player* p : players) p->pump(25);
            if (each) each();
        }
    }
};

// The acceleration the console showed for the account's character, or -1 when there is no line.
double accelerationShown(const std::string& out, const std::string& account) {
    const std::string head = account + ":" + account + "_hero:CHEAT!! Client Accelerate ";
    const size_t p = out.find(head);
    return p == std::string::npos ? -1.0 : std::atof(out.c_str() + p + head.size());
}

// Three early reports in a row, the first at second s1 and the third at s3: (3 - 1) x 7 / (s3 - s1)
// x 100 per cent. Reports 1.1 seconds apart put the third two to four seconds after the first.
bool plausibleAcceleration(double shown) {
    for (int elapsed : {2, 3, 4}) {
        char want[32];
        std::snprintf(want, sizeof want, "%.2f", 2.0 * 7 / elapsed * 100);
        char got[32];
        std::snprintf(got, sizeof got, "%.2f", shown);
        if (std::string(want) == got) return true;
    }
    return false;
}

// Timing values small enough for a test: a report is due every 7 seconds, one that comes 5 seconds
// or more before its time is early, three early ones in a row are a sped-up client, and a client
// whose report is 2 seconds overdue is reported.
class TimingE2E : public CharHandlersE2E {
  protected:
    void configure() override {
        inst->setKey("setup.cf", "fctime", "7");
        inst->setKey("setup.cf", "fccount", "3");
        inst->setKey("setup.cf", "fcwait", "2");
        inst->setKey("setup.cf", "unfairuserdown", unfair());
    }
    virtual const char* unfair() const { return "0"; }

    // Alice reports on her period, bob never, carol every 1.1 seconds after her first report.
    void runThree(Player& alice, Player& bob, Player& carol, int ms) {
        alice.c.setTimingReport(true, 7);
        bob.c.setTimingReport(false);
        carol.c.setTimingReport(false);
        enter(alice, "alice");
        enter(bob, "bob");
        enter(carol, "carol");
        carol.c.sendLine(Line("DE"));
        auto lastEarly = Clock::now();
        int early = 0;
        run({&alice, &bob, &carol}, ms, [&] {
            if (early < 4 && !carol.c.peerClosed() &&
                Clock::now() - lastEarly > std::chrono::milliseconds(1100)) {
                carol.c.sendLine(Line("DE"));
                lastEarly = Clock::now();
                ++early;
            }
        });
    }
};

TEST_F(TimingE2E, OnTimeSilentAndSpedUpClients) {
    Player alice, bob, carol;
    runThree(alice, bob, carol, 11000);
    const std::string out = server->output();
    // Alice's reports came on time over more than one period: never reported.
    EXPECT_GE(alice.c.reportsSent(), 2);
    EXPECT_EQ(consoleCount("alice:alice_hero:"), 0) << tailOf(out);
    // Bob is reported on every pass once his report is overdue, and stays connected.
    EXPECT_GE(consoleCount("bob:bob_hero:Client not send FC\n"), 2) << tailOf(out);
    EXPECT_FALSE(bob.c.peerClosed());
    // Carol's third early report in a row shows the acceleration; she stays connected.
    EXPECT_GE(consoleCount("carol:carol_hero:CHEAT!! Client Accelerate "), 1) << tailOf(out);
    EXPECT_TRUE(plausibleAcceleration(accelerationShown(out, "carol"))) << tailOf(out);
    EXPECT_FALSE(carol.c.peerClosed());
}

class TimingCloseE2E : public TimingE2E {
    const char* unfair() const override { return "1"; }
};

TEST_F(TimingCloseE2E, SilentAndSpedUpClientsAreClosedOnce) {
    Player alice, bob, carol;
    runThree(alice, bob, carol, 8000);
    const std::string out = server->output();
    EXPECT_TRUE(bob.c.peerClosed()) << tailOf(out);
    EXPECT_EQ(consoleCount("bob:bob_hero:Client not send FC\n"), 1) << tailOf(out);
    EXPECT_TRUE(carol.c.peerClosed()) << tailOf(out);
    EXPECT_EQ(consoleCount("carol:carol_hero:CHEAT!! Client Accelerate "), 1) << tailOf(out);
    EXPECT_TRUE(plausibleAcceleration(accelerationShown(out, "carol"))) << tailOf(out);
    EXPECT_FALSE(alice.c.peerClosed());
    EXPECT_EQ(consoleCount("alice:alice_hero:"), 0) << tailOf(out);
}

TEST_F(CharHandlersE2E, StatPointToggleSkillPoseAndIntegrityReport) {
    Player alice, bob;
    // Five base values of 2700 and 10 points: the ceiling is (2700 + 1000) / 2 = 1850 and stays
    // there as points are spent, so vital rises from 1500 three times and not from 1800.
    enter(alice, "alice", "Vital=1500, Str=300, Tough=300, Quick=300, Magic=300, LevelUpPoint=10");
    enter(bob, "bob");
    struct Step {
        int stat;
        int points;  // kg after the request
        bool raised;
    };
    const Step steps[] = {{0, 9, true}, {0, 8, true}, {0, 7, true}, {0, 7, false}, {1, 6, true}};
    for (const Step& s : steps) {
        alice.pump(200);
        alice.skipAll();
        alice.c.sendLine(Line("IHw").i(s.stat));
        const auto names = alice.namesUntil("kg");
        ASSERT_FALSE(names.empty()) << "no kg for stat " << s.stat;
        EXPECT_EQ(fieldsOf(alice.lines[alice.seen - 1])[1], dravo_client::encodeInt(s.points));
        const bool status = std::find(names.begin(), names.end(), "aPc") != names.end();
        EXPECT_EQ(status, s.raised) << "stat " << s.stat << " to " << s.points << " points";
    }
    EXPECT_EQ(consoleCount("alice:alice_hero:"), 0);

    // The toggle, twice, comes back to its first value.
    alice.skipAll();
    alice.c.sendLine(Line("ih"));
    const auto first = alice.next("Ov");
    alice.c.sendLine(Line("ih"));
    const auto second = alice.next("Ov");
    ASSERT_TRUE(first && second);
    const int v1 = dravo_client::decodeInt(fieldsOf(*first)[1]);
    const int v2 = dravo_client::decodeInt(fieldsOf(*second)[1]);
    EXPECT_TRUE(v1 == 0 || v1 == 1) << *first;
    EXPECT_EQ(v2, 1 - v1);

    // The skill pose reaches bob as action 46 with the value at alice's position.
    auto info = alice.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    const auto gm = fieldsOf(*info);
    const std::string x = std::to_string(dravo_client::decodeInt(gm[5]));
    const std::string y = std::to_string(dravo_client::decodeInt(gm[6]));
    bob.skipAll();
    alice.c.sendLine(Line("klF").i(dravo_client::decodeInt(gm[5])).i(dravo_client::decodeInt(gm[6])).i(7));
    const auto pose = bob.find("NI", [&](const std::string& l) {
        const auto f = fieldsOf(l);
        if (f.size() < 2) return false;
        for (const std::string& entry : split(f[1], ',')) {
            const auto p = split(entry, '|');
            if (p.size() > 5 && p[1] == x && p[2] == y && p[3] == "46" && p[5] == "7") return true;
        }
        return false;
    });
    EXPECT_TRUE(pose) << "bob saw no skill pose at " << x << "," << y;

    // The integrity report is written to the login log and the connection stays.
    alice.c.sendLine(Line("PGXE").i(3));
    alice.c.sendLine(Line("Or").s("still-here"));
    EXPECT_TRUE(alice.next("LOh"));
    EXPECT_FALSE(alice.c.peerClosed());
    server->signal(SIGINT);
    server->wait(90);
    const std::string log = testenv::readFile(inst->file("log/login.log"));
    const size_t at = log.find("(ClientCheck:3:");
    ASSERT_NE(at, std::string::npos) << log;
    const size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    EXPECT_NE(log.substr(lineStart, at - lineStart).find("alice:alice_hero:"), std::string::npos) << log;
}

// dravo-client converts a typed UTF-8 name to GBK for the server and the server's GBK back for the
// terminal: the stored name is the typed one, and the list shows it as typed.
TEST_F(CharHandlersE2E, HandDrivenClientConvertsTypedText) {
    const std::string program = std::string(DRAVO_BUILD_DIR) + "/tools/client/dravo-client";
    ASSERT_TRUE(testenv::fileExists(program));
    const std::string outPath = inst->file("client.out");
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        FILE* o = std::fopen(outPath.c_str(), "w");
        if (o) dup2(fileno(o), 1);
        ::close(in[1]);
        setenv("LC_ALL", "C.UTF-8", 1);
        const std::string port = std::to_string(inst->port());
        execl(program.c_str(), program.c_str(), "--no-fc", "127.0.0.1", port.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(in[0]);
    auto waitOut = [&](const std::string& want) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            if (testenv::readFile(outPath).find(want) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    auto type = [&](const std::string& line) {
        const std::string l = line + "\n";
        ASSERT_EQ(write(in[1], l.data(), l.size()), static_cast<ssize_t>(l.size()));
    };
    type("JFVf " + kToken + " pw-dave dave 1.0");
    EXPECT_TRUE(waitOut("whV 0")) << testenv::readFile(outPath);
    // Numbers go as the protocol writes them (base 62): image 100002 is "q0W", 15 is "f".
    type("aSEl 0 " + kHeroUtf8 + " q0W 0 f f 0 0 0 5 5 0 0");
    EXPECT_TRUE(waitOut("DZ successful")) << testenv::readFile(outPath);
    type("Gp");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The test's session reads names in the server's character set, GBK: a name sent unconverted would
    // read back as its UTF-8 bytes.
    EXPECT_EQ(text("SELECT Name FROM tbl_character WHERE CdKey='dave'"), kHeroGbk);
    // The list answer (after the creation answer) names the character as it was typed.
    const std::string out = testenv::readFile(outPath);
    const size_t made = out.find("DZ successful");
    ASSERT_NE(made, std::string::npos) << tailOf(out);
    EXPECT_NE(out.find(kHeroUtf8, made + 1), std::string::npos) << tailOf(out);
}

}  // namespace
