// The sample cave against the real server on a copy of the sample installation: the dungeon workers
// build it at start-up, a game master lists it, walks in through the entrance warp, sees its time left,
// lets it expire and is put back at the entrance with the floor files gone, and the refusals of the
// dungeon commands; a second run takes the stairs down and back on a route planned on the map data the
// server sends, sees the cave warn and put its visitors out ten seconds later, a player dropped inside
// come back at the login point, and requested caves built. Without the sample dungeon tables the test
// has nothing to build and is skipped.
#include <cstring>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "core/util.h"
#include "map/map_floor.h"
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
    int map = -1, floor = -1, x = -1, y = -1, seq = -1;
};

constexpr int kMapRequestReach = 22;  // a map request's square around the player: sides up to 45 cells
constexpr int kViewSide = 128;        // larger than any cave floor

// What a player learnt of one floor from the map data (aBS) the server sent, and routes over it.
class FloorView {
  public:
    void take(const std::string& line) {
        const auto f = e2e::fieldsOf(line);
        if (f.size() < 8) return;
        const int x1 = dravo_client::decodeInt(f[3]), y1 = dravo_client::decodeInt(f[4]);
        const int width = dravo_client::decodeInt(f[5]) - x1;
        std::string text = f[7];
        UTIL_unescapeField(text.data());
        text.resize(std::strlen(text.c_str()));
        const auto groups = e2e::split(text, '|');
        if (groups.size() != 3 || width <= 0) return;
        const auto tiles = e2e::split(groups[0], ','), objs = e2e::split(groups[1], ','),
                   events = e2e::split(groups[2], ',');
        if (objs.size() != tiles.size() || events.size() != tiles.size()) return;
        for (size_t i = 0; i < tiles.size(); ++i) {
            const int x = x1 + static_cast<int>(i) % width, y = y1 + static_cast<int>(i) / width;
            if (!on(x, y)) continue;
            Cell& c = cells_[at(x, y)];
            c.known = true;
            c.tile = dravo_client::decodeInt(tiles[i]);
            c.obj = objs[i].empty() ? 0 : dravo_client::decodeInt(objs[i]);
            c.event = events[i].empty() ? 0 : dravo_client::decodeInt(events[i]);
        }
    }
    // The known cells with an event (the warps of a cave floor), other than (x, y).
    std::vector<std::pair<int, int>> eventCells(int x, int y) const {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < kViewSide * kViewSide; ++i)
            if (cells_[i].known && cells_[i].event != 0 && i != at(x, y))
                out.push_back({i % kViewSide, i / kViewSide});
        return out;
    }
    // Straight steps over known walkable cells to (x1, y1), the shortest way; nullopt when there is none.
    // With `frontier` the goal is instead the nearest walkable cell next to an unknown one not yet chosen.
    std::optional<std::string> route(int x0, int y0, int x1, int y1, bool frontier = false) {
        std::vector<int> from(kViewSide * kViewSide, -1);
        std::deque<int> q{at(x0, y0)};
        from[at(x0, y0)] = at(x0, y0);
        const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
        const char letter[4] = {'a', 'c', 'e', 'g'};
        int goal = frontier ? -1 : at(x1, y1);
        while (!q.empty()) {
            const int cell = q.front();
            q.pop_front();
            if (cell == goal) break;
            if (frontier && !chosen_[cell] && nextToUnknown(cell)) {
                goal = cell;
                chosen_[cell] = true;
                break;
            }
            for (int d = 0; d < 4; ++d) {
                const int nx = cell % kViewSide + dx[d], ny = cell / kViewSide + dy[d];
                if (!on(nx, ny) || from[at(nx, ny)] != -1 || !walkable(at(nx, ny))) continue;
                from[at(nx, ny)] = cell;
                q.push_back(at(nx, ny));
            }
        }
        if (goal < 0 || from[goal] == -1) return std::nullopt;
        std::string r;
        for (int cell = goal; cell != at(x0, y0);) {
            const int prev = from[cell];
            for (int d = 0; d < 4; ++d)
                if (prev % kViewSide + dx[d] == cell % kViewSide &&
                    prev / kViewSide + dy[d] == cell / kViewSide)
                    r.insert(r.begin(), letter[d]);
            cell = prev;
        }
        return r;
    }

  private:
    struct Cell {
        bool known = false;
        int tile = 0, obj = 0, event = 0;
    };
    static bool on(int x, int y) { return x >= 0 && y >= 0 && x < kViewSide && y < kViewSide; }
    static int at(int x, int y) { return x + y * kViewSide; }
    // As the server decides a step: the object's walk attribute, and where it leaves it to the tile, the
    // tile's.
    bool walkable(int cell) const {
        const Cell& c = cells_[cell];
        if (!c.known) return false;
        const int objWalk = MAP_getImageInfo(c.obj, IMAGEINFO_WALK);
        if (objWalk != 1) return objWalk == 2;
        return c.tile != 0 && MAP_getImageInfo(c.tile, IMAGEINFO_WALK) == 1;
    }
    bool nextToUnknown(int cell) const {
        const int x = cell % kViewSide, y = cell / kViewSide;
        const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
        for (int d = 0; d < 4; ++d)
            if (on(x + dx[d], y + dy[d]) && !cells_[at(x + dx[d], y + dy[d])].known) return true;
        return false;
    }

    std::vector<Cell> cells_ = std::vector<Cell>(kViewSide * kViewSide);
    std::vector<bool> chosen_ = std::vector<bool>(kViewSide * kViewSide);
};

