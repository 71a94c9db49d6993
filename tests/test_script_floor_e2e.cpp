// Floors made by scripts on the real server, through the sample's probe script (sample/lua/probe.lua,
// loaded by the test copy with an Event NPC "probe" west of the login point): a copy of the market is
// made twice, A walks onto the first copy over a warp a script put down, the copy's cells change under
// A (image, walkability), the copy is deleted with A on it, and a gathering area is listed by its
// cells. B stands by the probe and asks the cases about A once A has left it.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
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

constexpr int kX = e2e::kProbeLoginX, kY = e2e::kProbeLoginY;  // the login point of the town
constexpr int kWest = 6;
constexpr int kEventWarpObject = 10, kOwnCell = 8;  // the client's cell event of a warp object
constexpr int kNameOffset = 8, kNameBytes = 32;     // the name in a floor file's header

class ScriptFloorE2E : public e2e::ProbeTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    // The walk sequence of the newest map line from `from` on.
    static void takeSequence(Probed& a, size_t from) {
        for (size_t i = a.p.lines.size(); i > from; --i)
            if (e2e::nameOf(a.p.lines[i - 1]) == "GmNM") {
                a.seq = num(fields(a.p.lines[i - 1])[12]);
                return;
            }
    }
    void enterAndOpen(Probed& a, const std::string& account) {
        ASSERT_NO_FATAL_FAILURE(enter(a.p, account));
        ASSERT_TRUE(a.p.find("GmNM", [](const std::string&) { return true; })) << "no walk sequence";
        takeSequence(a, 0);
        a.p.pump(300);
        const size_t from = a.p.lines.size();
        turn(a, kWest);
        const auto bz = a.p.findFrom(from, "BZ", [](const std::string& l) {
            const auto f = fields(l);
            return f.size() > 5 && num(f[3]) == e2e::kProbeWindow;
        });
        ASSERT_TRUE(bz) << "the probe's window did not open\n" << server->output();
        a.probeObj = num(fields(*bz)[4]);
        a.index = std::stoi(ask(a, "me"));
    }
    // One step east at walking pace.
    void stepEast(Probed& a) {
        a.p.c.sendLine(Line("zA").i(a.x).i(a.y).s("c").i(a.seq));
        a.p.pump(600);
    }
    // B's "mappos" of A until it answers `want` or the deadline passes.
    std::string positionOf(Probed& b, const Probed& a, const std::string& want) {
        std::string got;
        const auto end = e2e::Clock::now() + std::chrono::milliseconds(e2e::kWaitMs);
        do {
            got = ask(b, "mappos " + std::to_string(a.index));
            if (got == want) break;
            b.p.pump(200);
        } while (e2e::Clock::now() < end);
        return got;
    }
    std::string marketName() {
        std::ifstream f(inst->file("data/map/market1001.map"), std::ios::binary);
        std::string head(kNameOffset + kNameBytes, '\0');
        f.read(head.data(), static_cast<std::streamsize>(head.size()));
        const std::string name = head.substr(kNameOffset, kNameBytes);
        return name.substr(0, name.find('\0'));
    }
};

