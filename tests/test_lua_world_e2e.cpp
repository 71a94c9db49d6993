// Script changes of the world against the real server, through the sample's probe script (see
// support/e2e_probe.h for how the probe is reached): palette and cell object changes and a script
// step that the other player sees, a Lua NPC made beside the player and removed again, an argument
// NPC of the town people's type that talks as theirs, and item and pet gifts with their notices.
// One server run for all of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/e2e_probe.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::Probed;
using testenv::gbk;

constexpr int kTown = 1000;
constexpr int kX = e2e::kProbeLoginX, kY = e2e::kProbeLoginY;
constexpr int kWest = 6, kSouthWest = 5;

class LuaWorldE2E : public e2e::ProbeTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    // The "zdr" lines from `from` on: speaker object, text, colour.
    struct Chat {
        int obj;
        std::string text;
        int color;
    };
    static std::vector<Chat> chat(const Player& p, size_t from) {
        std::vector<Chat> out;
        for (size_t i = from; i < p.lines.size(); ++i) {
            if (e2e::nameOf(p.lines[i]) != "zdr") continue;
            const auto f = e2e::fieldsOf(p.lines[i], e2e::TrailingEmpty::Drop);
            if (f.size() >= 4) out.push_back({num(f[1]), f[2], num(f[3])});
        }
        return out;
    }
    bool printed(const std::string& utf8) {
        const std::string out = server->output();
        return out.find(utf8) != std::string::npos || out.find(gbk(utf8)) != std::string::npos;
    }
    // Waits until the server printed the text (console lines may trail the client's answer).
    bool waitPrinted(Probed& a, const std::string& utf8) {
        for (int i = 0; i < 30 && !printed(utf8); ++i) a.p.pump(100);
        return printed(utf8);
    }
};

TEST_F(LuaWorldE2E, ScriptsChangeTheMapMakeNpcsAndGiveItemsAndPets) {
    Probed a, b;
    ASSERT_NO_FATAL_FAILURE(enter(b.p, "bob"));
    ASSERT_NO_FATAL_FAILURE(enter(a.p, "alice"));
    ASSERT_NO_FATAL_FAILURE(open(a));
    const auto seenByB =
        b.p.find("nsY", [](const std::string& l) { return !e2e::describedIn(l, "alice_hero").empty(); });
    ASSERT_TRUE(seenByB);
    const std::string aObj = e2e::describedIn(*seenByB, "alice_hero")[1];

    // The palette line in base 62: 320 is "5a".
    size_t from = a.p.lines.size();
    EXPECT_EQ(ask(a, "setpal"), "1");
    EXPECT_TRUE(a.p.sawLine(from, "bJg 5 5a \n"));

    // A cell object: 200,123 is written as 123 and sent to the players around.
    from = b.p.lines.size();
    EXPECT_EQ(ask(a, "setobj"), "1");
    const auto cellLine = b.p.findFrom(from, "aBS", [](const std::string& l) {
        const auto f = fields(l);
        return f.size() > 7 && num(f[3]) == 143 && num(f[4]) == 150;
    });
    ASSERT_TRUE(cellLine) << "bob got no map data of the cell";
    const auto groups = e2e::split(fields(*cellLine)[7], '|');
    ASSERT_GE(groups.size(), 2u) << *cellLine;
    EXPECT_EQ(num(e2e::split(groups[1], ',')[0]), 123) << *cellLine;

    // A script step south and back: bob sees alice's object walk.
    from = b.p.lines.size();
    EXPECT_EQ(ask(a, "walksouth"), "0");
    const std::string step = aObj + "|" + std::to_string(kX) + "|" + std::to_string(kY + 1) + "|1|4|";
    EXPECT_TRUE(b.p.findFrom(from, "NI", [&](const std::string& l) {
        return fields(l).size() > 1 && fields(l)[1].find(step) != std::string::npos;
    })) << step;
    a.y = kY + 1;
    EXPECT_EQ(ask(a, "walknorth"), "0");
    a.y = kY;

    // A Lua NPC beside alice: made, seen, deleted once.
    from = a.p.lines.size();
    const std::string made = ask(a, "mknpc");
    ASSERT_FALSE(made.empty());
    ASSERT_NE(made[0], '-') << made;
    EXPECT_TRUE(waitPrinted(a, "[LUA]成功创建NPC index = " + made)) << server->output();
    EXPECT_TRUE(a.p.findFrom(from, "nsY", [](const std::string& l) {
        return !e2e::describedIn(l, "NPC").empty();
    })) << "alice does not see the new NPC";
    EXPECT_EQ(ask(a, "delnpc " + made), "1");
    EXPECT_TRUE(waitPrinted(a, "[LUA]删除NPC成功,index = " + made));
    EXPECT_EQ(ask(a, "delnpc " + made), "0");

    // An argument NPC of the town people's type talks as the town people do when alice turns to it.
    const std::string elder = ask(a, "argnpc");
    ASSERT_NE(elder.substr(0, 1), "-") << elder;
    EXPECT_EQ(ask(a, "getargnpc " + elder), "20");
    const std::string bad = ask(a, "argnpc_bad");
    EXPECT_EQ(bad.substr(0, 3), "-2 ") << bad;
    EXPECT_NE(bad.find(gbk("无效的CharIndex")), std::string::npos)
        << "a player has no spawn argument: " << bad;
    a.p.pump(300);
    from = a.p.lines.size();
    turn(a, kSouthWest);
    EXPECT_TRUE(a.p.findFrom(from, "zdr", [](const std::string& l) {
        return l.find(gbk("今天天气真好，适合出门冒险。")) != std::string::npos;
    })) << "the new town person said nothing";
    turn(a, kWest);

    // Item gifts: 45 potions in stacks 20, 20, 5 with the notice in colour 4; three of ten taken.
    from = a.p.lines.size();
    EXPECT_EQ(ask(a, "give45"), "true 45 3");
    const auto given = chat(a.p, from);
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(given.back().obj, -1);
    EXPECT_EQ(given.back().text.rfind(gbk("P|获得 45 个 "), 0), 0u) << given.back().text;
    EXPECT_EQ(given.back().color, 4);
    from = a.p.lines.size();
    EXPECT_EQ(ask(a, "del3of10"), "3 7");
    const auto taken = chat(a.p, from);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back().text.rfind(gbk("P|交出 3 个 "), 0), 0u) << taken.back().text;
    EXPECT_EQ(taken.back().color, 4);

    // Pets: the five slots fill, the sixth is refused with the notice.
    from = a.p.lines.size();
    const std::string pets = ask(a, "givepet6");
    EXPECT_EQ(pets.substr(pets.find(' ')), " -1") << pets;
    const auto notices = chat(a.p, from);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().text, gbk("P|宠物栏已满。"));
    EXPECT_EQ(notices.back().color, 0);
}

}  // namespace
