// The game masters' movement commands against the real server: the answers of a bad warp, the usage
// lines, the warp NPC list of the town floor, a player in front warped away, the follow link that
// moves the game master after the player's steps, one cell's object image sent to a player near it,
// the character move between two logged-out accounts and its refusal for a logged-in source or target,
// a player on the market seeing the game master arrive, and the silence an unlisted account gets even
// with the command password.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/translate.h"
#include "support/e2e_craft.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kNorth = 0;
constexpr const char* kBee = "bee";  // a second player
constexpr const char* kCee = "cee";  // a third player, on the market
constexpr const char* kDan = "dan";  // offline: its character is moved
constexpr const char* kEve = "eve";  // offline: the account it is moved to

std::string formatted(int id, const char* a) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a);
}
std::string formatted(int id, const char* a, const char* b, int n) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a, b, n);
}

// The last map line ("GmNM") of the player: floor, x, y and the walk sequence the server expects.
struct MapInfo {
    int floor = -1, x = -1, y = -1, seq = 0;
};
MapInfo lastMapInfo(const Player& p) {
    MapInfo m;
    for (const std::string& l : p.lines) {
        if (e2e::nameOf(l) != "GmNM") continue;
        const auto f = e2e::fieldsOf(l);
        if (f.size() < 13) continue;
        m = {dravo_client::decodeInt(f[2]), dravo_client::decodeInt(f[5]), dravo_client::decodeInt(f[6]),
             dravo_client::decodeInt(f[12])};
    }
    return m;
}

class WarpE2E : public e2e::GmServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm, kPlayer, kBee, kCee, kDan, kEve}; }
};

