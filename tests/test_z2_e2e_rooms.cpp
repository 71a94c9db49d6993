// Guild rooms on the real server: a game master founds a guild, whose hall is copied from its template
// with a fresh message board; the entry warp of the guild quarter takes him into the hall; after a
// restart the hall is built again under its stored floor id and the board file is kept as it was, and
// the monster stored meanwhile gets its breeding room, reached from the hall's warp (49, 49).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kQuarter = 59530, kEntryX = 97, kEntryY = 54;
constexpr int kHallTemplate = 59660, kArriveX = 45, kArriveY = 55;
constexpr int kHallWithMonster = 59664, kMonsterWarpX = 49, kMonsterWarpY = 49;
constexpr int kGuildNum = 64;  // the sample's guildnum: a breeding room is 2 x 64 + 1 behind the hall
constexpr int kRoomArriveX = 39, kRoomArriveY = 59;
constexpr int kEventWarp = 3, kOwnCell = 8;
constexpr size_t kBoardBytes = 336000;

int num(const std::string& field) {
    return dravo_client::decodeInt(field);
}
std::vector<std::string> fields(const std::string& line) {
    return e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
}
// The first field of a guild text ("aDn"), split at its bars.
std::vector<std::string> parts(const std::string& line) {
    const auto f = e2e::fieldsOf(line);
    return f.size() > 1 ? e2e::split(f[1], '|') : std::vector<std::string>{};
}

class GuildRoomsE2E : public e2e::GmServerTest {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        GmServerTest::SetUp();
    }
    std::string board(int floorId) const {
        return inst->dir() + "/Dengon/2_" + std::to_string(floorId) + "_45_45";
    }
    static std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Logs the account in again and enters with the character its first login made.
    void reenter(Player& p, const std::string& account) { e2e::reenter(p, inst->port(), account); }
    // The map information ("GmNM") that arrives from `from` on for map set `map`.
    static std::vector<std::string> mapInfo(Player& p, size_t from, int map, int ms = 5000) {
        const auto l = p.findFrom(
            from, "GmNM", [&](const std::string& line) { return num(fields(line).at(1)) == map; }, ms);
        return l ? fields(*l) : std::vector<std::string>{};
    }
    // The game master stands on a warp cell and sends its warp event until the map of the floor behind
    // it comes (the warp is made by the NPC generation, which may take a moment after a start).
    static std::vector<std::string> takeWarp(Player& gm, int map, int floor, int x, int y) {
        size_t from = gm.mark(0);
        repliesTo(gm, "[warp " + std::to_string(map) + " " + std::to_string(floor) + " " + std::to_string(x) +
                          " " + std::to_string(y) + "]");
        if (mapInfo(gm, from, map).empty()) return {};
        for (int tag = 1; tag <= 20; ++tag) {
            from = gm.mark(0);
            gm.c.sendLine(Line("pg").i(kEventWarp).i(tag).i(x).i(y).i(kOwnCell));
            auto info = gm.findFrom(
                from, "GmNM",
                [&](const std::string& line) {
                    const auto f = fields(line);
                    return num(f.at(1)) == 2 && (map != 2 || num(f.at(2)) != floor);
                },
                500);
            if (info) return fields(*info);
        }
        return {};
    }
    static std::vector<std::string> enterHall(Player& gm) {
        return takeWarp(gm, 0, kQuarter, kEntryX, kEntryY);
    }
};

