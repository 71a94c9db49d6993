// The food box and the guild monster of a breeding room against the real server on a copy of the sample
// installation, on one server start. The guild and its monster are rows seeded before the start; the
// rooms and their NPCs are built from them. In the breeding room the game master (debug mode) opens the
// food box: the whole window; a player outside the guild hears that he has no right, a second game master
// that the box is in use; the game master's potion goes from bag slot 8 into box place 0. At the monster
// the game master, talking with it so that it stays, gets the answers of his debug commands "hunger",
// "time" and "disp".

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <utility>
#include <string>
#include <vector>

#include "core/translate.h"
#include "support/e2e_battle.h"
#include "support/e2e_boards.h"
#include "support/e2e_craft.h"
#include "support/e2e_gm.h"
#include "support/e2e_npc.h"

namespace {

using e2e::Line;
using e2e::Player;

constexpr int kGuild = 10001;  // the first guild id of server 1
constexpr int kGuildNum = 64;  // guildnum of the sample
// The hall takes the first free floor id; the first breeding room is 2 x guildnum + 1 further on.
constexpr int kHallFloor = 1;
constexpr int kMonsterRoom = kHallFloor + 2 * kGuildNum + 1;
constexpr int kRoomMapSet = 2;
constexpr int kBoxX = 42, kBoxY = 57;          // the food box of a breeding room
constexpr int kMonsterX = 46, kMonsterY = 61;  // the monster
constexpr int kPotionSlot = 8;
constexpr int kFoodBoxWindow = 339;
constexpr int kMonsterWindow = 390;
constexpr const char* kMonsterName = "Rex";
constexpr const char* kCarl = "carl";  // neither game master nor member

constexpr int kMsgNoRight = 1481;
constexpr int kMsgBusy = 1479;
constexpr int kMsgStarved = 2138;
constexpr int kMsgTime = 2134;
constexpr int kMsgDispAge = 2144;

std::string formatted(int id, int a, int b, int c) {
    char buf[256];
    return TRANSLATE_format(buf, sizeof buf, id, a, b, c);
}

class FoodBoxE2E : public e2e::GmServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm, kPlayer, kCarl}; }
    void configure() override {
        GmServerTest::configure();
        // Both G and P are game masters here.
        testenv::writeFile(inst->file("data/debugger.txt"), std::string(kGm) + "\n" + kPlayer + "\n");
    }
    // The guild of G with a hungry monster in its first breeding room, as the database holds it.
    void prepare() override {
        const std::string now = std::to_string(std::time(nullptr));
        e2e::exec(
            "INSERT INTO tbl_guild (guildID, CdKey, RegistNumber, serverNumber, roomType, guildName, "
            "roomName, createTime, lastAccess, guildMark, commition0, floorID) VALUES (" +
            std::to_string(kGuild) + ", '" + kGm + "', 0, 1, 0, 'Alpha', 'Hall', " + now + ", " + now +
            ", 1000, 31, -1)");
        for (int room = 1; room <= 3; ++room)
            e2e::exec(
                "INSERT INTO tbl_guildMonster (guildID, roomNumber, CdKey, RegistNumber, isUse, monsterName, "
                "imageNumber, maxIntake, hunger, yearCount, mostFavoriteNum) VALUES (" +
                std::to_string(kGuild) + ", " + std::to_string(room) + ", '" + kGm + "', 0, " +
                (room == 1 ? "1, 'Rex', 100300, 100, 90, 86400, 1" : "0, '', 0, 0, 0, 0, 0") + ")");
    }

    // A character of the account with what it carries, in the world at the login point.
    void come(e2e::Walker& w, const std::string& account, const std::vector<e2e::StoredItem>& items = {}) {
        const int regNo = e2e::makeStoredChar(inst->port(), account);
        ASSERT_GE(regNo, 0);
        for (const auto& it : items) e2e::putItem(account, regNo, it);
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(w.p, inst->port(), account));
        w.p.pump(300);
        w.p.skipAll();
    }
    // The walk sequence of the latest map line: a warp starts a new one.
    static int latestSequence(Player& p) {
        for (size_t k = p.lines.size(); k-- > 0;)
            if (e2e::nameOf(p.lines[k]) == "GmNM")
                return dravo_client::decodeInt(e2e::fieldsOf(p.lines[k])[12]);
        return 0;
    }
    // Puts the walker at (x, y) of the breeding room: a game master warps himself, anyone else is warped
    // by G.
    void into(Player& gm, e2e::Walker& w, const std::string& account, int x, int y) {
        const std::string where = std::to_string(kRoomMapSet) + " " + std::to_string(kMonsterRoom) + " " +
                                  std::to_string(x) + " " + std::to_string(y) + "]";
        if (&gm == &w.p)
            EXPECT_TRUE(repliesTo(gm, "[warp " + where).empty())
                << "no breeding room at floor " << kMonsterRoom;
        else
            EXPECT_TRUE(repliesTo(gm, "[warpuser " + account + " " + where).empty());
        w.p.pump(500);
        w.x = x;
        w.y = y;
        w.seq = latestSequence(w.p);
    }
    static void turn(e2e::Walker& w, int dir) {
        w.p.c.sendLine(Line("zA").i(w.x).i(w.y).s(std::string(1, static_cast<char>('A' + dir))).i(w.seq));
    }
    // Where the monster stands as the latest description G got shows it; its room cell before any.
    static std::pair<int, int> monsterCell(const Player& p) {
        for (size_t k = p.lines.size(); k-- > 0;) {
            if (e2e::nameOf(p.lines[k]) != "nsY") continue;
            const auto d = e2e::describedIn(p.lines[k], kMonsterName);
            if (d.size() > 3) return {std::atoi(d[2].c_str()), std::atoi(d[3].c_str())};
        }
        return {kMonsterX, kMonsterY};
    }
    // G stands north of the monster facing it and talks with it: a member's talk holds an awake monster
    // where it is (its window comes), a sleeping or resting one only speaks and does not walk anyway.
    void holdMonster(e2e::Walker& g) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const auto [x, y] = monsterCell(g.p);
            into(g.p, g, kGm, x, y - 1);
            const size_t from = g.p.mark();
            turn(g, e2e::kFaceSouth);
            const auto held = g.p.findFrom(
                from, "BZ",
                [](const std::string& l) {
                    const auto w = e2e::windowOf(l);
                    return w && w->number == kMonsterWindow;
                },
                1500);
            if (held || e2e::cameFrom(g.p, from, "zdr")) return;
        }
        FAIL() << "the monster could not be reached";
    }
    static std::optional<e2e::ShopWindow> windowFrom(Player& p, size_t from) {
        const auto line = p.findFrom(from, "BZ", [](const std::string& l) {
            const auto w = e2e::windowOf(l);
            return w && w->number == kFoodBoxWindow;
        });
        return line ? e2e::windowOf(*line) : std::nullopt;
    }
};

