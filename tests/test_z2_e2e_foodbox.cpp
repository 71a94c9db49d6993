// The food box and the guild monster of a breeding room against the real server on a copy of the sample
// installation, on one server start. The guild and its monster are rows seeded before the start; the
// rooms and their NPCs are built from them. In the breeding room the game master (debug mode) opens the
// food box: the whole window; a player outside the guild hears that he has no right, a second game master
// that the box is in use; the game master's potion goes from bag slot 8 into box place 0, a second one
// from slot 9 to slot 8. At the monster the game master, its guild's master, talking with it so that it
// stays, gets the answers of his debug commands "hunger", "time" and "disp", renames it "Rex" (its room
// is named after it) and feeds it the potion of slot 8 by hand; then, hungry again, the monster walks to
// the food box and eats the potion there, and the box is empty.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "core/translate.h"
#include "support/e2e_battle.h"
#include "support/e2e_boards.h"
#include "support/e2e_craft.h"
#include "support/e2e_gm.h"
#include "support/e2e_npc.h"
#include "support/test_env.h"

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
constexpr int kPotionSlot = 8, kSecondPotionSlot = 9;
constexpr int kFoodBoxWindow = 339;
constexpr int kMonsterWindow = 390;
constexpr const char* kSeededName = "Pup";
constexpr const char* kMonsterName = "Rex";  // the master's new name for it
constexpr const char* kCarl = "carl";        // neither game master nor member

