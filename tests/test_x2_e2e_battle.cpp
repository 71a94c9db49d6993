// The battle, encounter and flag commands of game masters against the real server on a copy of the
// sample installation whose debugger list names one account: the replies in order, encounters
// switched off in the stump's area and a battle started on the spot, the flags kept in the database
// after a save, a player's battle watched from the cell beside it, and the silence an unlisted account gets
// even with the command password.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_services.h"
#include "char/enemy.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "support/e2e_battle.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"

namespace {

using e2e::Player;

constexpr int kYellow = 4;
constexpr int kStumpSteps =
    e2e::kLoginX - e2e::kStumpAreaEastX;  // west from the login point into the stump's area

std::string formatted(int id, int a) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a);
}
std::string formatted(int id, const char* a) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a);
}

// The first enemy of the sample that carries an album number, with that number.
const EnemyBaseRecord* albumEnemy(int* number) {
    std::snprintf(SetupConfig.enemybasefile, sizeof SetupConfig.enemybasefile, "%s",
                  DRAVO_SOURCE_DIR "/sample/data/enemybase.txt");
    testing::internal::CaptureStdout();
    const int ok = ENEMY_readEnemyBaseFile();
    testing::internal::GetCapturedStdout();
    if (!ok) return nullptr;
    for (int i = 0; i < ENEMY_getEnemyBaseNum(); ++i) {
        const EnemyBaseRecord* b = ENEMY_getEnemyBase(i);
        if (b && b->data[ENEMYBASE_ALBUMNO] >= 1 && b->data[ENEMYBASE_ALBUMNO] <= 1023) {
            *number = b->data[ENEMYBASE_ALBUMNO];
            return b;
        }
    }
    return nullptr;
}

class BattleFlagsE2E : public e2e::GmServerTest {};