TEST_F(GuildRoomsE2E, TheFoundedGuildsHallItsEntryWarpAndItsBoardKeptByARestart) {
    Player gm, a;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, a));
    size_t from = 0;
    EXPECT_TRUE(repliesTo(gm, "[createGuild Alpha Hall]", &from).empty());
    const auto aDn = gm.findFrom(from, "aDn");
    ASSERT_TRUE(aDn) << e2e::linesFrom(gm, from);
    const auto info = parts(*aDn);
    ASSERT_GE(info.size(), 2u) << *aDn;
    const int guildId = std::atoi(info[1].c_str());
    ASSERT_TRUE(server->waitFor("guildId(" + std::to_string(guildId) + ") :type=0,member=0", 8))
        << server->output();
    const int floorId = 1;  // the first free guild room id

    // A fresh board of 1,000 empty records.
    ASSERT_TRUE(std::filesystem::exists(board(floorId))) << board(floorId);
    EXPECT_EQ(bytesOf(board(floorId)), std::string(kBoardBytes, '\0'));

    // The entry warp lands on the hall's arrival cell; the hall is a copy of its template.
    auto hall = enterHall(gm);
    ASSERT_EQ(hall.size(), 13u) << e2e::linesFrom(gm, 0);
    EXPECT_EQ(num(hall[2]), floorId);
    EXPECT_EQ(num(hall[3]), 100);
    EXPECT_EQ(num(hall[5]), kArriveX);
    EXPECT_EQ(num(hall[6]), kArriveY);
    EXPECT_EQ(num(hall[9]), 1) << "extended";
    EXPECT_EQ(num(hall[11]), kHallTemplate);

    // A message on the board stands for what members wrote; the stop stores the floor id.
    std::string marked(kBoardBytes, '\0');
    marked[0] = 1;
    {
        std::ofstream out(board(floorId), std::ios::binary | std::ios::trunc);
        out.write(marked.data(), static_cast<std::streamsize>(marked.size()));
    }
    server->signal(SIGINT);
    server->wait(60);
    EXPECT_EQ(e2e::count("SELECT floorID FROM tbl_guild WHERE guildID=" + std::to_string(guildId)), floorId);
    // A monster hatched in the first slot, as the database holds it (newer than the state file's line).
    const std::string guild = std::to_string(guildId);
    e2e::exec("DELETE FROM tbl_guildMonster WHERE roomNumber=0 AND guildID=" + guild);
    e2e::exec(
        "INSERT INTO tbl_guildMonster (guildID, roomNumber, CdKey, RegistNumber, updateTime, isUse, "
        "monsterName, imageNumber, maxIntake, roomID) VALUES (" +
        guild + ", 0, '" + kGm + "', 0, " + std::to_string(std::time(nullptr) + 3600) +
        ", 1, 'Rex', 100300, 100, 1)");

    ASSERT_NO_FATAL_FAILURE(startServer(60));
    EXPECT_TRUE(server->waitFor("guildId(" + std::to_string(guildId) + ") :type=0", 8)) << server->output();
    EXPECT_EQ(bytesOf(board(floorId)), marked) << "the board was not written again";
    Player gm2;
    ASSERT_NO_FATAL_FAILURE(reenter(gm2, kGm));
    ASSERT_NO_FATAL_FAILURE(debugOn(gm2));
    hall = enterHall(gm2);
    ASSERT_EQ(hall.size(), 13u) << e2e::linesFrom(gm2, 0);
    EXPECT_EQ(num(hall[2]), floorId);
    EXPECT_EQ(num(hall[5]), kArriveX);
    EXPECT_EQ(num(hall[6]), kArriveY);
    EXPECT_EQ(num(hall[11]), kHallWithMonster) << "the hall shows the warp to its breeding room";
    // The hall's warp leads into the monster's room, and back.
    const auto room = takeWarp(gm2, 2, floorId, kMonsterWarpX, kMonsterWarpY);
    ASSERT_EQ(room.size(), 13u) << e2e::linesFrom(gm2, 0);
    EXPECT_EQ(num(room[2]), floorId + 2 * kGuildNum + 1);
    EXPECT_EQ(num(room[5]), kRoomArriveX);
    EXPECT_EQ(num(room[6]), kRoomArriveY);
    EXPECT_EQ(num(room[11]), 59663) << "the last breeding room of the chain";
}

}  // namespace
