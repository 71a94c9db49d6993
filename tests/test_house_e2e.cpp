// House rooms against the real server on a copy of the sample installation: the start-up lines of
// the house table and the room floors, a game master taking house 1 with "roomset", going into its
// room with "roomwarp", a sword left lying there that is back after logout and login, the door that
// leads out, and the refusal of a house that does not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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
constexpr int kNorth = 0, kNorthWest = 7;
constexpr int kOwnCell = 8;     // a pg direction outside 0..7 names the player's own cell
constexpr int kDoorEvent = 10;  // the event kind of warps and doors
constexpr int kItemParts = 7;   // parts of an item's description in nsY
constexpr int kSwordSlot = 8;   // the first bag slot, where the picked-up sword goes
constexpr const char* kGm = "gmacct";
constexpr const char* kPassword = "s3cretWord";

// A sword north of the login point once, for the game master to pick up.
const char* kSwordAtLogin =
    "\nlaidAtLogin = false\n"
    "function OnLogin(charIndex)\n"
    "  print('entered as index ' .. charIndex .. '.')\n"
    "  if laidAtLogin then return 0 end\n"
    "  laidAtLogin = true\n"
    "  local sword = Item.MakeItem(10)\n"
    "  if sword >= 0 then Obj.AddItem(0, 1000, 141, 147, sword) end\n"
    "  return 0\n"
    "end\n"
    "NL.RegLoginEvent(nil, 'OnLogin')\n";

struct Place {
    int map = -1, floor = -1, x = -1, y = -1;
};

class HouseE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kGm}; }
    void configure() override {
        std::ofstream(inst->file("data/debugger.txt"), std::ios::binary) << kGm << "\n";
        inst->setKey("setup.cf", "chatmagicpasswd", kPassword);
        addToScript(kSwordAtLogin);
    }

    static void say(Player& p, int x, int y, const std::string& text) {
        p.c.sendLine(Line("uSr").i(x).i(y).s("P|" + text).i(0).i(1).i(0));
    }
    // The talk texts (without "P|") that came from `from` on, waiting until `count` have come.
    static std::vector<std::string> talkFrom(Player& p, size_t from, size_t count) {
        std::vector<std::string> out;
        p.findFrom(
            from, "zdr",
            [&](const std::string&) {
                out.clear();
                for (size_t i = from; i < p.lines.size(); ++i) {
                    if (e2e::nameOf(p.lines[i]) != "zdr") continue;
                    const auto f = e2e::fieldsOf(p.lines[i], e2e::TrailingEmpty::Drop);
                    if (f.size() > 2) out.push_back(f[2].rfind("P|", 0) == 0 ? f[2].substr(2) : f[2]);
                }
                return out.size() >= count;
            },
            5000);
        return out;
    }
    // The place the next map notice (GmNM) from `from` on names.
    static Place placeFrom(Player& p, size_t from) {
        const auto l = p.findFrom(from, "GmNM", {}, 5000);
        if (!l) return {};
        const auto f = e2e::fieldsOf(*l);
        return {dravo_client::decodeInt(f[1]), dravo_client::decodeInt(f[2]), dravo_client::decodeInt(f[5]),
                dravo_client::decodeInt(f[6])};
    }
    // The cells of the items the player's views describe from `from` on.
    static std::vector<std::pair<int, int>> itemCells(const Player& p, size_t from) {
        std::vector<std::pair<int, int>> out;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "nsY") continue;
            const auto f = e2e::fieldsOf(p.lines[k]);
            if (f.size() < 2) continue;
            for (const std::string& one : e2e::split(f[1], '\t')) {
                const auto parts = e2e::split(one, '|');
                if (parts.size() == kItemParts) out.emplace_back(std::stoi(parts[1]), std::stoi(parts[2]));
            }
        }
        return out;
    }
    // The table index of the character at its latest login, as the login script printed it.
    int indexAtLogin() {
        const std::string out = server->output();
        const size_t at = out.rfind("entered as index ");
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + 17));
    }
    static void pickUpNorth(Player& p) {
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorthWest));
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
        p.pump(200);
        p.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
    }
};

