// Pick-up, use and drop against the real server on a copy of the sample installation, with a second
// player watching: the sword and the gold laid next to the login point are picked up, the sword is
// worn with Ak, a potion is used through the target list, items and gold are dropped around the
// player, and an item left lying expires at the next step near it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::slotEntries;
using e2e::split;
using e2e::statusField;
using testenv::gbk;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kNorth = 0, kNorthEast = 1, kEast = 2, kSouth = 4, kWest = 6, kNorthWest = 7;
constexpr int kCountField = 12;
constexpr int kStatusHp = 1, kStatusMaxHp = 2, kStatusAttack = 16;  // fields of "aPc" by mask bit

// An unjudged sword to the north and an unjudged potion to the north-east of the login point.
const char* kMoreItems =
    "\nlocal sampleInit = OnInit\n"
    "function OnInit()\n"
    "  sampleInit()\n"
    "  local sword = Item.MakeItem(13)\n"
    "  if sword >= 0 then Obj.AddItem(0, 1000, 141, 147, sword) end\n"
    "  local potion = Item.MakeItem(14)\n"
    "  if potion >= 0 then Obj.AddItem(0, 1000, 142, 147, potion) end\n"
    "end\n";

// A fresh sword to the north of the login point when the first player logs in.
const char* kSwordAtLogin =
    "\nlaidAtLogin = false\n"
    "function OnLogin(charIndex)\n"
    "  if laidAtLogin then return 0 end\n"
    "  laidAtLogin = true\n"
    "  local sword = Item.MakeItem(10)\n"
    "  if sword >= 0 then Obj.AddItem(0, 1000, 141, 147, sword) end\n"
    "  return 0\n"
    "end\n"
    "NL.RegLoginEvent(nil, 'OnLogin')\n";

// The equipment in the sample is worn with Ak only when it is usable on the field: column 18 of
// its rows (ids 10, 11 and 13) is set in the copy.
void makeEquipmentUsable(const std::string& path) {
    std::istringstream in(testenv::readFile(path));
    std::string out, line;
    while (std::getline(in, line)) {
        auto cols = split(line, '\t');
        if (cols.size() > 18 && (cols[11] == "10" || cols[11] == "11" || cols[11] == "13")) {
            cols[17] = "1";
            line.clear();
            for (size_t i = 0; i < cols.size(); ++i) line += (i ? "\t" : "") + cols[i];
        }
        out += line + "\n";
    }
    testenv::writeFile(path, out);
}

// The described objects of an nsY line: "object|x|y|..." entries separated by tabs.
std::vector<std::vector<std::string>> describedObjects(const std::string& line) {
    std::vector<std::vector<std::string>> out;
    const auto f = e2e::fieldsOf(line);
    if (f.size() < 2) return out;
    for (const std::string& one : split(f[1], '\t')) out.push_back(split(one, '|'));
    return out;
}

// An item description has 7 parts, a gold pile 4.
constexpr size_t kItemParts = 7, kGoldParts = 4;

