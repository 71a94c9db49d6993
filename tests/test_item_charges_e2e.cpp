// Incense, the stamp message, the master key and lottery tickets against the real server on a copy of
// the sample installation. The login script gives each new hero an incense, a master key, the
// sealable sword and a gold ticket; the hero walks the training stump's area under incense without
// meeting it; the master key is spent, recharged by a new login and refused in a full bag.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::kLoginX;
using e2e::kLoginY;
using e2e::kStumpAreaEastX;
using e2e::Player;
using e2e::slotEntries;
using testenv::gbk;

// Each hero gets the items once, at its first login.
const char* kGiveItems =
    "\nchargesGiven = {}\n"
    "function GiveChargeItems(charIndex)\n"
    "  local name = Char.GetData(charIndex, 4000)\n"
    "  if chargesGiven[name] then return 0 end\n"
    "  chargesGiven[name] = true\n"
    "  for _, id in ipairs({19700, 19704, 19707, 19708}) do Char.GiveItem(charIndex, id, 1) end\n"
    "  return 0\n"
    "end\n"
    "NL.RegLoginEvent(nil, 'GiveChargeItems')\n";

class ItemChargesE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override {
        inst->setKey("dravo.cf", "checktoheloslevel", "0");
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        inst->setKey("dravo.cf", "lotterygoldfastmode", "1");
        rules();
        addToScript(kGiveItems);
    }
    virtual void rules() {}

    static size_t mark(Player& p) { return p.mark(); }
    // A system message with this text (UTF-8 here, GBK on the wire) after `from`.
    static bool message(Player& p, size_t from, const std::string& utf8, int ms = e2e::kWaitMs) {
        return p.toldFrom(from, gbk(utf8), ms);
    }
    // The client slot whose latest entry names the item, -1 when none does now.
    static int slotOf(const Player& p, const std::string& utf8) {
        std::map<int, std::string> names;
        for (const std::string& l : p.lines)
            if (e2e::nameOf(l) == "rU")
                for (const auto& [slot, entry] : slotEntries(l))
                    names[slot] = entry.size() > 1 ? entry[1] : "";
        for (const auto& [slot, name] : names)
            if (name == gbk(utf8)) return slot;
        return -1;
    }
    static int countOf(const Player& p, const std::string& utf8) {
        std::map<int, std::string> names;
        for (const std::string& l : p.lines)
            if (e2e::nameOf(l) == "rU")
                for (const auto& [slot, entry] : slotEntries(l))
                    names[slot] = entry.size() > 1 ? entry[1] : "";
        int n = 0;
        for (const auto& [slot, name] : names) n += name == gbk(utf8);
        return n;
    }
    static void use(Player& p, int slot) { p.c.sendLine(Line("Ak").i(kLoginX).i(kLoginY).i(slot).i(0)); }
    // Takes the player's lines until `done` holds, at most kWaitMs; whether it came to hold.
    static bool eventually(Player& p, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::kWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end || p.c.peerClosed()) return false;
            p.pump(50);
        }
        return true;
    }
    // Whether a "dAgg" line ends an encounter: a battle that starts (a type other than 0) or the
    // "dAgg 0 0" of one that does not; an avoided encounter tells "dAgg 0 <background>" before that.
    static bool endsEncounter(const std::string& l) {
        const auto f = e2e::fieldsOf(l);
        return e2e::nameOf(l) == "dAgg" && f.size() > 2 && (f[1] != "0" || f[2] == "0");
    }
    // The next `n` encounter ends from position `at` on, each waited for up to kWaitMs; `at` moves
    // past the last one taken. A step in the stump's area always rolls an encounter, so each such
    // step ends one, avoided or not.
    static std::vector<std::string> encounters(Player& p, size_t& at, size_t n) {
        std::vector<std::string> got;
        while (got.size() < n) {
            const bool came = eventually(p, [&] {
                for (; at < p.lines.size(); ++at)
                    if (endsEncounter(p.lines[at])) {
                        got.push_back(p.lines[at++]);
                        return true;
                    }
                return false;
            });
            if (!came) break;
        }
        return got;
    }
    void enterWithItems(Player& p, const std::string& account) {
        ASSERT_NO_FATAL_FAILURE(enter(p, account));
        // The login script's four items come after the entry.
        const bool given = eventually(p, [&] {
            for (const char* name : {"驱魔香", "家族万能钥匙", "印章木剑", "金币彩券"})
                if (slotOf(p, name) < 0) return false;
            return true;
        });
        ASSERT_TRUE(given) << "the login script did not give its four items";
    }
};

