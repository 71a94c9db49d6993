// The reload commands of a game master against the real server on a copy of the sample installation:
// a listed account opens its chat lines with the password and reloads the message texts and the
// experience list (a file that went missing answers error), looks for an NPC in front of it, and runs
// script files of the script folder, every other path being refused without running anything.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/translate.h"
#include "core/util.h"
#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kWest = 6;
constexpr int kWhite = 0, kRed = 6;
constexpr int kMsgScriptFailed = 1565;
constexpr int kMsgScriptDone = 1566;
constexpr const char* kPassword = "reload-test-pw";
constexpr const char* kGm = "keeper";
constexpr const char* kBystander = "bystander";

// The text of a reply line as the client receives it: "P|" and the field-escaped text.
std::string spoken(const std::string& text) {
    char escaped[2048];
    UTIL_escapeField(text.c_str(), escaped, sizeof escaped);
    return std::string("P|") + escaped;
}

class ChatReloadE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm, kBystander}; }
    void configure() override {
        inst->setKey("setup.cf", "chatmagicpasswd", kPassword);
        inst->setKey("setup.cf", "debuggerfile", "data/debugger.txt");
        testenv::writeFile(inst->file("data/debugger.txt"), std::string(kGm) + "\n");
        testenv::writeFile(inst->file("lua/ok.lua"), "print('reload-test: ok ran')\n");
        testenv::writeFile(inst->file("lua/broken.lua"), "print('reload-test: broken ran')\nfunction (\n");
        testenv::writeFile(inst->file("lua/a.txt"), "print('reload-test: text ran')\n");
        testenv::writeFile(inst->file("outside.lua"), "print('reload-test: outside ran')\n");
        testenv::writeFile(inst->file("x.lua"), "print('reload-test: outside ran')\n");
        std::filesystem::create_symlink("../outside.lua", inst->file("lua/escape.lua"));
    }

    // Says a bracketed command line with the password, from the login point; returns where the replies
    // begin among the player's lines.
    size_t command(Player& p, const std::string& text) {
        p.pump(100);
        const size_t from = p.lines.size();
        p.c.sendLine(
            Line("uSr").i(kX).i(kY).s("P|[" + std::string(kPassword) + " " + text + "]").i(0).i(1).i(0));
        return from;
    }
    // The speaker-less replies from `from` on, waiting for `count` of them.
    static std::vector<std::pair<std::string, int>> replies(Player& p, size_t from, size_t count) {
        std::vector<std::pair<std::string, int>> out;
        size_t at = from;
        while (out.size() < count) {
            const auto line = p.findFrom(at, "zdr");
            if (!line) break;
            at =
                static_cast<size_t>(std::find(p.lines.begin() + static_cast<long>(at), p.lines.end(), *line) -
                                    p.lines.begin()) +
                1;
            const auto f = e2e::fieldsOf(*line, e2e::TrailingEmpty::Drop);
            if (f.size() != 5 || dravo_client::decodeInt(f[1]) != -1) continue;
            out.emplace_back(f[2], dravo_client::decodeInt(f[3]));
        }
        return out;
    }
    static std::pair<std::string, int> reply(const std::string& text, int color) {
        return {spoken(text), color};
    }
};

TEST_F(ChatReloadE2E, TablesAreReadAgainAndAMissingFileAnswersError) {
    Player gm;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm));
    {
        std::ofstream(inst->file("data/msgtxt.txt"), std::ios::app | std::ios::binary)
            << "99001\tadded text\n";
    }
    size_t from = command(gm, "resetmsg");
    EXPECT_EQ(replies(gm, from, 1), std::vector({reply("reset msg OK", kWhite)}));
    std::filesystem::remove(inst->file("data/msgtxt.txt"));
    from = command(gm, "resetmsg");
    EXPECT_EQ(replies(gm, from, 1), std::vector({reply("reset msg error", kWhite)}));

    from = command(gm, "resetexp");
    EXPECT_EQ(replies(gm, from, 1), std::vector({reply("reset Exp OK \n", kWhite)}));
    std::filesystem::remove(inst->file("data/explist.txt"));
    from = command(gm, "resetexp");
    EXPECT_EQ(replies(gm, from, 1), std::vector({reply("reset Exp error \n", kWhite)}));
}

TEST_F(ChatReloadE2E, APlayerInFrontIsNoNpcToReplace) {
    Player gm, other;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm));
    ASSERT_NO_FATAL_FAILURE(enter(other, kBystander));
    const auto info = other.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    other.c.sendLine(Line("zA").i(kX).i(kY).s("g").i(dravo_client::decodeInt(e2e::fieldsOf(*info)[12])));
    other.pump(1000);
    gm.c.sendLine(Line("fIM").i(kX).i(kY).i(kWest));
    const size_t from = command(gm, "resetnpc");
    EXPECT_EQ(replies(gm, from, 1), std::vector({reply("reset Npc not found", kWhite)}));
}

TEST_F(ChatReloadE2E, OnlyScriptsOfTheScriptFolderRun) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm));

    size_t from = command(gm, "doluafile lua/ok.lua");
    EXPECT_EQ(replies(gm, from, 1), std::vector({reply(TRANSLATE_getText(kMsgScriptDone), kRed)}));
    EXPECT_TRUE(server->waitFor("reload-test: ok ran", 5)) << server->output();

    from = command(gm, "doluafile lua/broken.lua");
    const auto broken = replies(gm, from, 2);
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0], reply(TRANSLATE_getText(kMsgScriptFailed), kRed));
    EXPECT_NE(broken[1].first.find("broken.lua:2:"), std::string::npos) << broken[1].first;
    EXPECT_EQ(broken[1].second, kRed);

    for (const char* path :
         {"/etc/passwd", "../setup.cf", "lua/../../x.lua", "lua/escape.lua", "lua/a.txt"}) {
        SCOPED_TRACE(path);
        from = command(gm, std::string("doluafile ") + path);
        EXPECT_EQ(replies(gm, from, 2), std::vector({reply(TRANSLATE_getText(kMsgScriptFailed), kRed),
                                                     reply("path outside the script root", kRed)}));
    }
    const std::string out = server->output();
    EXPECT_EQ(out.find("reload-test: broken ran"), std::string::npos);
    EXPECT_EQ(out.find("reload-test: text ran"), std::string::npos);
    EXPECT_EQ(out.find("reload-test: outside ran"), std::string::npos);
    EXPECT_EQ(out.find(kPassword), std::string::npos);
}

}  // namespace