class ItemUseE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override {
        inst->setKey("dravo.cf", "maxgoldhave", "1000");
        makeEquipmentUsable(inst->file("data/item.txt"));
        layItems();
    }
    // What the script lays out beside the login point.
    virtual void layItems() { addToScript(kMoreItems); }

    static size_t mark(Player& p) {
        p.pump(300);
        return p.lines.size();
    }
    // A system message with this text (UTF-8 here, GBK on the wire).
    static std::optional<std::string> message(Player& p, size_t from, const std::string& utf8) {
        const std::string want = gbk(utf8);
        return p.findFrom(from, "Zd", [&](const std::string& l) {
            const auto f = e2e::fieldsOf(l);
            return f.size() > 1 && f[1] == want;
        });
    }
    // Turns to `dir` (the first fIM turns when the player faces elsewhere) and picks up.
    static void pickUp(Player& p, int dir) {
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorthWest));  // nothing lies there
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorthWest));
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(dir));
        p.pump(200);
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(dir));
    }
    static void face(Player& p, int dir) {
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorthWest));
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(dir));
        p.pump(200);
    }
    // The object that a watcher's views describe at (x, y) with `parts` parts, "" when none.
    static std::string objectAt(const Player& p, size_t from, int x, int y, size_t parts) {
        std::string found;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "nsY") continue;
            for (const auto& o : describedObjects(p.lines[k]))
                if (o.size() == parts && o[1] == std::to_string(x) && o[2] == std::to_string(y)) found = o[0];
        }
        return found;
    }
    // A delete notice (uSB) naming the object.
    static bool deleted(Player& p, size_t from, const std::string& obj, int ms = e2e::kWaitMs) {
        return p
            .findFrom(
                from, "uSB",
                [&](const std::string& l) {
                    const auto f = e2e::fieldsOf(l);
                    return f.size() > 1 && ("," + f[1] + ",").find("," + obj + ",") != std::string::npos;
                },
                ms)
            .has_value();
    }
    // The last value of an "aPc" field shown to the player.
    static std::optional<int> lastStatus(const Player& p, int bit) {
        std::optional<int> v;
        for (const std::string& l : p.lines)
            if (e2e::nameOf(l) == "aPc")
                if (auto x = statusField(l, bit)) v = x;
        return v;
    }
    std::string logFile(const char* name) {
        return testenv::readFile(inst->file(std::string("log/") + name));
    }
};

