// The guild-monster call item against the real server on a copy of the sample installation: a player
// picks the call up, meets the training stump and uses it in battle; the turn movie shows the call
// with the user's entry and the item is spent.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kNorth = 0;
constexpr int kCallItem = 20120;

// The call lies north of the login point; no hit misses or does damage, so the stump stays.
const char* kScript =
    "\nlocal sampleInit = OnInit\n"
    "function OnInit()\n"
    "  sampleInit()\n"
    "  local item = Item.MakeItem(20120)\n"
    "  if item >= 0 then Obj.AddItem(0, 1000, 141, 147, item) end\n"
    "end\n"
    "function PinDodge(battle, attacker, defender, rate) return 0 end\n"
    "function PinDamage(...) return 0 end\n"
    "NL.RegCallback('BattleDodgeRateEvent', 'PinDodge')\n"
    "NL.RegCallback('DamageCalculateEvent', 'PinDamage')\n"
    // Nothing gives a player the bag bound of battle item commands yet (slot 641): the test does.
    "function OnCallLogin(player) Char.SetData(player, 641, 100) end\n"
    "NL.RegLoginEvent(nil, 'OnCallLogin')\n";

std::string payloadOf(const std::string& line) {
    const auto f = e2e::fieldsOf(line);
    return f.size() > 1 ? f[1] : "";
}

class GuildMonsterCallTest : public e2e::ServerTest {
  protected:
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kScript);
    }
    static int walkSequence(Player& p) {
        const auto info = p.find("GmNM", [](const std::string&) { return true; });
        return info ? dravo_client::decodeInt(e2e::fieldsOf(*info)[12]) : 0;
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
};

TEST_F(GuildMonsterCallTest, TheCallIsShownWithItsUserAndSpent) {
    Player a;
    enter(a, "alice");
    a.pump(500);
    a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));  // turns north, or picks up when already facing it
    a.pump(300);
    const size_t picked = a.mark();
    a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
    ASSERT_TRUE(a.sawLine(picked, "TFCu 2 \n")) << "the call was not picked up";
    a.pump(300);
    const int slot = slotHolding(a, picked, kCallItem);

    ASSERT_GE(slot, 8) << "no bag slot shown";

    a.c.sendLine(Line("zA").i(kX).i(kY).s("ggggggg").i(walkSequence(a)));
    ASSERT_TRUE(a.next("dAgg")) << "no battle started";
    ASSERT_TRUE(
        a.findFrom(a.seen, "LYIm", [](const std::string& l) { return payloadOf(l).rfind("A|", 0) == 0; }));
    const size_t turn = a.mark();
    char use[32];
    std::snprintf(use, sizeof use, "I|%X|A", static_cast<unsigned>(slot));
    a.c.sendLine(Line("Rg").s(use));
    a.c.sendLine(Line("Rg").s("G"));
    const auto movie =
        a.findFrom(turn, "LYIm", [](const std::string& l) { return payloadOf(l).rfind("M|", 0) == 0; });
    ASSERT_TRUE(movie) << "the turn ran";
    a.pump(500);
    EXPECT_NE(payloadOf(*movie).find("ITM|e7|r0|"), std::string::npos) << *movie;
    // The call is spent: its slot is shown empty.
    bool emptied = false;
    for (size_t k = turn; k < a.lines.size() && !emptied; ++k) {
        if (e2e::nameOf(a.lines[k]) != "rU") continue;
        for (const auto& [s, entry] : e2e::slotEntries(a.lines[k]))
            if (s == slot && (entry.size() < 2 || entry[1].empty())) emptied = true;
    }
    EXPECT_TRUE(emptied) << "the slot of the call still holds it";
}

}  // namespace
