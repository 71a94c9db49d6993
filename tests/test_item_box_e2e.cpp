// Treasure boxes and keys against the real server on a copy of the sample installation, with alice and
// bob in one party: a box picked up opens with one prize for each of them, a golden box is never a
// mimic, keys open the chest in front or say why not, a box in the bag needs a key, and a mimic box
// starts a battle for the party.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using testenv::gbk;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kAx = kX - 1;        // where alice stands once she joined bob, facing east
constexpr int kNorth = 0, kNorthEast = 1, kSouth = 4, kSouthWest = 5, kWest = 6, kNorthWest = 7;
constexpr int kModeNothing = 2;

// Around alice's place west of the login point: a box to the north, a golden box to the north-west,
// a mimic box to the west and the chest to the south; the south-west stays empty. The rate event
// answers 0, then 100 and 100 (the chest keeps its own rate). Every player gets a box, two units of the
// chest's key and an old key.
const char* kBoxes =
    "\nlocal sampleInit = OnInit\n"
    "function OnInit()\n"
    "  sampleInit()\n"
    "  for _, b in ipairs({{18002, 140, 147}, {18003, 139, 147}, {18002, 139, 148}, {18601, 140, 149}}) do\n"
    "    local item = Item.MakeItem(b[1])\n"
    "    if item >= 0 then Obj.AddItem(0, 1000, b[2], b[3], item) end\n"
    "  end\n"
    "end\n"
    "rates = {0, 100, 100}\n"
    "rateCalls = 0\n"
    "function OnBoxRate(c, m, f, x, y, box, rate, id)\n"
    "  if id == 18601 then return nil end\n"
    "  rateCalls = rateCalls + 1\n"
    "  return rates[rateCalls]\n"
    "end\n"
    "NL.RegCallback('ItemBoxEncountRateEvent', 'OnBoxRate')\n"
    "function OnBoxLogin(c)\n"
    "  Char.GiveItem(c, 18602, 2)\n"
    "  Char.GiveItem(c, 18603)\n"
    "  Char.GiveItem(c, 18002)\n"
    "  return 0\n"
    "end\n"
    "NL.RegLoginEvent(nil, 'OnBoxLogin')\n";

class ItemBoxE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override { addToScript(kBoxes); }

    static size_t mark(Player& p) { return p.mark(); }
    static bool told(Player& p, size_t from, const std::string& utf8, int ms = e2e::kWaitMs) {
        return p.toldFrom(from, gbk(utf8), ms);
    }
    // The system messages from `from` on that start with `head`.
    static int countStarting(const Player& p, size_t from, const std::string& utf8Head) {
        const std::string head = gbk(utf8Head);
        int n = 0;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "Zd") continue;
            const auto f = e2e::fieldsOf(p.lines[k]);
            if (f.size() > 1 && f[1].rfind(head, 0) == 0) ++n;
        }
        return n;
    }
    // The client slot whose latest rU entry names the item, -1 when none.
    static int slotNamed(const Player& p, const std::string& utf8) {
        return e2e::slotNamed(p.lines, gbk(utf8));
    }
    // The count field of the latest rU entry of a slot.
    static std::string slotCount(const Player& p, int slot) {
        std::string v;
        for (const std::string& l : p.lines)
            if (e2e::nameOf(l) == "rU") {
                const auto e = e2e::slotEntries(l);
                if (e.count(slot) && e.at(slot).size() > 12) v = e.at(slot)[12];
            }
        return v;
    }
    // Turns alice to `dir` without picking anything up (the first fIM only turns her).
    static void face(Player& p, int dir) {
        p.c.sendLine(Line("fIM").i(kAx).i(kY).i(dir == kSouthWest ? kSouth : kSouthWest));
        p.c.sendLine(Line("fIM").i(kAx).i(kY).i(dir));
        p.pump(300);
    }
    static void pickUp(Player& p, int dir) {
        face(p, dir);
        p.c.sendLine(Line("fIM").i(kAx).i(kY).i(dir));
    }
    // Whether an item (a description of 7 parts in an nsY line) was shown lying at (x, y).
    static bool itemSeenAt(const Player& p, int x, int y) {
        for (const std::string& l : p.lines) {
            if (e2e::nameOf(l) != "nsY") continue;
            const auto f = e2e::fieldsOf(l);
            if (f.size() < 2) continue;
            for (const std::string& one : e2e::split(f[1], '\t')) {
                const auto o = e2e::split(one, '|');
                if (o.size() == 7 && o[1] == std::to_string(x) && o[2] == std::to_string(y)) return true;
            }
        }
        return false;
    }
    static void use(Player& p, int slot) { p.c.sendLine(Line("Ak").i(kAx).i(kY).i(slot).i(0)); }
};