TEST_F(ItemUseE2E, PickUpWearUseAndDrop) {
    Player b, a;
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice", "Gold=9998000, Hp=1"));
    a.pump(500);
    b.pump(500);
    const std::string swordObj = objectAt(b, 0, kX + 1, kY, kItemParts);
    ASSERT_FALSE(swordObj.empty()) << "bob sees no sword east of the login point";

    // The sword: its slot, the pick-up sound and message; bob sees it go.
    size_t from = mark(a), fromB = mark(b);
    pickUp(a, kEast);
    ASSERT_TRUE(a.sawLine(from, "TFCu 2 \n"));
    ASSERT_TRUE(message(a, from, "捡到了短剑。"));
    const auto slot8 = a.findFrom(from, "rU", [](const std::string& l) {
        const auto e = slotEntries(l);
        return e.count(8) && !e.at(8)[1].empty();
    });
    ASSERT_TRUE(slot8);
    EXPECT_TRUE(deleted(b, fromB, swordObj));

    // The gold: the wallet takes 2,000 up to its ceiling of 10,000,000 and 3,000 stay on the floor.
    from = mark(a);
    fromB = mark(b);
    pickUp(a, kWest);
    EXPECT_TRUE(message(a, from, "捡到2000金币。"));
    EXPECT_TRUE(a.sawLine(from, "TFCu 4 \n"));
    EXPECT_TRUE(b.findFrom(fromB, "nsY", [&](const std::string& l) {
        for (const auto& o : describedObjects(l))
            if (o.size() == kGoldParts && o[1] == std::to_string(kX - 1) && o[3] == "3000") return true;
        return false;
    }));

    // Wearing the sword with Ak: into the left hand, attack 10 higher.
    a.pump(300);
    const auto attackBefore = lastStatus(a, kStatusAttack);
    ASSERT_TRUE(attackBefore);
    from = mark(a);
    a.c.sendLine(Line("Ak").i(kX).i(kY).i(8).i(0));
    EXPECT_TRUE(a.sawLine(from, "vWpn 8 2 \n"));
    ASSERT_TRUE(a.findFrom(from, "aPc",
                           [](const std::string& l) { return statusField(l, kStatusAttack).has_value(); }));
    a.pump(300);
    EXPECT_EQ(lastStatus(a, kStatusAttack).value_or(-1), *attackBefore + 10);

    // The unjudged sword is refused.
    from = mark(a);
    pickUp(a, kNorth);
    ASSERT_TRUE(a.sawLine(from, "TFCu 2 \n"));
    from = mark(a);
    a.c.sendLine(Line("Ak").i(kX).i(kY).i(8).i(0));
    EXPECT_TRUE(message(a, from, "无法装备未经鉴定之物品。"));
    EXPECT_TRUE(a.sawLine(from, "vWpn -1 -1 \n"));

    // The potion: Ak asks for the target list, so does as; McVa 0 answers with the details.
    from = mark(a);
    pickUp(a, kSouth);
    ASSERT_TRUE(a.findFrom(from, "rU", [](const std::string& l) { return slotEntries(l).count(9) > 0; }));
    from = mark(a);
    a.c.sendLine(Line("Ak").i(kX).i(kY).i(9).i(0));
    EXPECT_TRUE(a.findFrom(from, "LY"));
    from = mark(a);
    a.c.sendLine(Line("as"));
    EXPECT_TRUE(a.findFrom(from, "LY"));
    from = mark(a);
    a.c.sendLine(Line("McVa").i(0));
    EXPECT_TRUE(a.findFrom(from, "ND"));
    // The target answer heals alice: 45 to 55 points up to her maximum, one potion less.
    const int hpBefore = lastStatus(a, kStatusHp).value_or(-1);
    const int maxHp = lastStatus(a, kStatusMaxHp).value_or(-1);
    ASSERT_GT(maxHp, 0);
    from = mark(a);
    a.c.sendLine(Line("iVfo").i(kX).i(kY).i(9).i(0));
    const std::string healedHead = gbk("alice_hero 的生命回复了");
    const auto healed = a.findFrom(from, "Zd", [&](const std::string& l) {
        const auto f = e2e::fieldsOf(l);
        return f.size() > 1 && f[1].rfind(healedHead, 0) == 0;
    });
    ASSERT_TRUE(healed);
    const int amount = std::stoi(e2e::fieldsOf(*healed)[1].substr(healedHead.size()));
    if (hpBefore + 55 <= maxHp) {
        EXPECT_GE(amount, 45);
        EXPECT_LE(amount, 55);
    } else {
        EXPECT_LE(amount, maxHp - hpBefore);
    }
    EXPECT_EQ(e2e::fieldsOf(*healed)[1], gbk("alice_hero 的生命回复了" + std::to_string(amount) + "点。"));
    EXPECT_TRUE(a.findFrom(from, "rU", [](const std::string& l) {
        const auto e = slotEntries(l);
        return e.count(9) && e.at(9)[kCountField] == "9";
    }));

    // The unjudged potion is refused.
    from = mark(a);
    pickUp(a, kNorthEast);
    ASSERT_TRUE(a.sawLine(from, "TFCu 2 \n"));
    from = mark(a);
    a.c.sendLine(Line("Ak").i(kX).i(kY).i(10).i(0));
    EXPECT_TRUE(message(a, from, "无法使用未经鉴定之道具。"));

    // Drops facing east: the east cell first; with the east cell and the armour's south-east cell
    // taken, the south cell.
    face(a, kEast);
    from = mark(a);
    fromB = mark(b);
    a.c.sendLine(Line("QpfE").i(kX).i(kY).i(0).i(8));
    EXPECT_TRUE(a.sawLine(from, "TFCu 3 \n"));
    EXPECT_TRUE(a.findFrom(from, "rU", [](const std::string& l) {
        const auto e = slotEntries(l);
        return e.count(8) && e.at(8)[1].empty();
    }));
    ASSERT_TRUE(b.findFrom(fromB, "nsY", [&](const std::string&) {
        return !objectAt(b, fromB, kX + 1, kY, kItemParts).empty();
    }));
    from = mark(a);
    fromB = mark(b);
    a.c.sendLine(Line("QpfE").i(kX).i(kY).i(0).i(10));
    EXPECT_TRUE(a.sawLine(from, "TFCu 3 \n"));
    EXPECT_TRUE(b.findFrom(fromB, "nsY", [&](const std::string&) {
        return !objectAt(b, fromB, kX, kY + 1, kItemParts).empty();
    }));
    // A drop kind of 1 to 5 names a pet: nothing is dropped.
    from = mark(a);
    a.c.sendLine(Line("QpfE").i(kX).i(kY).i(1).i(9));
    a.pump(500);
    for (size_t k = from; k < a.lines.size(); ++k) EXPECT_NE(a.lines[k], "TFCu 3 \n");

    // Gold: 300 makes a pile on the own cell (the cell in front holds an item), 500 joins it.
    from = mark(a);
    a.c.sendLine(Line("woz").i(kX).i(kY).i(300));
    EXPECT_TRUE(a.sawLine(from, "TFCu 5 \n"));
    from = mark(a);
    fromB = mark(b);
    a.c.sendLine(Line("woz").i(kX).i(kY).i(500));
    EXPECT_TRUE(a.sawLine(from, "TFCu 5 \n"));
    EXPECT_TRUE(b.findFrom(fromB, "nsY", [&](const std::string& l) {
        for (const auto& o : describedObjects(l))
            if (o.size() == kGoldParts && o[1] == std::to_string(kX) && o[2] == std::to_string(kY) &&
                o[3] == "800")
                return true;
        return false;
    }));

    // The logs, once the server has written them out.
    a.pump(1500);
    server->signal(SIGINT);
    server->wait(90);
    const std::string items = logFile("item.log"), gold = logFile("gold.log");
    EXPECT_NE(items.find("alice:alice_hero\t10:"), std::string::npos) << items;
    EXPECT_NE(items.find("=PickUp,(0,1000,142,148"), std::string::npos) << items;
    EXPECT_NE(items.find("=FieldUse,(0,1000,141,148"), std::string::npos) << items;
    EXPECT_NE(items.find("=Drop,(0,1000,142,148"), std::string::npos) << items;
    EXPECT_NE(items.find("=Drop,(0,1000,141,149"), std::string::npos) << items;
    EXPECT_NE(gold.find("alice:alice_hero:(2000) :PickUp,(0,1000,140,148"), std::string::npos) << gold;
    EXPECT_NE(gold.find("alice:alice_hero:(500) :Drop,(0,1000,141,148"), std::string::npos) << gold;
}