TEST_F(ScriptFloorE2E, ACopyIsWalkedOntoChangedUnderAPlayerAndDeletedWithIt) {
    Probed a, b;
    ASSERT_NO_FATAL_FAILURE(enterAndOpen(a, "alice"));
    ASSERT_NO_FATAL_FAILURE(enterAndOpen(b, "bob"));
    const std::string id = std::to_string(a.index);

    EXPECT_EQ(ask(a, "map_copy"), "0");
    EXPECT_EQ(ask(a, "map_copy"), "1");
    EXPECT_EQ(ask(a, "map_use 0"), "0");
    EXPECT_EQ(ask(a, "map_ext").compare(0, 4, "0 7 "), 0);

    // A warp east of A onto the copy; A steps on it.
    const std::vector<std::string> warp = e2e::split(ask(a, "map_warp"), ' ');
    ASSERT_EQ(warp.size(), 3u);
    ASSERT_GE(std::stoi(warp[0]), 0);
    const int tx = std::stoi(warp[1]), ty = std::stoi(warp[2]);
    const std::string onCopy = "5 0 " + warp[1] + " " + warp[2];
    size_t from = a.p.lines.size();
    stepEast(a);
    a.p.c.sendLine(Line("pg").i(kEventWarpObject).i(1).i(kX + 1).i(kY).i(kOwnCell));
    ASSERT_EQ(positionOf(b, a, onCopy), onCopy) << server->output();
    a.x = tx;
    a.y = ty;
    ASSERT_TRUE(a.p.findFrom(from, "GmNM", [](const std::string& l) { return fields(l)[1] == "5"; }));
    takeSequence(a, from);

    // The cell east of A rewritten: A is told.
    from = a.p.lines.size();
    EXPECT_EQ(ask(b, "map_image " + id).compare(0, 2, "0 "), 0);
    EXPECT_TRUE(a.p.findFrom(from, "aBS", [](const std::string&) { return true; })) << "A got no aBS";

    // Blocked, the cell refuses A's step; opened again, A walks onto it.
    EXPECT_EQ(ask(b, "map_block " + id), "1 0 0");
    stepEast(a);
    EXPECT_EQ(positionOf(b, a, onCopy), onCopy);
    EXPECT_EQ(ask(b, "map_unblock " + id), "0 1");
    const std::string stepped = "5 0 " + std::to_string(tx + 1) + " " + std::to_string(ty);
    stepEast(a);
    EXPECT_EQ(positionOf(b, a, stepped), stepped);

    // Deleting the copy sends A home with the notice; a second deletion finds nothing. A script event
    // of that warp can neither make nor delete a floor meanwhile.
    EXPECT_EQ(ask(b, "map_reenter " + id), id);
    from = a.p.lines.size();
    const size_t fromB = b.p.lines.size();
    EXPECT_EQ(ask(b, "map_del 0"), "1");
    EXPECT_TRUE(b.p.findFrom(fromB, "Zd", [](const std::string& l) {
        return fields(l)[1] == "reenter_call: -2 -1";
    })) << "no answer of the warp's event";
    const std::string notice = gbk("被不可思议的力量送出了") + marketName() + gbk("。");
    EXPECT_TRUE(a.p.findFrom(from, "Zd", [&](const std::string& l) { return fields(l)[1] == notice; }))
        << "no notice for A";
    const std::string home = "0 1000 " + std::to_string(kX) + " " + std::to_string(kY);
    EXPECT_EQ(positionOf(b, a, home), home);
    EXPECT_EQ(ask(b, "map_del 0"), "-1");
    EXPECT_EQ(ask(b, "map_del 1"), "1");
    EXPECT_EQ(ask(b, "map_copy"), "1");  // the slot freed last is tried first

    // A 2 x 2 area at (10, 10): listed at (10, 10) and (12, 12), not at (13, 12).
    EXPECT_EQ(ask(b, "techarea"), "1 1 0 probe area 0");

    // Wrong arguments raise the catalogue's texts; the server answers on.
    const std::vector<std::string> bad = e2e::split(ask(b, "map_bad"), ';');
    ASSERT_EQ(bad.size(), 8u);
    const char* const texts[] = {"参数数量错误",       "参数错误: #1", "参数错误: #4", "参数错误: #6",
                                 "参数错误: 无效地图", nullptr,        "参数错误: #3", nullptr};
    for (size_t i = 0; i < bad.size(); ++i) {
        if (!texts[i]) continue;
        EXPECT_NE(bad[i].find(gbk(texts[i])), std::string::npos) << i << ": " << bad[i];
    }
    EXPECT_EQ(bad[5], "-1");  // NaN names no area
    EXPECT_EQ(bad[7], "-1");  // a cell no int holds lies on no floor
    EXPECT_EQ(ask(b, "mappos " + id), home);
}

}  // namespace