TEST_F(ItemBoxE2E, BoxesOpenForThePartyAndKeysOpenTheChest) {
    Player a, b;
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    // The sample lays a box, the chest and its key three steps north of the login point.
    b.pump(500);
    for (const int x : {kX - 1, kX, kX + 1}) EXPECT_TRUE(itemSeenAt(b, x, kY - 3)) << x;
    for (Player* p : {&a, &b}) {
        p->c.sendLine(Line("dcMv").i(1));  // accepts party requests
        ASSERT_TRUE(p->next("SkBD"));
    }
    // Alice steps west twice and back, facing bob, and joins him.
    for (int x : {kX - 1, kX - 2, kX - 1}) a.c.sendLine(Line("zn").i(x).i(kY).i(kModeNothing));
    a.pump(300);
    size_t fromA = mark(a);
    a.c.sendLine(Line("zn").i(kAx).i(kY).i(1));
    ASSERT_TRUE(a.sawLine(fromA, "bNY 1 1 \n"));

    // The box to the north: the rate event answers 0, both get the opening and one prize each.
    fromA = mark(a);
    size_t fromB = mark(b);
    pickUp(a, kNorth);
    ASSERT_TRUE(told(a, fromA, "打开了宝箱。"));
    ASSERT_TRUE(told(b, fromB, "打开了宝箱。"));
    a.pump(500);
    b.pump(500);
    EXPECT_EQ(countStarting(a, fromA, "捡到了"), 1);
    EXPECT_EQ(countStarting(b, fromB, "捡到了"), 1);
    EXPECT_TRUE(b.findFrom(fromB, "uSB")) << "bob sees no box go";

    // The golden box to the north-west opens although the event now answers 100.
    fromA = mark(a);
    fromB = mark(b);
    pickUp(a, kNorthWest);
    EXPECT_TRUE(told(a, fromA, "打开了宝箱。"));
    EXPECT_TRUE(told(b, fromB, "打开了宝箱。"));

    // Keys: in the bag a box needs one; the old key does not fit the chest; nothing to the south-west.
    const int key = slotNamed(a, "宝箱钥匙"), oldKey = slotNamed(a, "旧钥匙"), box = slotNamed(a, "宝箱");
    ASSERT_GE(key, 0);
    ASSERT_GE(oldKey, 0);
    ASSERT_GE(box, 0);
    fromA = mark(a);
    use(a, box);
    EXPECT_TRUE(told(a, fromA, "此宝箱要有钥匙才打的开。"));
    face(a, kSouth);
    fromA = mark(a);
    use(a, oldKey);
    EXPECT_TRUE(told(a, fromA, "这把钥匙是打不开的。"));
    face(a, kSouthWest);
    fromA = mark(a);
    use(a, key);
    EXPECT_TRUE(told(a, fromA, "没有必要使用钥匙。"));
    EXPECT_EQ(slotCount(a, key), "2");
    // Facing the chest, its key opens it and one of its two units is gone.
    face(a, kSouth);
    fromA = mark(a);
    fromB = mark(b);
    use(a, key);
    EXPECT_TRUE(told(a, fromA, "打开了宝箱。"));
    EXPECT_TRUE(told(b, fromB, "打开了宝箱。"));
    a.pump(300);
    EXPECT_EQ(slotCount(a, key), "1");

    // The box to the west is a mimic: both are told and the party's battle starts.
    fromA = mark(a);
    fromB = mark(b);
    pickUp(a, kWest);
    EXPECT_TRUE(told(a, fromA, "从宝箱中出现了怪物。"));
    EXPECT_TRUE(told(b, fromB, "从宝箱中出现了怪物。"));
    EXPECT_TRUE(a.findFrom(fromA, "dAgg"));
    EXPECT_TRUE(b.findFrom(fromB, "dAgg"));

    a.pump(300);
    const std::string items = testenv::readFile(inst->file("log/item.log"));
    EXPECT_NE(items.find("GetBossBox"), std::string::npos) << items;
}

}  // namespace
