// The sample cave against the real server on a copy of the sample installation: the dungeon workers
// build it at start-up, a game master lists it, walks in through the entrance warp, sees its time left,
// lets it expire and is put back at the entrance with the floor files gone, and the refusals of the
// dungeon commands. Without the sample dungeon tables the test has nothing to build and is skipped.
#include <cstring>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "core/util.h"
#include "support/e2e_login.h"
#include "support/sample_floors.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using testenv::gbk;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kOwnCell = 8;        // a pg direction outside 0..7 names the player's own cell
constexpr int kWarpEvent = 3;
constexpr const char* kGm = "gmacct";
constexpr const char* kPassword = "s3cretWord";

struct Place {
    int map = -1, floor = -1, x = -1, y = -1;
};

class DungeonE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm}; }
    void configure() override {
        hasCave = std::filesystem::exists(inst->file("data/dungeonconf.txt"));
        std::ofstream(inst->file("data/debugger.txt"), std::ios::binary) << kGm << "\n";
        inst->setKey("setup.cf", "chatmagicpasswd", kPassword);
        inst->setKey("setup.cf", "debuglevel", "4");
        inst->setKey("setup.cf", "dungeonseed", "25");
    }

    static void say(Player& p, int x, int y, const std::string& text) {
        p.c.sendLine(Line("uSr").i(x).i(y).s("P|" + text).i(0).i(1).i(0));
    }
    static std::vector<std::string> talkFrom(Player& p, size_t from, size_t count) {
        std::vector<std::string> out;
        p.findFrom(
            from, "zdr",
            [&](const std::string&) {
                out.clear();
                for (size_t i = from; i < p.lines.size(); ++i) {
                    if (e2e::nameOf(p.lines[i]) != "zdr") continue;
                    const auto f = e2e::fieldsOf(p.lines[i], e2e::TrailingEmpty::Drop);
                    if (f.size() < 3) continue;
                    std::string text = f[2];  // a talk line's text keeps its field escapes
                    UTIL_unescapeField(text.data());
                    text.resize(std::strlen(text.c_str()));
                    out.push_back(text.rfind("P|", 0) == 0 ? text.substr(2) : text);
                }
                return out.size() >= count;
            },
            5000);
        return out;
    }
    static Place placeFrom(Player& p, size_t from, int ms = 5000) {
        const auto l = p.findFrom(from, "GmNM", {}, ms);
        if (!l) return {};
        const auto f = e2e::fieldsOf(*l);
        return {dravo_client::decodeInt(f[1]), dravo_client::decodeInt(f[2]), dravo_client::decodeInt(f[5]),
                dravo_client::decodeInt(f[6])};
    }
    // Waits while the player's connection is kept busy until the server printed `text` `times` times.
    bool waitOutput(Player& p, const std::string& text, size_t times, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            const std::string out = server->output();
            size_t n = 0;
            for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
            if (n >= times) return true;
            p.pump(100);
        }
        return false;
    }
    std::string floorFile(int slot) const { return inst->file("data/autodungeon/1_" + std::to_string(slot)); }

    bool hasCave = false;
};