TEST_F(ItemChargesE2E, IncenseKeepsTheStumpAway) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWithItems(a, "alice"));
    size_t from = mark(a);
    use(a, slotOf(a, "驱魔香"));
    ASSERT_TRUE(message(a, from, "使用了驱魔香！"));

    // An avoided encounter is told as "dAgg 0"; a battle that starts has another type.
    const auto started = [](const std::string& l) {
        const auto f = e2e::fieldsOf(l);
        return f.size() > 1 && f[1] != "0";
    };
    // 30 steps give 20 to 40; the step that uses up the last one is no longer covered, so 19 steps,
    // 13 of them in the stump's area, meet nothing. Each route is sent once the server has walked
    // the one before (its last step's encounter answer came), as a route sent earlier would cut it.
    from = mark(a);
    size_t at = from;
    e2e::walk(a, kLoginX, kLoginY, std::string(static_cast<size_t>(kLoginX - kStumpAreaEastX), 'g'));
    std::vector<std::string> avoided = encounters(a, at, 1);  // only x 134 is in the area
    ASSERT_EQ(avoided.size(), 1u) << "the walk into the stump's area was not answered";
    e2e::walk(a, kStumpAreaEastX, kLoginY, "ggggcccc");
    for (const std::string& l : encounters(a, at, 8)) avoided.push_back(l);
    ASSERT_EQ(avoided.size(), 9u) << "the walk in the stump's area was not answered\n"
                                  << e2e::linesFrom(a, from);
    e2e::walk(a, kStumpAreaEastX, kLoginY, "gggg");
    for (const std::string& l : encounters(a, at, 4)) avoided.push_back(l);
    ASSERT_EQ(avoided.size(), 13u) << "the walk in the stump's area was not answered\n"
                                   << e2e::linesFrom(a, from);
    for (const std::string& l : avoided)
        EXPECT_FALSE(started(l)) << "a battle started under the incense: " << l;
    // Once its steps are walked off, the stump is met again (at x 131 and 130 by turns): at the latest
    // by the 21st step from here, the 40th under the incense.
    bool met = false;
    for (int i = 0; i < 25 && !met; ++i) {
        const bool east = i % 2 == 0;
        e2e::walk(a, east ? 130 : 131, kLoginY, east ? "c" : "g");
        const std::vector<std::string> answer = encounters(a, at, 1);
        ASSERT_EQ(answer.size(), 1u) << "step " << i + 1 << " was not answered\n" << e2e::linesFrom(a, from);
        met = started(answer[0]);
    }
    EXPECT_TRUE(met) << "the incense never ran out";
}

class ItemChargesOffListE2E : public ItemChargesE2E {
  protected:
    void rules() override { inst->setKey("dravo.cf", "tohelosmap", "300"); }
};

TEST_F(ItemChargesOffListE2E, IncenseIsRefusedOffTheListedFloors) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWithItems(a, "alice"));
    const int slot = slotOf(a, "驱魔香");
    const size_t from = mark(a);
    use(a, slot);
    EXPECT_TRUE(message(a, from, "在这里不能使用这个物品。"));
    EXPECT_FALSE(message(a, from, "使用了驱魔香！", 300));
    EXPECT_EQ(slotOf(a, "驱魔香"), slot) << "the item is kept";
}

