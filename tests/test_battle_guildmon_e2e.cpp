// Guild-monster calls against the real server on a copy of the sample installation: a player picks up
// the call the sample lays by the login point and uses it in the second turn of a battle. In the guild
// hall (an extended floor) a wild guild monster comes in the next turn, is shown, acts and leaves; on
// the town road the call is spent but no monster comes.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::payloadOf;
using e2e::Player;
using e2e::walk;
using e2e::Walker;

constexpr int kCallX = 140, kCallY = 150;  // where the sample lays the call
constexpr int kWest = 6;
constexpr int kCallItem = 20120;
constexpr int kTown = 1000, kHall = 1300;
constexpr int kHallWarpX = 136, kHallWarpY = 153;  // the town's warp to the guild hall
constexpr int kHallX = 3, kHallY = 10;             // where the warp leads
constexpr int kHallBackground = 22974;
constexpr int kWarpEvent = 10, kOwnCell = 8;

// No hit misses or does damage, so the stump and the player stand for every turn.
const std::string kScript =
    std::string("\n") + e2e::kNoDodge + e2e::kNoSurprise +
    "function PinDamage(...) return 0 end\n"
    "NL.RegCallback('DamageCalculateEvent', 'PinDamage')\n"
    // Nothing gives a player the bag bound of battle item commands yet (slot 641): the test does.
    "function OnCallLogin(player) Char.SetData(player, 641, 100) end\n"
    "NL.RegLoginEvent(nil, 'OnCallLogin')\n";

class GuildMonsterCallTest : public e2e::ServerTest {
  protected:
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kScript);
    }
    // The fields of the last GmNM line (the floor a player stands on), empty when none came.
    static std::vector<std::string> lastFloorInfo(Player& p) {
        p.find("GmNM", [](const std::string&) { return true; });
        for (size_t k = p.lines.size(); k-- > 0;)
            if (e2e::nameOf(p.lines[k]) == "GmNM") return e2e::fieldsOf(p.lines[k]);
        return {};
    }
    static void enterAt(Walker& w) {
        const auto f = lastFloorInfo(w.p);
        ASSERT_GT(f.size(), 12u) << "no map information";
        w.seq = dravo_client::decodeInt(f[12]);
    }
    // The client slot the last rU line from `from` on shows holding the item id, -1 when none.
    static int slotHolding(Player& p, size_t from, int itemId) {
        int found = -1;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "rU") continue;
            for (const auto& [slot, entry] : e2e::slotEntries(p.lines[k]))
                if (std::find(entry.begin(), entry.end(), std::to_string(itemId)) != entry.end())
                    found = slot;
        }
        return found;
    }
    // Walks south beside the call, faces it and picks it up; the bag slot it went to.
    static int pickUpTheCall(Walker& w) {
        walk(w, "ee");
        EXPECT_EQ(w.x, kCallX + 1);
        EXPECT_EQ(w.y, kCallY);
        w.p.c.sendLine(Line("fIM").i(w.x).i(w.y).i(kWest));  // turns west
        w.p.pump(300);
        const size_t picked = w.p.mark();
        w.p.c.sendLine(Line("fIM").i(w.x).i(w.y).i(kWest));
        EXPECT_TRUE(w.p.sawLine(picked, "TFCu 2 \n")) << "the call was not picked up";
        w.p.pump(300);
        return slotHolding(w.p, picked, kCallItem);
    }
    // The next battle text ("LYIm") starting with `prefix`, after the last one taken.
    static std::optional<std::string> battleText(Walker& w, const std::string& prefix) {
        for (int waited = 0; waited < e2e::kWaitMs; waited += 50) {
            for (; w.battleAt < w.p.lines.size(); ++w.battleAt) {
                if (e2e::nameOf(w.p.lines[w.battleAt]) != "LYIm") continue;
                const std::string text = payloadOf(w.p.lines[w.battleAt]);
                if (text.rfind(prefix, 0) == 0) {
                    ++w.battleAt;
                    return text;
                }
            }
            if (w.p.c.peerClosed()) break;
            w.p.pump(50);
        }
        return std::nullopt;
    }
    // One turn: waits for the turn's request, sends the two commands and answers the turn's movie.
    static std::string turn(Walker& w, const std::string& first, const std::string& second) {
        if (!battleText(w, "P|")) {
            ADD_FAILURE() << "no command request";
            return "";
        }
        w.p.c.sendLine(Line("Rg").s(first));
        w.p.c.sendLine(Line("Rg").s(second));
        const auto movie = battleText(w, "M|");
        if (!movie) ADD_FAILURE() << "the turn did not run";
        return movie.value_or("");
    }
    // Three turns against the stump, the call used in the second: the movies of turns 2 and 3.
    static std::vector<std::string> fightWithTheCall(Walker& w, int slot) {
        char use[32];
        std::snprintf(use, sizeof use, "I|%X|0", static_cast<unsigned>(slot));
        turn(w, "H|A", "H|A");
        const std::string second = turn(w, use, "H|A");
        const std::string third = turn(w, "H|A", "H|A");
        return {second, third};
    }
    // Whether the call's slot is shown empty from `from` on.
    static bool slotEmptied(Player& p, size_t from, int slot) {
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "rU") continue;
            for (const auto& [s, entry] : e2e::slotEntries(p.lines[k]))
                if (s == slot && (entry.size() < 2 || entry[1].empty())) return true;
        }
        return false;
    }
};