TEST_F(HouseE2E, AGameMastersRoomKeepsWhatLiesInItAcrossLogins) {
    const std::string out = server->output();
    EXPECT_NE(out.find("[核心]成功初始化 2 个房屋数据"), std::string::npos) << out;
    EXPECT_NE(out.find("create_roomnum = 140/149"), std::string::npos) << out;

    Player gm;
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm));
    gm.pump(500);
    size_t from = gm.lines.size();
    say(gm, kX, kY, std::string("[") + kPassword + " debug on]");
    ASSERT_TRUE(gm.findFrom(from, "zdr"));
    pickUpNorth(gm);
    ASSERT_TRUE(gm.sawLine(from, "TFCu 2 \n")) << "the sword was not picked up";

    from = gm.lines.size();
    say(gm, kX, kY, "[roomset 1 3600]");
    EXPECT_EQ(talkFrom(gm, from, 2), (std::vector<std::string>{"roomset 1 OK", "    Rest 0:60:00"}));
    from = gm.lines.size();
    say(gm, kX, kY, "[checkroomlimit]");
    const auto limit = talkFrom(gm, from, 1);
    ASSERT_EQ(limit.size(), 1u);
    EXPECT_EQ(limit[0].rfind("    Rest 0:", 0), 0u) << limit[0];

    // Into the room: map set 3, floor 2 + the character's index, on the mark.
    from = gm.lines.size();
    say(gm, kX, kY, "[roomwarp]");
    const Place room = placeFrom(gm, from);
    EXPECT_EQ(room.map, 3);
    EXPECT_EQ(room.floor, 2 + indexAtLogin());
    EXPECT_EQ(room.x, 6);
    EXPECT_EQ(room.y, 8);
    const auto name = gm.findFrom(from, "TeD", {}, 5000);
    ASSERT_TRUE(name);
    EXPECT_EQ(e2e::fieldsOf(*name, e2e::TrailingEmpty::Drop)[1], gbk(std::string(kGm) + "_hero的房间|0"));

    // The sword laid down in the room.
    gm.pump(300);
    from = gm.lines.size();
    gm.c.sendLine(Line("QpfE").i(room.x).i(room.y).i(0).i(kSwordSlot));
    ASSERT_TRUE(gm.sawLine(from, "TFCu 3 \n")) << "the sword was not dropped";
    gm.pump(300);
    const auto dropped = itemCells(gm, from);
    ASSERT_FALSE(dropped.empty()) << "no item seen in the room";
    const std::pair<int, int> cell = dropped.back();

    // Out and in again: the room is laid out as it was left.
    e2e::leave(gm.c);
    const int regNo = e2e::count("SELECT RegistNumber FROM tbl_character WHERE CdKey='gmacct'");
    from = gm.lines.size();
    gm.c.sendLine(e2e::enterLine(regNo));
    ASSERT_EQ(gm.next("hPUd").value_or(""), "hPUd successful  \n");
    gm.pump(500);
    const Place back = placeFrom(gm, from);
    from = gm.lines.size();
    say(gm, back.x, back.y, std::string("[") + kPassword + " debug on]");
    ASSERT_TRUE(gm.findFrom(from, "zdr"));
    from = gm.lines.size();
    say(gm, back.x, back.y, "[roomwarp]");
    EXPECT_EQ(placeFrom(gm, from).floor, 2 + indexAtLogin());
    gm.pump(500);
    const auto again = itemCells(gm, from);
    EXPECT_NE(std::find(again.begin(), again.end(), cell), again.end())
        << "the sword is not back at (" << cell.first << ", " << cell.second << ")";

    // The door: standing on the mark, the door event leads to the house's exit.
    from = gm.lines.size();
    gm.c.sendLine(Line("pg").i(kDoorEvent).i(7).i(room.x).i(room.y).i(kOwnCell));
    const Place outside = placeFrom(gm, from);
    EXPECT_EQ(outside.map, 0);
    EXPECT_EQ(outside.floor, 1000);
    EXPECT_EQ(outside.x, 143);
    EXPECT_EQ(outside.y, 148);
    EXPECT_TRUE(gm.sawLine(from, "EZ 7 1 \n"));

    // No house 99: refused, the room kept.
    from = gm.lines.size();
    say(gm, outside.x, outside.y, "[roomset 99 60]");
    const auto refused = talkFrom(gm, from, 2);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], "roomset err");
    EXPECT_EQ(refused[1].rfind("    Rest 0:", 0), 0u) << refused[1];
}

}  // namespace