TEST_F(ItemChargesE2E, TheStampMessageSealsAndUnsealsTheSword) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWithItems(a, "alice"));
    const int slot = slotOf(a, "印章木剑");
    ASSERT_GE(slot, 0);
    size_t from = mark(a);
    a.c.sendLine(Line("BG").i(slot).i(0));
    EXPECT_TRUE(message(a, from, "对 印章木剑 刻印了 alice_hero 的印章。"));
    from = mark(a);
    a.c.sendLine(Line("BG").i(slot).i(0));
    EXPECT_TRUE(message(a, from, "刻印过的名字消失了。"));
    // Another item is not sealed by the message.
    from = mark(a);
    a.c.sendLine(Line("BG").i(slotOf(a, "驱魔香")).i(0));
    EXPECT_FALSE(message(a, from, "对 驱魔香 刻印了 alice_hero 的印章。", 500));
}

TEST_F(ItemChargesE2E, AMasterKeyMakesSixteenKeysAndIsRechargedAtLogin) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWithItems(a, "alice"));
    const int master = slotOf(a, "家族万能钥匙");
    ASSERT_GE(master, 0);
    // Four items and sixteen keys fill the twenty places of the bag.
    for (int i = 0; i < 16; ++i) {
        const size_t from = mark(a);
        use(a, master);
        ASSERT_TRUE(message(a, from, "作成了家族的钥匙。")) << "key " << i + 1;
    }
    EXPECT_TRUE(eventually(a, [&] { return countOf(a, "家族钥匙") == 16; }))
        << countOf(a, "家族钥匙") << " keys";
    size_t from = mark(a);
    use(a, master);
    EXPECT_TRUE(message(a, from, "无法再作任何钥匙。"));

    // The next login gives it sixteen charges again; the full bag refuses the key.
    e2e::leave(a.c);
    Player again;
    ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(again, inst->port(), "alice"));
    again.pump(800);
    from = mark(again);
    use(again, master);
    EXPECT_TRUE(message(again, from, "没有空间可放钥匙。"));
    // With a place free the master key makes a key again.
    const int key = slotOf(again, "家族钥匙");
    ASSERT_GE(key, 0);
    again.c.sendLine(Line("QpfE").i(kLoginX).i(kLoginY).i(0).i(key));
    again.pump(500);
    from = mark(again);
    use(again, master);
    EXPECT_TRUE(message(again, from, "作成了家族的钥匙。"));
}

class ItemChargesJackpotE2E : public ItemChargesE2E {
  protected:
    void rules() override { inst->setKey("dravo.cf", "lotterygoldrate", "0,0,0,0,0,100000"); }
};

TEST_F(ItemChargesJackpotE2E, AWinningTicketTurnsIntoItsPrize) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWithItems(a, "alice"));
    const int slot = slotOf(a, "金币彩券");
    ASSERT_GE(slot, 0);
    const size_t from = mark(a);
    use(a, slot);
    const auto zdr = a.findFrom(from, "zdr", [](const std::string& l) {
        const auto f = e2e::fieldsOf(l);
        return f.size() > 2 && f[2] == gbk("P|中大奖罗！第1奖！");
    });
    EXPECT_TRUE(zdr);
    EXPECT_TRUE(eventually(a, [&] { return slotOf(a, "金币彩券第1奖") == slot; }))
        << "the prize takes the ticket's place";
    EXPECT_EQ(slotOf(a, "金币彩券"), -1);
}

class ItemChargesBlankE2E : public ItemChargesE2E {
  protected:
    void rules() override { inst->setKey("dravo.cf", "lotterygoldrate", "0,0,0,0,0,0"); }
};

TEST_F(ItemChargesBlankE2E, ALosingTicketIsThrownAwayByTheNextUse) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWithItems(a, "alice"));
    const int slot = slotOf(a, "金币彩券");
    ASSERT_GE(slot, 0);
    size_t from = mark(a);
    use(a, slot);
    EXPECT_FALSE(a.findFrom(from, "zdr", {}, 500));
    a.pump(300);
    EXPECT_EQ(slotOf(a, "金币彩券"), slot) << "the settled ticket stays until the next use";
    from = mark(a);
    use(a, slot);
    EXPECT_TRUE(eventually(a, [&] { return slotOf(a, "金币彩券") == -1; })) << "the settled ticket is kept";
}

}  // namespace