// A player with where the server last put it, walking below the speed limit.
struct Walker {
    Player* p;
    Place at;
};

class DungeonE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm, "alice"}; }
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
                dravo_client::decodeInt(f[6]), dravo_client::decodeInt(f[12])};
    }
    // Everyone takes the same steps, two to a walk line, below the speed limit.
    static void walk(const std::vector<Walker*>& ws, const std::string& path) {
        for (size_t i = 0; i < path.size(); i += 2) {
            const std::string chunk = path.substr(i, 2);
            for (Walker* w : ws) {
                w->p->c.sendLine(Line("zA").i(w->at.x).i(w->at.y).s(chunk).i(w->at.seq));
                for (char ch : chunk) {
                    w->at.x += ch == 'c' ? 1 : ch == 'g' ? -1 : 0;
                    w->at.y += ch == 'e' ? 1 : ch == 'a' ? -1 : 0;
                }
            }
            for (Walker* w : ws) w->p->pump(600 / static_cast<int>(ws.size()));
        }
    }
    // The warp event of the player's own cell: where it was put, with the floor name it got.
    static Place warp(Walker& w, std::string* floorName = nullptr) {
        const size_t from = w.p->lines.size();
        w.p->c.sendLine(Line("pg").i(kWarpEvent).i(7).i(w.at.x).i(w.at.y).i(kOwnCell));
        const Place to = placeFrom(*w.p, from);
        if (to.map >= 0) w.at = to;
        if (floorName) {
            const auto name = w.p->findFrom(from, "TeD", {}, 2000);
            *floorName = name ? e2e::fieldsOf(*name, e2e::TrailingEmpty::Drop)[1] : "";
        }
        return to;
    }
    // The map data around the player, taken into `view`.
    static bool look(Walker& w, FloorView& view) {
        const size_t from = w.p->lines.size();
        const int r = kMapRequestReach;
        w.p->c.sendLine(
            Line("UUN").i(w.at.map).i(w.at.floor).i(w.at.x - r).i(w.at.y - r).i(w.at.x + r).i(w.at.y + r));
        const auto data = w.p->findFrom(from, "aBS", {}, 3000);
        if (data) view.take(*data);
        return data.has_value();
    }
    // Walks to the nearest warp other than the arrival one, looking around and exploring until one is
    // seen and reachable; false when none was found.
    static bool walkToOtherWarp(Walker& w, FloorView& view) {
        const int arrivalX = w.at.x, arrivalY = w.at.y;
        for (int tries = 0; tries < 12; ++tries) {
            if (!look(w, view)) return false;
            for (const auto& [tx, ty] : view.eventCells(arrivalX, arrivalY)) {
                if (const auto path = view.route(w.at.x, w.at.y, tx, ty)) {
                    walk({&w}, *path);
                    return true;
                }
            }
            const auto onward = view.route(w.at.x, w.at.y, 0, 0, true);
            if (!onward) return false;
            walk({&w}, *onward);
        }
        return false;
    }
    size_t outputCount(const std::string& text) {
        return static_cast<size_t>(testenv::countOf(server->output(), text));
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
    // The cave as the dungeon list at the login point names it: the list's two lines, the entrance and
    // the slot of its first floor.
    struct Cave {
        std::vector<std::string> list;
        Place entrance;
        int slot = -1;
    };
    // Turns the GM's debug mode on and reads the cave from the list.
    void listCave(Player& gm, Cave& cave) {
        size_t from = gm.lines.size();
        say(gm, kX, kY, std::string("[") + kPassword + " debug on]");
        ASSERT_TRUE(gm.findFrom(from, "zdr"));
        from = gm.lines.size();
        say(gm, kX, kY, "[dungeonlist]");
        cave.list = talkFrom(gm, from, 2);
        ASSERT_EQ(cave.list.size(), 2u);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            cave.list[0], m, std::regex(R"(\(cave\) :Entrance \(0:1000:(\d+):(\d+)\), Floor \((\d+)\)\t)")))
            << cave.list[0];
        cave.entrance = Place{0, 1000, std::stoi(m[1]), std::stoi(m[2])};
        cave.slot = std::stoi(m[3]);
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
    // The list names the entrance near the login point and the first floor.
    Cave cave;
    ASSERT_NO_FATAL_FAILURE(listCave(gm, cave));
    EXPECT_EQ(cave.list[1], "dungeonlist OK");
    const Place entrance = cave.entrance;
    const int slot = cave.slot;
    EXPECT_TRUE(std::filesystem::exists(floorFile(slot)));

    // Outside: no dungeon to limit or expire.
    size_t from = gm.lines.size();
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