class ItemExpiryE2E : public ItemUseE2E {
  protected:
    void layItems() override {
        inst->setKey("setup.cf", "Itemdeletetime", "5");
        addToScript(kSwordAtLogin);
    }
};

TEST_F(ItemExpiryE2E, AnItemLeftLyingGoesAtTheNextStepAfterItsTime) {
    Player a, b;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    a.pump(300);
    size_t from = mark(a);
    pickUp(a, kNorth);  // the sword laid at alice's login
    ASSERT_TRUE(a.sawLine(from, "TFCu 2 \n"));
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
    b.pump(500);
    // Dropped to the north again; bob sees it arrive.
    from = mark(a);
    size_t fromB = mark(b);
    a.c.sendLine(Line("QpfE").i(kX).i(kY).i(0).i(8));
    ASSERT_TRUE(a.sawLine(from, "TFCu 3 \n"));
    ASSERT_TRUE(b.findFrom(fromB, "nsY", [&](const std::string&) {
        return !objectAt(b, fromB, kX, kY - 1, kItemParts).empty();
    }));
    const std::string obj = objectAt(b, fromB, kX, kY - 1, kItemParts);
    // Younger than 5 seconds it stays, whatever happens near it.
    face(a, kWest);
    EXPECT_FALSE(deleted(b, fromB, obj, 500));
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    a.pump(100);
    b.pump(100);
    // The next step near it removes it for both.
    auto info = a.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    const int seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);
    from = mark(a);
    fromB = mark(b);
    a.c.sendLine(Line("zA").i(kX).i(kY).s("e").i(seq));
    EXPECT_TRUE(deleted(a, from, obj));
    EXPECT_TRUE(deleted(b, fromB, obj));
    a.pump(1500);
    server->signal(SIGINT);
    server->wait(90);
    const std::string items = logFile("item.log");
    EXPECT_EQ(testenv::countOf(items, "=TimeDelete,(0,1000,141,147"), 1) << items;
    EXPECT_NE(items.find("*****:System\t10:"), std::string::npos) << items;
}

}  // namespace
