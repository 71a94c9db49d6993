// Watching battles against the real server on a copy of the sample installation: a player beside a
// fighting player faces it and watches its battle turn by turn; an empty cell, a fighter asking to
// watch, an answer to a watch window that was never offered and the choice between two fighters on
// one cell are answered as the client expects.
//
// Fighters meet the training stump west of the login point; the scripts pin every roll as the battle
// road test does.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::battleText;
using e2e::kLoginX;
using e2e::kLoginY;
using e2e::Player;
using e2e::startsWith;
using e2e::walk;
using testenv::gbk;

constexpr int kWatchWindow = 5;
constexpr int kButtonOk = 1;

const std::string kPinnedRolls = std::string("\n") + e2e::kNoDodge + e2e::kNoCritical + e2e::kNoSurprise +
                                 "function PinDamage(...) return 35 end\n"
                                 "NL.RegCallback('DamageCalculateEvent', 'PinDamage')\n";

class BattleWatchTest : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob", "carol", "dave"}; }
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kPinnedRolls);
    }

    // A fight with the stump at (134, 147): north-west, then west into the stump's area.
    static void fightAt134x147(Player& p) {
        walk(p, kLoginX, kLoginY, "hgggggg");
        ASSERT_TRUE(p.next("dAgg")) << "no battle started";
    }
    // The watch window's text as the client shows it.
    static std::string windowText(const std::string& bz) {
        const auto w = e2e::fieldsOf(bz);
        return w.size() > 5 ? w[5] : "";
    }
    static std::string escaped(const std::string& gbkText) {
        std::string out;
        for (char ch : gbkText) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        return out;
    }
};

TEST_F(BattleWatchTest, AViewerSeesTheBattleInFrontTurnByTurn) {
    Player a, b;
    enter(a, "alice");
    enter(b, "bob");
    // Facing north from the login point: an empty cell.
    b.c.sendLine(Line("fIM").i(kLoginX).i(kLoginY).i(0));
    b.pump(400);
    size_t from = b.mark();
    b.c.sendLine(Line("IMv").i(kLoginX).i(kLoginY));
    EXPECT_TRUE(b.toldFrom(from, gbk("那里没有任何人")));
    EXPECT_TRUE(b.sawLine(from, "dAgg 0 0 \n"));

    fightAt134x147(a);
    // Bob stops east of alice, facing west at her.
    walk(b, kLoginX, kLoginY, "hggggg");
    b.pump(3000);
    from = b.mark();
    b.c.sendLine(Line("IMv").i(135).i(147));
    const auto start = b.findFrom(from, "dAgg");
    ASSERT_TRUE(start) << "no watch started";
    EXPECT_TRUE(startsWith(*start, "dAgg 3 ")) << *start;
    EXPECT_TRUE(b.sawLine(from, "LYIm P|14|40|0|0 \n"));
    EXPECT_TRUE(battleText(b, from, "C|")) << "the viewer gets the character list";

    // Bob stops watching and is back on the map. His watch offered no window, so an answer to
    // window 5 naming alice, who still fights beside him, watches nothing.
    b.c.sendLine(Line("NgMy").i(0));
    b.c.sendLine(Line("eL").i(0));
    b.pump(500);
    from = b.mark();
    b.c.sendLine(Line("xD").i(135).i(147).i(kWatchWindow).i(-1).i(kButtonOk).s("1"));
    EXPECT_TRUE(b.sawLine(from, "dAgg 0 0 \n"));
    EXPECT_FALSE(b.findFrom(
        from, "dAgg", [](const std::string& l) { return startsWith(l, "dAgg 3 "); }, 300))
        << "an unoffered answer started a watch";
    // He asks again and watches her turn.
    from = b.mark();
    b.c.sendLine(Line("IMv").i(135).i(147));
    ASSERT_TRUE(b.sawLine(from, "LYIm P|14|40|0|0 \n")) << "no second watch";
    b.pump(500);

    const size_t turnA = a.mark(), turnB = b.mark();
    a.c.sendLine(Line("Rg").s("H|A"));
    a.c.sendLine(Line("Rg").s("H|A"));
    const auto movieA = battleText(a, turnA, "M|");
    ASSERT_TRUE(movieA) << "the turn ran";
    const auto movieB = battleText(b, turnB, "M|");
    ASSERT_TRUE(movieB) << "the viewer saw no turn";
    EXPECT_EQ(*movieB, *movieA);
}

TEST_F(BattleWatchTest, AFighterCannotWatchAndTwoFightersOnOneCellAreOffered) {
    Player a, b, c, d;
    enter(a, "alice");
    enter(b, "bob");
    enter(c, "carol");
    enter(d, "dave");
    fightAt134x147(a);
    // Carol fights at (134, 146), entering the area southwards: she faces alice's cell.
    walk(c, kLoginX, kLoginY, "hhhgggge");
    ASSERT_TRUE(c.next("dAgg")) << "carol met no stump";
    c.pump(500);
    size_t from = c.mark();
    c.c.sendLine(Line("IMv").i(134).i(146));
    EXPECT_TRUE(c.toldFrom(from, gbk("双重突发型战斗error")));
    EXPECT_TRUE(c.toldFrom(from, gbk("无法观战")));
    EXPECT_TRUE(c.sawLine(from, "dAgg 0 0 \n"));
    EXPECT_FALSE(c.findFrom(from, "BZ", {}, 300)) << "one fighter in front: no choice";

    fightAt134x147(d);
    walk(b, kLoginX, kLoginY, "hggggg");
    b.pump(3000);
    from = b.mark();
    b.c.sendLine(Line("IMv").i(135).i(147));
    auto bz = b.findFrom(from, "BZ");
    ASSERT_TRUE(bz) << "no choice window";
    const auto w = e2e::fieldsOf(*bz);
    ASSERT_GE(w.size(), 6u);
    EXPECT_EQ(dravo_client::decodeInt(w[1]), 2);
    EXPECT_EQ(dravo_client::decodeInt(w[3]), kWatchWindow);
    EXPECT_EQ(windowText(*bz), escaped(gbk("1\n要选择看谁的战斗？\n") + "alice_hero\ndave_hero\n"));

    // A number the window did not offer.
    from = b.mark();
    b.c.sendLine(Line("xD").i(135).i(147).i(kWatchWindow).i(-1).i(kButtonOk).s("9"));
    EXPECT_TRUE(b.sawLine(from, "dAgg 0 0 \n"));

    from = b.mark();
    b.c.sendLine(Line("IMv").i(135).i(147));
    ASSERT_TRUE(b.findFrom(from, "BZ"));
    from = b.mark();
    b.c.sendLine(Line("xD").i(135).i(147).i(kWatchWindow).i(-1).i(kButtonOk).s("2"));
    const auto start = b.findFrom(from, "dAgg");
    ASSERT_TRUE(start);
    EXPECT_TRUE(startsWith(*start, "dAgg 3 ")) << *start;
    EXPECT_TRUE(b.sawLine(from, "LYIm P|14|40|0|0 \n"));
    // Dave's turn reaches bob; alice has not chosen, so hers never ran.
    const size_t turnB = b.mark();
    d.c.sendLine(Line("Rg").s("H|A"));
    d.c.sendLine(Line("Rg").s("H|A"));
    const auto movieD = battleText(d, d.seen, "M|");
    ASSERT_TRUE(movieD);
    const auto movieB = battleText(b, turnB, "M|");
    ASSERT_TRUE(movieB) << "bob watches dave's battle";
    EXPECT_EQ(*movieB, *movieD);
}

}  // namespace