constexpr int kMsgNoRight = 1481;
constexpr int kMsgBusy = 1479;
constexpr int kMsgStarved = 2138;
constexpr int kMsgTime = 2134;
constexpr int kMsgDispAge = 2144;
constexpr int kMsgFoodBox = 2143;
constexpr int kMsgAte = 1492, kMsgAteFavourite = 1493;
constexpr int kActAte = 16, kActLoved = 13;             // the monster eating
constexpr size_t kObjX = 1, kObjY = 2, kObjAction = 3;  // of an object entry of an "NI" line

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
                (room == 1 ? "1, 'Pup', 100300, 100, 90, 86400, 1" : "0, '', 0, 0, 0, 0, 0") + ")");
    }

    // A character of the account with what it carries, in the world at the login point.
    void come(e2e::Walker& w, const std::string& account, const std::vector<e2e::StoredItem>& items = {}) {
        const int regNo = e2e::makeStoredChar(inst->port(), account);
        ASSERT_GE(regNo, 0);
        for (const auto& it : items) e2e::putItem(account, regNo, it);
        // G is the guild's master (title 0).
        if (account == kGm)
            e2e::exec("UPDATE tbl_character SET guildID=" + std::to_string(kGuild) +
                      ", titleID=0, sequence=1 WHERE CdKey='" + account + "'");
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
    // The monster's description in an nsY line, under its first or its new name.
    static std::vector<std::string> describedMonster(const std::string& line) {
        auto d = e2e::describedIn(line, kSeededName);
        return d.size() > 3 ? d : e2e::describedIn(line, kMonsterName);
    }
    // The monster's object as a description G got names it; empty before any.
    static std::string monsterObject(const Player& p) {
        for (size_t k = p.lines.size(); k-- > 0;)
            if (e2e::nameOf(p.lines[k]) == "nsY")
                if (const auto d = describedMonster(p.lines[k]); d.size() > 3) return d[1];
        return "";
    }
    // The monster's entries ("obj|x|y|action|dir...") of an NI line.
    static std::vector<std::vector<std::string>> monsterEntries(const std::string& line,
                                                                const std::string& obj) {
        std::vector<std::vector<std::string>> out;
        const auto f = e2e::fieldsOf(line);
        if (obj.empty() || f.size() < 2) return out;
        for (const std::string& entry : e2e::split(f[1], ',')) {
            auto parts = e2e::split(entry, '|');
            if (parts.size() > kObjAction && parts[0] == obj) out.push_back(std::move(parts));
        }
        return out;
    }
    // Where the monster stands as the latest description or action line G got shows it; its room cell
    // before any.
    static std::pair<int, int> monsterCell(const Player& p) {
        const std::string obj = monsterObject(p);
        for (size_t k = p.lines.size(); k-- > 0;) {
            const std::string name = e2e::nameOf(p.lines[k]);
            if (name == "NI") {
                const auto entries = monsterEntries(p.lines[k], obj);
                if (!entries.empty())
                    return {e2e::leadingInt(entries.back()[kObjX]), e2e::leadingInt(entries.back()[kObjY])};
            } else if (name == "nsY") {
                const auto d = describedMonster(p.lines[k]);
                if (d.size() > 3) return {std::atoi(d[2].c_str()), std::atoi(d[3].c_str())};
            }
        }
        return {kMonsterX, kMonsterY};
    }
    // G warps himself to (x, y) of the breeding room and takes the map line of the warp.
    void jump(e2e::Walker& g, int x, int y) {
        const size_t from = g.p.lines.size();
        EXPECT_TRUE(repliesTo(g.p, "[warp " + std::to_string(kRoomMapSet) + " " +
                                       std::to_string(kMonsterRoom) + " " + std::to_string(x) + " " +
                                       std::to_string(y) + "]")
                        .empty());
        g.p.findFrom(from, "GmNM", {}, 2000);
        g.x = x;
        g.y = y;
        g.seq = latestSequence(g.p);
    }
    // G next to the monster, facing it: north of it, or east of it when the food box stands north.
    void besideMonster(e2e::Walker& g) {
        const auto [x, y] = monsterCell(g.p);
        if (x == kBoxX && y - 1 == kBoxY) {
            jump(g, x + 1, y);
            turn(g, e2e::kFaceWest);
        } else {
            jump(g, x, y - 1);
            turn(g, e2e::kFaceSouth);
        }
    }
    // G stands north of the monster facing it and talks with it: a member's talk holds an awake monster
    // where it is (its window comes), a sleeping or resting one only speaks and does not walk anyway.
    // The monster's information window, when it came (a sleeping monster only speaks).
    std::optional<e2e::ShopWindow> holdMonster(e2e::Walker& g) {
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
            if (held) return e2e::windowOf(*held);
            if (e2e::cameFrom(g.p, from, "zdr")) return std::nullopt;
        }
        ADD_FAILURE() << "the monster could not be reached";
        return std::nullopt;
    }
    // Holds the monster awake: a sleeping one is woken by the debug command first.
    std::optional<e2e::ShopWindow> holdAwake(e2e::Walker& g) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (auto w = holdMonster(g)) return w;
            say(g.p, "awake");
            g.p.pump(1500);
        }
        return std::nullopt;
    }
    static std::optional<e2e::ShopWindow> windowFrom(Player& p, size_t from) {
        const auto line = p.findFrom(from, "BZ", [](const std::string& l) {
            const auto w = e2e::windowOf(l);
            return w && w->number == kFoodBoxWindow;
        });
        return line ? e2e::windowOf(*line) : std::nullopt;
    }
};

