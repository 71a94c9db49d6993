// Item slots against the real server on a copy of the sample installation: a player picks up the
// sword and potions laid next to the login point, wears and takes off the sword with yi, splits and
// merges potion stacks (and a script vetoes one merge), moves items between bag pages, switches
// pages, and a character made with more bag pages than the rule now gives is held to the rule.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::slotEntries;
using Entries = e2e::SlotEntries;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kNorth = 0, kEast = 2, kSouth = 4;
constexpr int kCountField = 12;  // the stack count (0 for items that do not stack)
constexpr int kQuietMs = 600;

// Two more potions on the potion's cell, and a merge handler that takes over moves of one unit.
const char* kScriptAddition =
    "\nlocal sampleInit = OnInit\n"
    "function OnInit()\n"
    "  sampleInit()\n"
    "  for i = 1, 2 do\n"
    "    local item = Item.MakeItem(12)\n"
    "    if item >= 0 then Obj.AddItem(0, 1000, 141, 149, item) end\n"
    "  end\n"
    "end\n"
    "function OnOverlap(charIndex, from, to, count)\n"
    "  if count == 1 then return 1 end\n"
    "  return 0\n"
    "end\n"
    "NL.RegItemOverLapEvent(nil, 'OnOverlap')\n";

// Field k of a slot's entry, "<none>" when the slot has no entry.
std::string fieldOf(const Entries& entries, int slot, int k) {
    const auto it = entries.find(slot);
    return it == entries.end() || static_cast<int>(it->second.size()) <= k ? "<none>" : it->second[k];
}

class CharItemE2E : public e2e::ServerTest {
  protected:
    virtual int pages() const { return 2; }

    void configure() override {
        inst->setKey("dravo.cf", "extbagpage", std::to_string(pages()));
        addToScript(kScriptAddition);
    }

    // The last count shown for each client slot in the rU lines after position `from`.
    static std::map<int, int> counts(const Player& p, size_t from) {
        std::map<int, int> out;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "rU") continue;
            for (const auto& [slot, entry] : slotEntries(p.lines[k]))
                out[slot] = entry[1].empty() ? -1 : std::stoi(entry[kCountField]);
        }
        return out;
    }
    // Sends yi and waits for its slot-move notice; its two slots as "a b".
    static std::string move(Player& p, int from, int to, int amount) {
        p.c.sendLine(Line("yi").i(from).i(to).i(amount));
        return notice(p);
    }
    static std::string notice(Player& p) {
        const auto line = p.next("vWpn");
        if (!line) return "none";
        const auto f = e2e::fieldsOf(*line);
        if (f.size() < 3) return *line;
        return std::to_string(dravo_client::decodeInt(f[1])) + " " +
               std::to_string(dravo_client::decodeInt(f[2]));
    }
    // Faces `dir` and picks up what lies there; true when a pick-up notice came.
    static bool pickUp(Player& p, int dir) {
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(dir));  // turns, or picks up when already facing
        p.pump(300);
        const size_t before = p.lines.size();
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(dir));
        return p.sawLine(before, "TFCu 2 \n");
    }
    static size_t mark(Player& p) {
        p.pump(200);
        p.seen = p.lines.size();
        return p.lines.size();
    }
    // Enters with alice (`seed` on her row) and picks up the sword (slot 8) and a potion stack (slot 9).
    void enterWithSwordAndPotions(Player& a, const std::string& seed = "") {
        ASSERT_NO_FATAL_FAILURE(enter(a, "alice", seed));
        a.pump(500);
        // Face north first so that the first turn below is a turn.
        a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
        a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
        ASSERT_TRUE(pickUp(a, kEast));  // the sword: slot 8
        a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
        ASSERT_TRUE(pickUp(a, kSouth));  // potions of 10: slot 9
    }
};