TEST_F(BattleFlagsE2E, AListedGameMasterSetsItsFlagsAndStartsBattles) {
    TRANSLATE_load("/nonexistent/msg.yml");
    int albumNo = 0;
    const EnemyBaseRecord* enemy = albumEnemy(&albumNo);
    ASSERT_NE(enemy, nullptr);
    const std::string enemyName = enemy->name;
    const std::string album = std::to_string(albumNo);

    Player gm, bob;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob));

    // An unlisted account, password included: no answer, nothing changes.
    for (const std::string& line :
         heardByPlayer(gm, bob,
                       {"[s3cretWord setendflg 7]", "[setendflg 7]", "[s3cretWord setallalbumflg 1]",
                        "[s3cretWord setpenalty 3]", "[s3cretWord rescue 50]", "[rescue now]",
                        "[s3cretWord infobattle]"})) {
        EXPECT_NE(e2e::nameOf(line), "zdr") << line;
        EXPECT_NE(e2e::nameOf(line), "Zd") << line;
    }

    size_t from = 0;
    const struct {
        std::string line;
        std::vector<std::string> system;
    } systemRows[] = {
        {"[setendflg 5]", {formatted(606, 5)}}, {"[setendflg 5]", {formatted(605, 5)}},
        {"[setendflg 7]", {formatted(606, 7)}}, {"[setglobalflg 3]", {formatted(626, 3)}},
        {"[checkglobalflg 512]", {}},           {"[setpenalty 6]", {TRANSLATE_getText(590)}},
        {"[setpenalty 5]", {"Penalty = 5"}},    {"[rescue now]", {formatted(1761, 15)}},
        {"[rescue -20]", {formatted(1762, 0)}}, {"[rescue 15]", {formatted(1762, 15)}},
    };
    for (const auto& r : systemRows) {
        EXPECT_TRUE(repliesTo(gm, r.line, &from).empty()) << r.line;
        EXPECT_EQ(systemMessagesFrom(gm, from), r.system) << r.line;
    }

    const struct {
        std::string line;
        std::vector<Reply> replies;
    } chatRows[] = {
        {"[setrecipeflg 3000 1]", {e2e::gmSaid(TRANSLATE_getText(600), kYellow)}},
        {"[setallalbumflg 1]", {e2e::gmSaid("all album set ON")}},
        {"[setalbumflg 1 0]", {e2e::gmSaid("[1] = OFF")}},
        {"[entryalbum " + album + " 1]",
         {e2e::gmSaid("No " + album + " " + enemyName + " " + TRANSLATE_getText(1871), kYellow)}},
    };
    for (const auto& r : chatRows) EXPECT_EQ(repliesTo(gm, r.line, &from), r.replies) << r.line;
    EXPECT_TRUE(e2e::cameFrom(gm, from, "Ilz"));

    EXPECT_TRUE(repliesTo(gm, "[setalbumflg 1 1]").size() == 1u);
    const auto albums = repliesTo(gm, "[infoalbum]");
    ASSERT_EQ(albums.size(), 103u);
    EXPECT_EQ(albums.back(), e2e::gmSaid("1021 1022 1023 ", kYellow));

    const auto info = repliesTo(gm, "[infobattle]");
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0], e2e::gmSaid("DeadCount=0 DamageCount=0 KillPetCount=0 Penalty=0 ", kYellow));
    EXPECT_EQ(info[1].color, kYellow);

    // The flags are in the database after "[save]".
    EXPECT_EQ(repliesTo(gm, "[save]"), std::vector<Reply>{e2e::gmSaid("save")});
    const std::string where = std::string(" FROM tbl_character WHERE CdKey='") + kGm + "'";
    for (int i = 0; i < 50 && e2e::count("SELECT EndEvent1" + where) != 1 << 7; ++i) gm.pump(100);
    EXPECT_EQ(e2e::count("SELECT EndEvent1" + where), 1 << 7);
    EXPECT_EQ(e2e::count("SELECT globalFlag1" + where), 1 << 3);
    EXPECT_EQ(e2e::count("SELECT Album1" + where), -1);
    EXPECT_EQ(e2e::count("SELECT Album32" + where), -1);
    // Below the lost-soul level the recalculation after the command keeps no penalty.
    EXPECT_EQ(e2e::count("SELECT Penalty" + where), 0);

    // Encounters off: walking into the stump's area starts nothing.
    EXPECT_EQ(repliesTo(gm, "[noencount]"), std::vector<Reply>{e2e::gmSaid(formatted(603, "OFF"))});
    const size_t walkFrom = gm.lines.size();
    e2e::walk(gm, e2e::kLoginX, e2e::kLoginY, std::string(kStumpSteps, 'g'));
    gm.pump(1500);
    // An encounter roll may still come: it answers that no battle starts.
    for (size_t i = walkFrom; i < gm.lines.size(); ++i) {
        if (e2e::nameOf(gm.lines[i]) == "dAgg") {
            EXPECT_EQ(gm.lines[i].rfind("dAgg 0 ", 0), 0u) << gm.lines[i];
        }
    }
    EXPECT_EQ(repliesTo(gm, "[noencount]"), std::vector<Reply>{e2e::gmSaid(formatted(603, "ON"))});

    // A battle on the spot.
    const size_t battleFrom = gm.lines.size();
    say(gm, "[battlein]");
    const auto start = gm.findFrom(battleFrom, "dAgg");
    ASSERT_TRUE(start) << e2e::linesFrom(gm, battleFrom);
    EXPECT_NE(start->rfind("dAgg 0 ", 0), 0u) << *start;
    EXPECT_TRUE(gm.findFrom(battleFrom, "LYIm")) << e2e::linesFrom(gm, battleFrom);

    // The logout ends the battle.
    e2e::leave(gm.c);

    // Back in, the game master stands east of the stump's area facing west; the player walks into
    // the area and fights there, in front of the game master, who watches.
    Player again;
    ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(again, inst->port(), kGm));
    again.pump(500);  // its lines stay: the walk below needs the walk sequence among them
    ASSERT_NO_FATAL_FAILURE(debugOn(again));
    // A new login starts at the login point.
    const int x = e2e::kLoginX, y = e2e::kLoginY;
    std::string route(static_cast<size_t>(x - e2e::kStumpAreaEastX - 1), 'g');
    route += 'G';
    e2e::walk(again, x, y, route);
    again.pump(800);
    const auto fight = e2e::walkIntoStumpArea(bob);
    ASSERT_TRUE(fight);
    ASSERT_NE(fight->rfind("dAgg 0 ", 0), 0u) << *fight;
    const size_t watchFrom = again.lines.size();
    say(again, "[battlewatch]");
    const auto watch = again.findFrom(watchFrom, "dAgg");
    ASSERT_TRUE(watch) << e2e::linesFrom(again, watchFrom);
    EXPECT_NE(watch->rfind("dAgg 0 ", 0), 0u) << *watch;

    e2e::leave(again.c);
    e2e::leave(bob.c);
    const std::string bobs = std::string(" FROM tbl_character WHERE CdKey='") + kPlayer + "'";
    EXPECT_EQ(e2e::count("SELECT EndEvent1" + bobs), 0);
    EXPECT_EQ(e2e::count("SELECT Album1" + bobs), 0);
}

}  // namespace