TEST_F(DungeonE2E, TheCaveIsBuiltEnteredListedAndExpiresWithItsVisitorsPutOut) {
    if (!hasCave) GTEST_SKIP() << "no sample dungeon tables";
    Player gm;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm));
    ASSERT_TRUE(waitOutput(gm, "[MAP] Make maze map 0 done. [", 1, 30)) << server->output();
    EXPECT_TRUE(std::regex_search(server->output(), std::regex(R"(\[MAP\] Make maze map 0 thread: [01]\.)")));
    size_t from = gm.lines.size();
    say(gm, kX, kY, std::string("[") + kPassword + " debug on]");
    ASSERT_TRUE(gm.findFrom(from, "zdr"));

    // The list names the entrance near the login point and the first floor.
    from = gm.lines.size();
    say(gm, kX, kY, "[dungeonlist]");
    const auto list = talkFrom(gm, from, 2);
    ASSERT_EQ(list.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        list[0], m, std::regex(R"(\(cave\) :Entrance \(0:1000:(\d+):(\d+)\), Floor \((\d+)\)\t)")))
        << list[0];
    EXPECT_EQ(list[1], "dungeonlist OK");
    const Place entrance{0, 1000, std::stoi(m[1]), std::stoi(m[2])};
    const int slot = std::stoi(m[3]);
    EXPECT_TRUE(std::filesystem::exists(floorFile(slot)));

    // Outside: no dungeon to limit or expire.
    from = gm.lines.size();
    say(gm, kX, kY, "[deldungeon2]");
    EXPECT_EQ(talkFrom(gm, from, 1), std::vector<std::string>{gbk("这里不是自动迷宫。")});

    // In through the entrance warp: walked onto below the speed limit, then the own cell's warp event.
    const auto login = gm.findFrom(0, "GmNM", {}, 1000);
    ASSERT_TRUE(login);
    const auto info = e2e::fieldsOf(*login);
    int x = dravo_client::decodeInt(info[5]), y = dravo_client::decodeInt(info[6]);
    const int seq = dravo_client::decodeInt(info[12]);
    {
        const e2e::SampleFloors floors(inst->dir(), 64);
        ASSERT_TRUE(floors.ok());
        const std::string path = floors.route(entrance.floor, x, y, entrance.x, entrance.y);
        ASSERT_FALSE(path.empty() && (x != entrance.x || y != entrance.y));
        for (size_t i = 0; i < path.size(); i += 2) {
            const std::string chunk = path.substr(i, 2);
            gm.c.sendLine(Line("zA").i(x).i(y).s(chunk).i(seq));
            for (char ch : chunk) {
                x += ch == 'c' ? 1 : ch == 'g' ? -1 : 0;
                y += ch == 'e' ? 1 : ch == 'a' ? -1 : 0;
            }
            gm.pump(600);
        }
    }
    from = gm.lines.size();
    gm.c.sendLine(Line("pg").i(kWarpEvent).i(7).i(x).i(y).i(kOwnCell));
    const Place inside = placeFrom(gm, from);
    EXPECT_EQ(inside.map, 1);
    EXPECT_EQ(inside.floor, slot);
    const auto name = gm.findFrom(from, "TeD", {}, 5000);
    ASSERT_TRUE(name);
    EXPECT_EQ(e2e::fieldsOf(*name, e2e::TrailingEmpty::Drop)[1], gbk("cave B1F|0"));

    from = gm.lines.size();
    say(gm, inside.x, inside.y, "[dungeonlimit]");
    const auto limit = talkFrom(gm, from, 1);
    ASSERT_EQ(limit.size(), 1u);
    EXPECT_EQ(limit[0].rfind("This Dungeon will be deleted after ", 0), 0u) << limit[0];

    // Expired at once: the notice number, the message, back at the entrance, the files gone.
    from = gm.lines.size();
    say(gm, inside.x, inside.y, "[deldungeon2]");
    EXPECT_EQ(talkFrom(gm, from, 1), std::vector<std::string>{gbk("所在的自动迷宫即将消失。")});
    const Place out = placeFrom(gm, from, 3000);
    EXPECT_EQ(out.map, entrance.map);
    EXPECT_EQ(out.floor, entrance.floor);
    EXPECT_EQ(out.x * 1000 + out.y, entrance.x * 1000 + entrance.y);
    EXPECT_TRUE(gm.sawLine(from, "wiB 1 \n", 1000));
    // A dungeon expired at once is warned about and deleted in the same second: the warning, then the notice.
    const auto warned = gm.findFrom(
        from, "Zd",
        [](const std::string& l) {
            return l.find(gbk("你感觉到一股不可思议的力量，而『cave』好像快消失了。")) != std::string::npos;
        },
        1000);
    ASSERT_TRUE(warned);
    const auto zd = gm.findFrom(
        from, "Zd",
        [](const std::string& l) { return l.find(gbk("被不可思议的力量送出了cave。")) != std::string::npos; },
        1000);
    ASSERT_TRUE(zd);
    EXPECT_FALSE(std::filesystem::exists(floorFile(slot)));

    // The schedule builds a new cave; requests for an unknown configuration are refused.
    EXPECT_TRUE(waitOutput(gm, "[MAP] Make maze map 0 done. [", 2, 30));
    say(gm, out.x, out.y, "[makedungeon 99]");
    EXPECT_TRUE(waitOutput(gm, "error: not found dungeonconfig id [99]", 1, 10));
    from = gm.lines.size();
    say(gm, out.x, out.y, "[stopdungeon]");
    EXPECT_EQ(talkFrom(gm, from, 1), std::vector<std::string>{"dungeon rutin stopped."});
}

}  // namespace
