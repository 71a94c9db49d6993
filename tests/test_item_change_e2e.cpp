// Items that change their user, against the real server on a copy of the sample installation with a
// second player watching: stat changes refused and made, the stat reset, fame, the time card, the
// stat pill and the metamorphosis that the watcher sees.
#include <gtest/gtest.h>

#include <chrono>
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
using testenv::gbk;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kFrogImage = 100010;

// The items alice is given at her login, in bag order from slot 8.
const int kGiven[] = {20102, 20103, 20114, 20101, 20105, 20106, 20107, 20107, 20104};
enum Slot : int {
    kTooStrong = 8,  // 30,0,0,0,0: one stat above half the total
    kNegative,       // 0,0,0,0,-1: magic below 0
    kVitalUp,        // 1,0,0,0,0
    kReset,          // the stat reset
    kFame,           // 10 to 20 fame
    kTimecard,       // durability 2
    kPill,           // two stat pills
    kSecondPill,
    kFrog,  // 100010:青蛙
};

std::string giveAtLogin() {
    std::string lua =
        "\nlocal changeItemsGiven = false\n"
        "function OnChangeItemsLogin(charIndex)\n"
        "  if changeItemsGiven then return 0 end\n"
        "  changeItemsGiven = true\n";
    for (const int id : kGiven) lua += "  Char.GiveItem(charIndex, " + std::to_string(id) + ", 1)\n";
    lua +=
        "  return 0\n"
        "end\n"
        "NL.RegLoginEvent(nil, 'OnChangeItemsLogin')\n";
    return lua;
}

class ItemChangeE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override { addToScript(giveAtLogin()); }

    static size_t mark(Player& p) {
        p.pump(300);
        return p.lines.size();
    }
    // A line carrying the text (UTF-8 here, GBK on the wire) in one of its fields: a system line
    // or a talk line without speaker.
    static bool said(Player& p, size_t from, const std::string& utf8) {
        const std::string want = gbk(utf8);
        const auto end = e2e::Clock::now() + std::chrono::milliseconds(e2e::kWaitMs);
        for (;;) {
            for (; from < p.lines.size(); ++from)
                for (const std::string& f : e2e::fieldsOf(p.lines[from]))
                    if (f.find(want) != std::string::npos) return true;
            if (e2e::Clock::now() >= end) return false;
            p.pump(50);
        }
    }
    static void use(Player& p, int slot) { p.c.sendLine(Line("Ak").i(kX).i(kY).i(slot).i(0)); }
    // The slot came empty (true) or still holding an item (false) in an rU after `from`.
    static std::optional<bool> slotEmptied(Player& p, size_t from, int slot) {
        p.pump(300);
        std::optional<bool> out;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "rU") continue;
            const auto e = slotEntries(p.lines[k]);
            if (e.count(slot)) out = e.at(slot).size() < 2 || e.at(slot)[1].empty();
        }
        return out;
    }
    static bool anyLineNamed(Player& p, size_t from, const std::string& name) {
        return p.findFrom(from, name, {}, 2000).has_value();
    }
};

TEST_F(ItemChangeE2E, StatsResetFameTimecardPillAndMetamorphosis) {
    Player a, b;
    // alice logs in first: the login script gives the items to the first player only.
    ASSERT_NO_FATAL_FAILURE(enter(
        a, "alice",
        "Vital=1000, Str=1000, Tough=1000, Quick=1000, Magic=0, LevelUpPoint=0, Fame=0, FeverHaveTime=3600"));
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
    a.pump(800);
    b.pump(500);
    ASSERT_TRUE(a.find("rU", [](const std::string& l) { return slotEntries(l).count(kFrog) > 0; }))
        << "alice was not given the items";

    // One stat above half the new total, then one below zero: refused, the item kept.
    size_t from = mark(a);
    use(a, kTooStrong);
    EXPECT_TRUE(said(a, from, "因为数值超过最大上限，所以无法使用。"));
    from = mark(a);
    use(a, kNegative);
    EXPECT_TRUE(said(a, from, "因为数值变成负的，所以无法使用。"));
    EXPECT_FALSE(slotEmptied(a, from, kNegative).value_or(false));

    // A change that fits: the stat line, the item gone.
    from = mark(a);
    use(a, kVitalUp);
    EXPECT_TRUE(said(a, from, "VTL 增加了 1 。"));
    EXPECT_TRUE(slotEmptied(a, from, kVitalUp).value_or(false));

    // The reset: the free points and the notice, one unit used up.
    from = mark(a);
    use(a, kReset);
    EXPECT_TRUE(said(a, from, "您的能力点数已归零，请重新分配。"));
    EXPECT_TRUE(anyLineNamed(a, from, "kg"));
    EXPECT_TRUE(slotEmptied(a, from, kReset).value_or(false));

    // Fame between 10 and 20.
    from = mark(a);
    use(a, kFame);
    bool fameSaid = false;
    for (int n = 10; n <= 20 && !fameSaid; ++n)
        fameSaid = a.findFrom(
                        from, "Zd",
                        [&](const std::string& l) {
                            const auto f = e2e::fieldsOf(l);
                            return f.size() > 1 && f[1] == gbk("增加声望" + std::to_string(n) + "点。");
                        },
                        n == 10 ? e2e::kWaitMs : 50)
                       .has_value();
    EXPECT_TRUE(fameSaid);

    // The time card starts the working time, and stops it when used again.
    from = mark(a);
    use(a, kTimecard);
    EXPECT_TRUE(said(a, from, "开始打卡工作了，请加油。"));
    from = mark(a);
    use(a, kTimecard);
    EXPECT_TRUE(said(a, from, "停止工作，辛苦了。"));

    // The pill works once; a second one while it runs is refused and stays.
    from = mark(a);
    use(a, kPill);
    EXPECT_TRUE(said(a, from, "身体似乎起了什么变化!"));
    from = mark(a);
    use(a, kSecondPill);
    EXPECT_TRUE(said(a, from, "请勿过度服用药物!"));

    // The metamorphosis: the new look told to alice and shown to bob.
    from = mark(a);
    const size_t fromB = mark(b);
    use(a, kFrog);
    EXPECT_TRUE(said(a, from, "您已变身成为青蛙。"));
    EXPECT_TRUE(slotEmptied(a, from, kFrog).value_or(false));
    EXPECT_TRUE(b.findFrom(fromB, "nsY", [](const std::string& l) {
        const auto d = e2e::describedIn(l, "alice_hero");
        return d.size() > 5 && d[5] == std::to_string(kFrogImage);
    }));
}

}  // namespace