TEST_F(CharItemE2E, WearTakeOffSplitMergeAndVeto) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWithSwordAndPotions(a));
    for (int k = 1; k < 3; ++k) {
        a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
        ASSERT_TRUE(pickUp(a, kSouth)) << k;  // two more potions of 10: slots 10, 11
    }
    size_t from = mark(a);
    EXPECT_EQ(counts(a, 0).at(8), 0);
    EXPECT_EQ(counts(a, 0).at(11), 10);

    // The sword goes on and comes off again.
    EXPECT_EQ(move(a, 8, 2, 0), "8 2");
    from = mark(a);
    EXPECT_EQ(move(a, 2, 8, 0), "2 8");
    a.pump(kQuietMs);
    auto shown = counts(a, from);
    ASSERT_TRUE(shown.count(2) && shown.count(8));
    EXPECT_EQ(shown[2], -1);
    EXPECT_EQ(shown[8], 0);

    // 3 of 10 to an empty slot: 7 and 3.
    from = mark(a);
    EXPECT_EQ(move(a, 9, 12, 3), "-1 -1");
    a.pump(kQuietMs);
    shown = counts(a, from);
    EXPECT_EQ(shown[9], 7);
    EXPECT_EQ(shown[12], 3);

    // Make 18 and 5, then 5 onto 18 (stack size 20): 20 and 3.
    EXPECT_EQ(move(a, 11, 10, 8), "-1 -1");
    EXPECT_EQ(move(a, 11, 12, 0), "-1 -1");
    from = mark(a);
    EXPECT_EQ(move(a, 12, 10, 0), "-1 -1");
    a.pump(kQuietMs);
    shown = counts(a, from);
    EXPECT_EQ(shown[10], 20);
    EXPECT_EQ(shown[12], 3);

    // The script takes over a move of one unit: nothing changes here.
    from = mark(a);
    EXPECT_EQ(move(a, 12, 9, 1), "-1 -1");
    a.pump(kQuietMs);
    EXPECT_TRUE(counts(a, from).empty());
    // A move the script lets go on still merges.
    from = mark(a);
    EXPECT_EQ(move(a, 12, 9, 2), "-1 -1");
    a.pump(kQuietMs);
    shown = counts(a, from);
    EXPECT_EQ(shown[12], 1);
    EXPECT_EQ(shown[9], 9);
}

TEST_F(CharItemE2E, BagPages) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWithSwordAndPotions(a));
    mark(a);

    // SWITM names the page itself: 7 is cut to the last page, 2, sent as one list of its 20 slots.
    size_t from = mark(a);
    a.c.sendLine(Line("SWITM").i(7));
    auto box = a.next("rU");
    ASSERT_TRUE(box);
    const auto entries = slotEntries(*box);
    EXPECT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries.begin()->first, 8);
    EXPECT_EQ(entries.rbegin()->first, 27);
    a.pump(kQuietMs);
    from = mark(a);
    a.c.sendLine(Line("SWITM").i(2));
    a.pump(kQuietMs);
    EXPECT_TRUE(counts(a, from).empty());

    // From page 0 to page 1: the sword to its first empty slot (28), the potions to slot 9 (29).
    a.c.sendLine(Line("SWITM").i(0));
    ASSERT_TRUE(a.next("rU"));
    a.c.sendLine(Line("SWITMP").i(8).i(1).i(-1));
    a.c.sendLine(Line("SWITMP").i(9).i(1).i(9));
    a.pump(kQuietMs);
    from = mark(a);
    a.c.sendLine(Line("SWITM").i(1));
    box = a.next("rU");
    ASSERT_TRUE(box);
    auto page1 = slotEntries(*box);
    ASSERT_EQ(page1.size(), 20u);
    EXPECT_NE(fieldOf(page1, 8, 1), "");
    EXPECT_EQ(fieldOf(page1, 9, kCountField), "10");
    EXPECT_EQ(fieldOf(page1, 10, 1), "");

    // On page 1, yi (9, 10) moves slot 29 to 30.
    EXPECT_EQ(move(a, 9, 10, 0), "9 10");
    a.c.sendLine(Line("SWITM").i(0));
    ASSERT_TRUE(a.next("rU"));
    a.c.sendLine(Line("SWITM").i(1));
    box = a.next("rU");
    ASSERT_TRUE(box);
    page1 = slotEntries(*box);
    EXPECT_EQ(fieldOf(page1, 9, 1), "");
    EXPECT_EQ(fieldOf(page1, 10, kCountField), "10");

    // SWITMP2 names the source page: the potions of page 1, slot 10, to page 0's slot 12.
    a.c.sendLine(Line("SWITMP2").i(1).i(10).i(0).i(12));
    a.pump(kQuietMs);
    mark(a);
    a.c.sendLine(Line("SWITM").i(0));
    box = a.next("rU");
    ASSERT_TRUE(box);
    EXPECT_EQ(fieldOf(slotEntries(*box), 12, kCountField), "10");
}

// The bag rule now gives no extra page, but the character was made when it gave two (68 slots).
class CharItemFewerPagesE2E : public CharItemE2E {
  protected:
    int pages() const override { return 0; }
};

TEST_F(CharItemFewerPagesE2E, SlotsBeyondTheRuleAreRefused) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWithSwordAndPotions(a, "ItemLimit=68"));
    mark(a);
    a.c.sendLine(Line("yi").i(9).i(30).i(0));
    EXPECT_EQ(a.next("vWpn").value_or(""), "vWpn -1 -1 \n");
    EXPECT_EQ(move(a, 9, 28, 0), "-1 -1");
    EXPECT_EQ(move(a, 9, 27, 0), "9 27");
}

}  // namespace
