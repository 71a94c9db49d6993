// The guild rows against the real server on a copy of the sample installation: a guild the game master
// founds is written with its master's title and its three breeding rooms, and after a restart the
// guild, its master's entry and title are back and his login takes his place in it.
#include <gtest/gtest.h>

#include <string>

#include "core/translate.h"
#include "support/e2e_battle.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"

namespace {

using e2e::Player;

constexpr int kMsgFounded = 1465;      // "组成家族了。"
constexpr int kMsgMasterTitle = 1428;  // "家族族长"

class GuildDbE2E : public e2e::GmServerTest {};

TEST_F(GuildDbE2E, AFoundedGuildIsWrittenAndComesBackAfterARestart) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm));
    gm.pump(500);
    gm.skipAll();
    ASSERT_NO_FATAL_FAILURE(debugOn(gm));
    size_t from = gm.mark();
    say(gm, "[createGuild Alpha Hall]");
    ASSERT_TRUE(gm.toldFrom(from, TRANSLATE_getText(kMsgFounded))) << e2e::linesFrom(gm, from);
    // The guild row with the master's title and all rights, and three breeding rooms.
    const int id = e2e::count("SELECT guildID FROM tbl_guild WHERE guildName='Alpha'");
    EXPECT_EQ(id / 10000, 1) << "an id of server 1";
    EXPECT_EQ(e2e::count("SELECT commition0 FROM tbl_guild WHERE guildID=" + std::to_string(id)), 31);
    EXPECT_EQ(e2e::text("SELECT titleName0 FROM tbl_guild WHERE guildID=" + std::to_string(id)),
              TRANSLATE_getText(kMsgMasterTitle));
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_guildMonster WHERE guildID=" + std::to_string(id)), 3);

    // The master's save keeps his guild; the restart loads the guild back with his entry.
    repliesTo(gm, "[save]");
    gm.pump(1000);
    EXPECT_EQ(e2e::count("SELECT guildID FROM tbl_character WHERE CdKey='" + std::string(kGm) + "'"), id);
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_EQ(e2e::count("SELECT guildID FROM tbl_character WHERE CdKey='" + std::string(kGm) + "'"), id);
    EXPECT_EQ(e2e::count("SELECT titleID FROM tbl_character WHERE CdKey='" + std::string(kGm) + "'"), 0);
    Player again;
    ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(again, inst->port(), kGm));
    again.pump(500);
    again.skipAll();
    ASSERT_NO_FATAL_FAILURE(debugOn(again));
    // The summary comes from the database job, after the command line's own answers.
    from = again.mark();
    say(again, "[getGuild]");
    const auto info = again.findFrom(
        from, "zdr", [](const std::string& l) { return l.find("Alpha") != std::string::npos; });
    ASSERT_TRUE(info) << e2e::linesFrom(again, from);
    EXPECT_NE(info->find(std::string(kGm) + "_hero"), std::string::npos) << *info;
}

}  // namespace