TEST_F(WarpE2E, GameMastersMoveFindAndFollowPlayers) {
    TRANSLATE_load("/nonexistent/msg.yml");
    const int danReg = e2e::makeStoredChar(inst->port(), kDan);
    ASSERT_GE(danReg, 0);
    ASSERT_GE(e2e::makeStoredChar(inst->port(), kEve), 0);
    Player gm, bob, bee, cee;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob));
    ASSERT_NO_FATAL_FAILURE(enter(bee, kBee));
    ASSERT_NO_FATAL_FAILURE(enter(cee, kCee));
    gm.pump(300);

    // An unlisted account, password included: no answer, nothing moves.
    for (const std::string& line :
         heardByPlayer(gm, bob,
                       {"[s3cretWord warp 0 1000 9999 1]", "[warpplayer]", "[s3cretWord followchar bee]",
                        "[movechar]", "[s3cretWord warpsearch]"})) {
        EXPECT_NE(e2e::nameOf(line), "zdr") << line;
        EXPECT_NE(e2e::nameOf(line), "Zd") << line;
    }

    size_t from = 0;
    EXPECT_EQ(repliesTo(gm, "[warp 0 1000 9999 1]"),
              std::vector<Reply>{e2e::gmSaid(TRANSLATE_getText(580), 4)});
    EXPECT_TRUE(repliesTo(gm, "[warpplayer]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{TRANSLATE_getText(1834)});

    const std::vector<Reply> search = repliesTo(gm, "[warpsearch]");
    ASSERT_FALSE(search.empty());
    EXPECT_EQ(search[0], e2e::gmSaid("warp search "));
    EXPECT_GT(search.size(), 1u);
    for (size_t i = 1; i < search.size(); ++i)
        EXPECT_NE(search[i].text.find(")(0:1000:"), std::string::npos) << search[i].text;

    EXPECT_EQ(
        repliesTo(gm, "[movechar]"),
        (std::vector<Reply>{e2e::gmSaid(TRANSLATE_getText(1814), 4), e2e::gmSaid(TRANSLATE_getText(1815)),
                            e2e::gmSaid(TRANSLATE_getText(1816)), e2e::gmSaid(TRANSLATE_getText(1817)),
                            e2e::gmSaid(TRANSLATE_getText(1818))}));
    EXPECT_TRUE(repliesTo(gm, "[followchar]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from),
              (std::vector<std::string>{TRANSLATE_getText(1858), "usage: followchar 'NAME' or '|CDKEY|'"}));

    // Bee steps north of the login point, the game master turns to face it and warps it away.
    MapInfo at = lastMapInfo(bee);
    bee.c.sendLine(Line("zA").i(e2e::kGmLoginX).i(e2e::kGmLoginY).s("a").i(at.seq));
    bee.pump(800);
    gm.c.sendLine(Line("fIM").i(e2e::kGmLoginX).i(e2e::kGmLoginY).i(kNorth));
    gm.pump(300);
    EXPECT_TRUE(repliesTo(gm, "[warpplayer bee_hero 0 1000 141 130]").empty());
    bee.pump(500);
    at = lastMapInfo(bee);
    EXPECT_EQ(at.floor, 1000);
    EXPECT_EQ(at.x, 141);
    EXPECT_EQ(at.y, 130);

    // The game master follows bee: bee's step brings the game master after it.
    EXPECT_EQ(repliesTo(gm, "[followchar bee]"),
              std::vector<Reply>{e2e::gmSaid(formatted(1850, "bee_hero"))});
    // The first step finds the game master far away: it is warped onto bee's cell; once bee has left
    // that cell the game master walks after it.
    size_t gmFrom = gm.mark();
    bee.c.sendLine(Line("zA").i(141).i(130).s("c").i(at.seq));
    EXPECT_TRUE(gm.findFrom(gmFrom, "GmNM")) << e2e::linesFrom(gm, gmFrom);
    bee.pump(500);
    bee.c.sendLine(Line("zA").i(142).i(130).s("c").i(at.seq));  // from the game master's own cell
    bee.pump(500);
    gmFrom = gm.mark();
    bee.c.sendLine(Line("zA").i(143).i(130).s("c").i(at.seq));
    EXPECT_TRUE(gm.findFrom(gmFrom, "QBt")) << e2e::linesFrom(gm, gmFrom);
    EXPECT_TRUE(repliesTo(gm, "[followchar bee]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from), std::vector<std::string>{formatted(1857, "bee_hero")});

    // One cell's object image goes to the players near it.
    const size_t beeFrom = bee.mark();
    EXPECT_TRUE(repliesTo(gm, "[setobj 0 1000 142 131 100]").empty());
    EXPECT_TRUE(bee.findFrom(beeFrom, "aBS")) << e2e::linesFrom(bee, beeFrom);

    // A character moves between two logged-out accounts; a logged-in account refuses the move.
    EXPECT_TRUE(repliesTo(gm, "[movechar dan " + std::to_string(danReg) + " eve]", &from).empty());
    ASSERT_TRUE(gm.toldFrom(from, formatted(1416, "dan_hero", kDan, danReg))) << e2e::linesFrom(gm, from);
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_character WHERE CdKey='eve' AND Name='dan_hero'"), 1);
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_character WHERE CdKey='dan'"), 0);
    const int eveReg =
        e2e::count("SELECT RegistNumber FROM tbl_character WHERE CdKey='eve' AND Name='eve_hero'");
    EXPECT_TRUE(repliesTo(gm, "[movechar eve " + std::to_string(eveReg) + " bee]", &from).empty());
    char refused[512];
    TRANSLATE_format(refused, sizeof refused, 1418, kEve, eveReg);
    EXPECT_TRUE(gm.toldFrom(from, refused)) << e2e::linesFrom(gm, from);
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_character WHERE CdKey='eve' AND Name='eve_hero'"), 1);
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_character WHERE CdKey='bee'"), 1);
    const int beeReg = e2e::count("SELECT RegistNumber FROM tbl_character WHERE CdKey='bee'");
    EXPECT_TRUE(repliesTo(gm, "[movechar bee " + std::to_string(beeReg) + " dan]", &from).empty());
    TRANSLATE_format(refused, sizeof refused, 1418, kBee, beeReg);
    EXPECT_TRUE(gm.toldFrom(from, refused)) << e2e::linesFrom(gm, from);
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_character WHERE CdKey='bee'"), 1);

    // A player on the market sees the game master arrive there.
    EXPECT_TRUE(repliesTo(gm, "[warpuser cee 0 1001 4 20]").empty());
    cee.pump(500);
    EXPECT_EQ(lastMapInfo(cee).floor, 1001);
    const size_t seenFrom = cee.mark();
    EXPECT_TRUE(repliesTo(gm, "[warp 0 1001 3 20]").empty());
    EXPECT_TRUE(cee.findFrom(seenFrom, "nsY", [](const std::string& l) {
        return l.find(std::string(kGm) + "_hero") != std::string::npos;
    })) << e2e::linesFrom(cee, seenFrom);

    // Bee's logout ends the follow link.
    EXPECT_EQ(repliesTo(gm, "[followchar bee]"),
              std::vector<Reply>{e2e::gmSaid(formatted(1850, "bee_hero"))});
    e2e::leave(bee.c);
    gm.pump(500);
    EXPECT_TRUE(repliesTo(gm, "[followchar]", &from).empty());
    EXPECT_EQ(systemMessagesFrom(gm, from),
              (std::vector<std::string>{TRANSLATE_getText(1858), "usage: followchar 'NAME' or '|CDKEY|'"}));

    e2e::leave(gm.c);
    e2e::leave(bob.c);
    e2e::leave(cee.c);
}

}  // namespace