TEST_F(GuildMonsterCallTest, InTheGuildHallTheCallBringsAWildMonsterTheNextTurn) {
    Walker a;
    enter(a.p, "alice");
    ASSERT_NO_FATAL_FAILURE(enterAt(a));
    const int slot = pickUpTheCall(a);
    ASSERT_GE(slot, 8) << "no bag slot shown";

    // South to the street's edge, west onto the warp, and through it.
    walk(a, "eee");
    walk(a, "ggggg");
    ASSERT_EQ(a.x, kHallWarpX);
    ASSERT_EQ(a.y, kHallWarpY);
    a.p.skipAll();
    a.p.c.sendLine(Line("pg").i(kWarpEvent).i(5).i(a.x).i(a.y).i(kOwnCell));
    const auto hall = a.p.next("GmNM");
    ASSERT_TRUE(hall) << "the warp did not lead on";
    const auto f = e2e::fieldsOf(*hall);
    ASSERT_GT(f.size(), 12u);
    EXPECT_EQ(dravo_client::decodeInt(f[2]), kHall);
    EXPECT_EQ(dravo_client::decodeInt(f[5]), kHallX);
    EXPECT_EQ(dravo_client::decodeInt(f[6]), kHallY);
    EXPECT_EQ(dravo_client::decodeInt(f[9]), 1) << "the hall is an extended floor";
    a.x = kHallX;
    a.y = kHallY;
    a.seq = dravo_client::decodeInt(f[12]);
    ASSERT_TRUE(a.p.next("EZ"));

    // East into the stump's area; the battle has the hall's own background.
    a.battleAt = a.p.lines.size();
    walk(a, "ccc");
    const auto start = a.p.next("dAgg");
    ASSERT_TRUE(start) << "no battle started";
    EXPECT_EQ(*start, "dAgg 1 " + dravo_client::encodeInt(kHallBackground) + " \n");

    const size_t fight = a.p.lines.size();
    const auto movies = fightWithTheCall(a, slot);
    EXPECT_NE(movies[0].find("ITM|e7|r0|"), std::string::npos) << movies[0];
    EXPECT_EQ(movies[0].find("GMN|"), std::string::npos) << "no monster before the call: " << movies[0];
    // The wild monster (m 2, no se or bg) stands in side 0's extra entry (0x32) beside its caller
    // (entry 0), shows its record (name, image, level, HP, max HP, FP, max FP, flags), strikes the stump
    // from the front (the extra entry stands outside the rows) and leaves.
    const std::regex shown(
        "GMN\\|m32\\|2\\|p0\\|se0\\|bg0\\|[^|]+(\\|[0-9A-F]+){7}\\|"
        "(.*)GMN\\|m32\\|0\\|");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(movies[1], m, shown)) << movies[1];
    EXPECT_EQ(m[2].str().find("GMN|"), std::string::npos) << movies[1];
    EXPECT_NE(m[2].str().find("|a32|dA|"), std::string::npos) << movies[1];
    a.p.pump(500);
    EXPECT_TRUE(slotEmptied(a.p, fight, slot)) << "the slot of the call still holds it";
}

TEST_F(GuildMonsterCallTest, OnTheTownRoadTheCallIsSpentButNoMonsterComes) {
    Walker a;
    enter(a.p, "alice");
    ASSERT_NO_FATAL_FAILURE(enterAt(a));
    const int slot = pickUpTheCall(a);
    ASSERT_GE(slot, 8) << "no bag slot shown";

    // West along the street into the training stump's area of the town.
    a.battleAt = a.p.lines.size();
    walk(a, "ggggggg");
    ASSERT_TRUE(a.p.next("dAgg")) << "no battle started";
    const size_t fight = a.p.lines.size();
    const auto movies = fightWithTheCall(a, slot);
    EXPECT_NE(movies[0].find("ITM|e7|r0|"), std::string::npos) << movies[0];
    EXPECT_FALSE(movies[1].empty());
    EXPECT_EQ(movies[1].find("GMN|"), std::string::npos) << movies[1];
    a.p.pump(500);
    EXPECT_TRUE(slotEmptied(a.p, fight, slot)) << "the slot of the call still holds it";
}

}  // namespace
