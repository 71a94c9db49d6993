// Game-master command lines against the real server on a copy of the sample installation whose
// debugger list names one account and whose setup sets a command password: the listed game master's
// diagnostic commands and their replies, and the silence every other caller gets.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "core/translate.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using e2e::Player;

class ChatGmE2E : public e2e::GmServerTest {};

TEST_F(ChatGmE2E, AListedGameMasterRunsTheDiagnosticCommands) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm));
    gm.pump(500);
    gm.skipAll();

    // The password opens the line; the debug switch then opens the following ones.
    const size_t start = gm.lines.size();
    say(gm, std::string("[") + kPassword + " debug on]");
    const auto on = gm.findFrom(start, "zdr");
    ASSERT_TRUE(on) << "no answer to debug on";
    char buf[256];
    const Reply debugOn = e2e::gmReplyOf(*on);
    EXPECT_EQ(debugOn.obj, -1);
    EXPECT_EQ(debugOn.text, std::string("P|") + TRANSLATE_format(buf, sizeof buf, 579, "ON"));
    EXPECT_EQ(debugOn.color, 0);

    const std::vector<Reply> sysinfo = repliesTo(gm, "[sysinfo]");
    ASSERT_EQ(sysinfo.size(), 8u);
    EXPECT_EQ(sysinfo[0].text, "P|------- System Infomation -------");
    EXPECT_EQ(sysinfo[0].color, 4);
    for (size_t i = 1; i < sysinfo.size(); ++i) EXPECT_EQ(sysinfo[i].color, 0) << sysinfo[i].text;

    EXPECT_TRUE(repliesTo(gm, "[Warp 1 2 3]").empty());
    EXPECT_TRUE(repliesTo(gm, "[]").empty());
    EXPECT_EQ(repliesTo(gm, "[info]").size(), 13u);

    const std::vector<Reply> adjust = repliesTo(gm, "[adjusttime hour]");
    ASSERT_EQ(adjust.size(), 2u);
    EXPECT_EQ(adjust[0].text, "P|ADJTIME = 3600");
    EXPECT_EQ(repliesTo(gm, "[adjusttime now]")[0].text, "P|ADJTIME = 0");

    const std::vector<Reply> usage = repliesTo(gm, "[createtime 99]");
    ASSERT_EQ(usage.size(), 4u);
    EXPECT_EQ(usage[0].text, std::string("P|") + TRANSLATE_getText(1784));
    EXPECT_EQ(usage[0].color, 4);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(usage[i].text, std::string("P|") + TRANSLATE_getText(1784 + i));

    // The crystal a new character carries in slot 7: its name, then the catalogue's text.
    const std::vector<Reply> aged = repliesTo(gm, "[createtime 7 30]");
    ASSERT_EQ(aged.size(), 1u);
    const std::string shape = TRANSLATE_format(buf, sizeof buf, 1788, "\x01", 30);
    const std::string tail = shape.substr(shape.find('\x01') + 1);
    ASSERT_GT(aged[0].text.size(), 2 + tail.size()) << aged[0].text;
    EXPECT_EQ(aged[0].text.substr(aged[0].text.size() - tail.size()), tail) << aged[0].text;

    const size_t before = gm.lines.size();
    EXPECT_TRUE(repliesTo(gm, "[analyze 3]").empty());
    EXPECT_EQ(systemMessagesFrom(gm, before), std::vector<std::string>{TRANSLATE_getText(1780)});

    // The password went into no log file and not onto the console.
    gm.pump(1500);  // the logs are written out once a second
    EXPECT_EQ(server->output().find(kPassword), std::string::npos);
    const std::string logDir = inst->file("log");
    bool logged = false;  // the command line itself is in the talk log
    if (DIR* d = opendir(logDir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string path = logDir + "/" + e->d_name;
            const std::string all = testenv::readFile(path);
            EXPECT_EQ(all.find(kPassword), std::string::npos) << path;
            logged = logged || all.find("[debug on]") != std::string::npos;
        }
        closedir(d);
    }
    EXPECT_TRUE(logged) << "no log line of the command in " << logDir;
}

TEST_F(ChatGmE2E, AnAccountOffTheListGetsNothingWithThePassword) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm, bob;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob));
    const std::vector<std::string> offList = {std::string("[") + kPassword + " debug on]",
                                              std::string("[") + kPassword + " sysinfo]", "[info]"};
    for (const std::string& line : heardByPlayer(gm, bob, offList)) {
        EXPECT_NE(e2e::nameOf(line), "zdr") << line;
        EXPECT_NE(e2e::nameOf(line), "Zd") << line;
    }
}

}  // namespace