TEST_F(FoodBoxE2E, TheBoxTakesAPotionFromTheBagAndTheMonsterEatsItThere) {
    TRANSLATE_load("/nonexistent/msg.yml");
    e2e::Walker g, p, c;
    ASSERT_NO_FATAL_FAILURE(
        come(g, kGm, {e2e::potionStack(kPotionSlot, 3), e2e::potionStack(kSecondPotionSlot, 2)}));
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
    // Between two bag slots the box window moves as the bag does: the second potion into slot 8.
    from = g.p.mark();
    g.p.c.sendLine(Line("xD").i(g.x).i(g.y).i(kFoodBoxWindow).i(box->obj).i(0).s("I|9|8|-1"));
    EXPECT_TRUE(g.p.sawLine(from, "vWpn 9 8 \n")) << e2e::linesFrom(g.p, from);

    // At the monster, G's debug commands answer.
    auto info = holdAwake(g);
    ASSERT_TRUE(info) << "the monster does not wake";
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

    // The master renames it: the information window again, and the room takes the name.
    auto monsterWindow = [&](size_t at) {
        const auto line = g.p.findFrom(at, "BZ", [](const std::string& l) {
            const auto w = e2e::windowOf(l);
            return w && w->number == kMonsterWindow;
        });
        return line ? e2e::windowOf(*line) : std::nullopt;
    };
    from = g.p.mark();
    g.p.c.sendLine(
        Line("xD").i(g.x).i(g.y).i(kMonsterWindow).i(info->obj).i(0).s("N|" + std::string(kMonsterName)));
    const auto renamed = monsterWindow(from);
    ASSERT_TRUE(renamed) << e2e::linesFrom(g.p, from);
    EXPECT_EQ(renamed->type, 32);
    from = g.p.lines.size();
    jump(g, g.x, g.y);
    const auto floorName = g.p.findFrom(from, "TeD");
    ASSERT_TRUE(floorName) << e2e::linesFrom(g.p, from);
    EXPECT_EQ(e2e::fieldsOf(*floorName, e2e::TrailingEmpty::Drop)[1],
              testenv::gbk(std::string(kMonsterName) + "房间|0"));

    // G, still its talker, feeds it the potion of slot 8: eaten, with one of the two texts.
    from = g.p.mark();
    g.p.c.sendLine(Line("xD").i(g.x).i(g.y).i(kMonsterWindow).i(info->obj).i(0).s("I|8"));
    const auto fed = monsterWindow(from);
    ASSERT_TRUE(fed) << e2e::linesFrom(g.p, from);
    EXPECT_EQ(fed->type, 0);
    EXPECT_TRUE(fed->text == TRANSLATE_getText(kMsgAte) || fed->text == TRANSLATE_getText(kMsgAteFavourite))
        << fed->text;

    // Hungry again, it goes to the food box step by step and eats the potion there.
    from = g.p.lines.size();
    say(g.p, "hunger 0");
    EXPECT_TRUE(g.p.toldFrom(from, TRANSLATE_getText(kMsgStarved)));
    const std::string obj = monsterObject(g.p);
    ASSERT_FALSE(obj.empty());
    auto ate = [&](size_t at) {
        for (size_t k = at; k < g.p.lines.size(); ++k)
            if (e2e::nameOf(g.p.lines[k]) == "NI")
                for (const auto& e : monsterEntries(g.p.lines[k], obj))
                    if (const int a = e2e::leadingInt(e[kObjAction]); a == kActAte || a == kActLoved)
                        return true;
        return false;
    };
    const size_t walkFrom = g.p.lines.size();
    const auto start = monsterCell(g.p);
    bool eaten = false;
    for (int step = 0; step < 16 && !eaten; ++step) {
        besideMonster(g);
        from = g.p.lines.size();
        say(g.p, "foodbox");
        EXPECT_TRUE(g.p.toldFrom(from, TRANSLATE_getText(kMsgFoodBox)));
        g.p.findFrom(
            from, "NI", [&](const std::string& l) { return !monsterEntries(l, obj).empty(); }, 600);
        eaten = ate(walkFrom);
    }
    EXPECT_TRUE(eaten) << e2e::linesFrom(g.p, walkFrom);
    const auto end = monsterCell(g.p);
    EXPECT_NE(start, end) << "it did not walk";
    EXPECT_LE(std::abs(end.first - kBoxX) + std::abs(end.second - kBoxY), 1);
    // The box is empty again.
    jump(g, kBoxX - 1, kBoxY);
    from = g.p.mark();
    turn(g, e2e::kFaceEast);
    const auto emptied = windowFrom(g.p, from);
    ASSERT_TRUE(emptied) << e2e::linesFrom(g.p, from);
    EXPECT_EQ(emptied->text, "A|" + std::string(30 * 6, '|') + "0");

    e2e::leave(g.p.c);
    e2e::leave(p.p.c);
    e2e::leave(c.p.c);
}

}  // namespace