TEST_F(FoodBoxE2E, TheBoxTakesAPotionFromTheBagAndTheMonsterObeysTheGameMaster) {
    TRANSLATE_load("/nonexistent/msg.yml");
    e2e::Walker g, p, c;
    ASSERT_NO_FATAL_FAILURE(come(g, kGm, {e2e::potionStack(kPotionSlot, 3)}));
    ASSERT_NO_FATAL_FAILURE(come(p, kPlayer));
    ASSERT_NO_FATAL_FAILURE(come(c, kCarl));
    ASSERT_NO_FATAL_FAILURE(debugOn(g.p));
    ASSERT_NO_FATAL_FAILURE(debugOn(p.p));
    ASSERT_NO_FATAL_FAILURE(into(g.p, g, kGm, kBoxX, kBoxY + 1));
    ASSERT_NO_FATAL_FAILURE(into(p.p, p, kPlayer, kBoxX + 1, kBoxY));
    ASSERT_NO_FATAL_FAILURE(into(g.p, c, kCarl, kBoxX - 1, kBoxY));

    // G opens the box: type 34, no buttons, window 339, twenty empty places and ten more, then "0".
    size_t from = g.p.mark();
    turn(g, e2e::kFaceNorth);
    const auto box = windowFrom(g.p, from);
    ASSERT_TRUE(box) << e2e::linesFrom(g.p, from);
    EXPECT_EQ(box->type, 34);
    EXPECT_EQ(box->buttons, 0);
    EXPECT_EQ(box->text, "A|" + std::string(30 * 6, '|') + "0");

    // Carl is in no guild: no right. P has the right of a game master, but G holds the box.
    from = c.p.mark();
    turn(c, e2e::kFaceEast);
    EXPECT_TRUE(c.p.toldFrom(from, TRANSLATE_getText(kMsgNoRight))) << e2e::linesFrom(c.p, from);
    from = p.p.mark();
    turn(p, e2e::kFaceWest);
    EXPECT_TRUE(p.p.toldFrom(from, TRANSLATE_getText(kMsgBusy))) << e2e::linesFrom(p.p, from);

    // The potion goes from bag slot 8 into place 0.
    from = g.p.mark();
    g.p.c.sendLine(Line("xD").i(g.x).i(g.y).i(kFoodBoxWindow).i(box->obj).i(0).s("I|8|100|-1"));
    const auto moved = windowFrom(g.p, from);
    ASSERT_TRUE(moved) << e2e::linesFrom(g.p, from);
    EXPECT_EQ(moved->text.rfind("I|0|", 0), 0u) << moved->text;
    EXPECT_NE(moved->text.find("|3|"), std::string::npos) << "the stack of three: " << moved->text;
    EXPECT_FALSE(e2e::slotEntries(*g.p.findFrom(from, "rU")).empty());

    // At the monster, G's debug commands answer.
    ASSERT_NO_FATAL_FAILURE(holdMonster(g));
    from = g.p.mark();
    say(g.p, "hunger 0");
    EXPECT_TRUE(g.p.toldFrom(from, TRANSLATE_getText(kMsgStarved))) << e2e::linesFrom(g.p, from);
    from = g.p.mark();
    say(g.p, "time 10");
    EXPECT_TRUE(g.p.toldFrom(from, TRANSLATE_getText(kMsgTime))) << e2e::linesFrom(g.p, from);
    from = g.p.mark();
    say(g.p, "disp");
    g.p.pump(500);
    const auto lines = systemMessagesFrom(g.p, from);
    ASSERT_EQ(lines.size(), 7u) << e2e::linesFrom(g.p, from);
    EXPECT_EQ(lines[0].rfind(formatted(kMsgDispAge, 0, 0, 0).substr(0, 4), 0), 0u) << lines[0];

    e2e::leave(g.p.c);
    e2e::leave(p.p.c);
    e2e::leave(c.p.c);
}

}  // namespace