TEST_F(DungeonE2E, StairsLeadDownAndBackAndTheCaveWarnsPutsOutAndIsBuiltOnRequest) {
    if (!hasCave) GTEST_SKIP() << "no sample dungeon tables";
    testenv::writeFile(inst->file("lua/expire_soon.lua"),
                       "Map.SetDungeonExpireAtByDungeonId(1, os.time() + 10)\n");
    Player gm, alice;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm));
    ASSERT_NO_FATAL_FAILURE(enter(alice, "alice"));
    ASSERT_TRUE(waitOutput(gm, "[MAP] Make maze map 0 done. [", 1, 30)) << server->output();
    Cave cave;
    ASSERT_NO_FATAL_FAILURE(listCave(gm, cave));
    const Place entrance = cave.entrance;
    const int slot = cave.slot;

    // Both walk onto the entrance together and go in.
    const e2e::SampleFloors floors(inst->dir(), 64);
    ASSERT_TRUE(floors.ok());
    Walker g{&gm, placeFrom(gm, 0, 1000)}, a{&alice, placeFrom(alice, 0, 1000)};
    ASSERT_EQ(g.at.x * 1000 + g.at.y, a.at.x * 1000 + a.at.y);
    walk({&g, &a}, floors.route(entrance.floor, g.at.x, g.at.y, entrance.x, entrance.y));
    std::string name;
    ASSERT_EQ(warp(a).floor, slot);
    const size_t walkedFrom = gm.lines.size();
    ASSERT_EQ(warp(g, &name).floor, slot);
    EXPECT_EQ(name, gbk("cave B1F|0"));

    // Alice's connection drops inside the cave.
    alice.c.close();

    // From the arrival stairs to the stairs down on what the map data shows, without a step refused.
    FloorView b1;
    ASSERT_TRUE(walkToOtherWarp(g, b1)) << "no way to the stairs down";
    EXPECT_FALSE(gm.findFrom(walkedFrom, "QBt", {}, 0));
    const Place down = warp(g, &name);
    EXPECT_EQ(down.map, 1);
    EXPECT_NE(down.floor, slot);
    EXPECT_EQ(name, gbk("cave B2F|0"));
    EXPECT_TRUE(std::filesystem::exists(floorFile(down.floor)));
    // The arrival warp of the second floor leads back up.
    const Place up = warp(g, &name);
    EXPECT_EQ(up.map, 1);
    EXPECT_EQ(up.floor, slot);
    EXPECT_EQ(name, gbk("cave B1F|0"));

    // Ten seconds before its end the cave warns at once, and puts its visitors out when the time is up.
    size_t from = gm.lines.size();
    say(gm, g.at.x, g.at.y, "[doluafile lua/expire_soon.lua]");
    const auto warned = gm.findFrom(
        from, "Zd",
        [](const std::string& l) {
            return l.find(gbk("你感觉到一股不可思议的力量，而『cave』好像快消失了。")) != std::string::npos;
        },
        3000);
    ASSERT_TRUE(warned);
    const auto warnedAt = e2e::Clock::now();
    const Place out = placeFrom(gm, from, 16000);
    const auto outAfter = e2e::Clock::now() - warnedAt;
    EXPECT_GE(outAfter, std::chrono::seconds(7));
    EXPECT_LE(outAfter, std::chrono::seconds(14));
    EXPECT_EQ(out.map, entrance.map);
    EXPECT_EQ(out.floor, entrance.floor);
    EXPECT_EQ(out.x * 1000 + out.y, entrance.x * 1000 + entrance.y);
    EXPECT_TRUE(gm.sawLine(from, "wiB 1 \n", 1000));
    EXPECT_TRUE(gm.findFrom(
        from, "Zd",
        [](const std::string& l) { return l.find(gbk("被不可思议的力量送出了cave。")) != std::string::npos; },
        1000));
    EXPECT_FALSE(std::filesystem::exists(floorFile(slot)));
    EXPECT_FALSE(std::filesystem::exists(floorFile(down.floor)));

    // Alice, back after her cave is gone, starts at the login point.
    Player back;
    back.c = e2e::loggedIn(inst->port(), "alice");
    back.c.sendLine(e2e::enterLine(
        static_cast<int>(e2e::value("SELECT RegistNumber FROM tbl_character WHERE CdKey='alice'"))));
    ASSERT_EQ(back.next("hPUd").value_or(""), "hPUd successful  \n");
    const Place home = placeFrom(back, 0);
    EXPECT_EQ(home.map, 0);
    EXPECT_EQ(home.floor, 1000);
    EXPECT_EQ(home.x * 1000 + home.y, kX * 1000 + kY);
    // The reason comes to her as a system message.
    EXPECT_TRUE(back.findFrom(
        0, "Zd",
        [](const std::string& l) {
            return l.find(gbk("因为原来的迷宫已消失，所以回复连线失败。")) != std::string::npos;
        },
        3000));

    // The schedule builds the next cave; two requests build two more, and the list shows all three.
    ASSERT_TRUE(waitOutput(gm, "[MAP] Make maze map 0 done. [", 2, 30));
    say(gm, out.x, out.y, "[makedungeon 1]");
    say(gm, out.x, out.y, "[makedungeon 1]");
    EXPECT_TRUE(waitOutput(gm, "[MAP] Make maze map 0 done. [", 4, 60)) << server->output();
    from = gm.lines.size();
    say(gm, out.x, out.y, "[dungeonlist]");
    const auto all = talkFrom(gm, from, 4);
    ASSERT_EQ(all.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(
            std::regex_match(all[i], std::regex(R"(\(cave\) :Entrance \(0:1000:\d+:\d+\), Floor \(\d+\)\t)")))
            << all[i];
    EXPECT_EQ(all[3], "dungeonlist OK");
}

}  // namespace
