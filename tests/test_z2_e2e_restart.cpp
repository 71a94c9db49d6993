// Guild halls kept over restarts by the real server, on SQLite and on MariaDB: a guild's monsters with
// their age and hunger, the items of a room's item box and food box, the box gold and the box pets
// come back in their places after a stop and a start; a "breedingRoom.txt" line newer than the
// database is applied, an older one only places its slot.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/translate.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using e2e::Engine;

constexpr int kGuild = 10001;
constexpr int kDbTime = 1000;  // the monster rows' updateTime
constexpr int kNewer = 2000;   // a file line written after them
constexpr int kOlder = 500;    // one written before
constexpr int kPotion = 1001;  // the food-box item's id
constexpr int kSword = 10;     // the item-box item's id
constexpr int kBoxGold = 1500;

class RestartE2E : public e2e::ServerTest, public ::testing::WithParamInterface<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::Mysql && !e2e::haveMysql()) GTEST_SKIP() << e2e::kNoMysql;
        ASSERT_TRUE(e2e::accountToolBuilt()) << e2e::kNoAccountTool;
        TRANSLATE_load("/nonexistent/msg.yml");
        inst = std::make_unique<testenv::SampleInstall>();
        db = std::make_unique<e2e::SampleDatabase>();
        if (GetParam() == Engine::Mysql) db->useMysql(*inst, "z2restart");
        ASSERT_EQ(e2e::addAccounts(inst->dir(), accounts()), "");
        if (GetParam() == Engine::Sqlite) {
            ASSERT_NO_FATAL_FAILURE(db->openSqlite(*inst));
        }
        ASSERT_NO_FATAL_FAILURE(seed());
        ASSERT_NO_FATAL_FAILURE(startServer(60));
    }

    // A guild of this server with two living monsters (slots 0 and 1), a sword in room 0's item box,
    // a potion in room 1's food box, gold in room 0's box and a pet in room 2's box.
    void seed() {
        const std::string now = std::to_string(std::time(nullptr));
        e2e::exec(
            "INSERT INTO tbl_guild (guildID, CdKey, RegistNumber, serverNumber, roomType, guildName, "
            "roomName, "
            "createTime, lastAccess, guildMark, titleName0, commition0, floorID) VALUES (10001, 'boss', 1, "
            "1, 0, "
            "'Alpha', 'Hall', 100, " +
            now + ", 900, 'Chief', 31, -1)");
        const auto monster = [](int room, int isUse, int roomId, const char* name, int age, int hunger,
                                int gold) {
            e2e::exec(
                "INSERT INTO tbl_guildMonster (guildID, roomNumber, CdKey, RegistNumber, updateTime, isUse, "
                "monsterName, monsterID, totalAge, maxIntake, hunger, poolGold, roomID) VALUES (10001, " +
                std::to_string(room) + ", 'boss', 1, " + std::to_string(kDbTime) + ", " +
                std::to_string(isUse) + ", '" + name + "', 0, " + std::to_string(age) + ", 100, " +
                std::to_string(hunger) + ", " + std::to_string(gold) + ", " + std::to_string(roomId) + ")");
        };
        monster(0, 1, 1, "Rex", 5, 33, kBoxGold);
        monster(1, 1, 2, "Tom", 2, 10, 0);
        monster(2, 0, 0, "", 0, 0, 0);
        const auto boxItem = [](int id, int room, int place, int kind, const char* name) {
            e2e::exec(
                "INSERT INTO tbl_guildItemBox (Id, Remain, MaxRemain, FirstName, TrueName, IsPoolItem, "
                "CdKey, "
                "RegistNumber, ItemDataPlaceNumber, SelectItem, GuildId, updateTime) VALUES (" +
                std::to_string(id) + ", 1, 1, '" + name + "', '" + name + "', " + std::to_string(room) +
                ", 'boss', 1, " + std::to_string(place) + ", " + std::to_string(kind) + ", 10001, " +
                std::to_string(kDbTime) + ")");
        };
        boxItem(kSword, 0, 2, 0, "Sword");
        boxItem(kPotion, 1, 0, 1, "Potion");
        e2e::exec(
            "INSERT INTO tbl_guildItemBoxPet (guildID, ServerID, RoomID, BoxPosition) VALUES (10001, 1, 2, "
            "0)");
        // The state files of an earlier run: room 0's line newer than the rows, room 1's older.
        std::string values;
        for (int k = 0; k < 34; ++k) values += k == 4 ? "7," : k == 7 ? "100," : k == 8 ? "44," : "0,";
        std::string boxes;
        for (int k = 0; k < 40; ++k) boxes += k == 39 ? "-1\n" : "-1,";
        std::ofstream rooms(inst->file("data/store/breedingRoom.txt"));
        rooms << "10001,0,boss,1," << kNewer << ",1,1,Rex\\cJr," << values << kBoxGold << "," << boxes;
        std::string old;
        for (int k = 0; k < 34; ++k) old += k == 4 ? "99," : "0,";
        rooms << "10001,1,boss,1," << kOlder << ",3,1,Old," << old << "0," << boxes;
        // No item-box file yet: the boxes come from the database alone.
        std::remove(inst->file("data/store/guildItemBox.txt").c_str());
    }

    void stop() {
        server->signal(SIGINT);
        EXPECT_EQ(server->wait(90), 0) << server->output();
    }

    static int monster(const std::string& column, int room) {
        return e2e::count("SELECT " + column + " FROM tbl_guildMonster WHERE guildID=10001 AND roomNumber=" +
                          std::to_string(room));
    }
    static int boxItemId(int room, int place, int kind) {
        return e2e::count(
            "SELECT Id FROM tbl_guildItemBox WHERE GuildId=10001 AND IsPoolItem=" + std::to_string(room) +
            " AND ItemDataPlaceNumber=" + std::to_string(place) + " AND SelectItem=" + std::to_string(kind));
    }
    // Everything in its place, as seeded and as the newer file line changed it.
    void expectKept(const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(monster("totalAge", 0), 7);
        EXPECT_EQ(monster("hunger", 0), 44);
        EXPECT_EQ(e2e::text("SELECT monsterName FROM tbl_guildMonster WHERE guildID=10001 AND roomNumber=0"),
                  "Rex,Jr");
        EXPECT_EQ(monster("poolGold", 0), kBoxGold);
        EXPECT_EQ(monster("totalAge", 1), 2) << "the older line leaves the monster as the database had it";
        EXPECT_EQ(monster("hunger", 1), 10);
        EXPECT_EQ(monster("roomID", 1), 3) << "but places its slot";
        EXPECT_EQ(boxItemId(0, 2, 0), kSword);
        EXPECT_EQ(boxItemId(1, 0, 1), kPotion);
        EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_guildItemBox WHERE GuildId=10001"), 2);
        EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_guildItemBoxPet WHERE guildID=10001 AND RoomID=2"), 1);
    }
};

TEST_P(RestartE2E, BoxesGoldPetsAndMonstersComeBackInTheirPlaces) {
    const std::string start = server->output();
    EXPECT_NE(start.find("guildItemBoxBackupFileNotOpen"), std::string::npos) << "no item-box file yet";
    stop();
    expectKept("after the first stop");
    const std::string rooms = testenv::readFile(inst->file("data/store/breedingRoom.txt"));
    EXPECT_NE(rooms.find("10001,0,boss,1,"), std::string::npos) << rooms;
    EXPECT_NE(rooms.find(",Rex\\cJr,"), std::string::npos) << "the name escaped";
    const std::string boxes = testenv::readFile(inst->file("data/store/guildItemBox.txt"));
    EXPECT_NE(boxes.find("10001,0,boss,1,2,0,"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("10001,1,boss,1,0,1,"), std::string::npos) << boxes;
    EXPECT_FALSE(testenv::fileExists(inst->file("data/store/guildItemBox.txt.tmp")));
    EXPECT_TRUE(testenv::fileExists(inst->file("data/store/guildTitleList.txt")));
}

INSTANTIATE_TEST_SUITE_P(Engines, RestartE2E, ::testing::Values(Engine::Sqlite, Engine::Mysql),
                         e2e::EngineName());

}  // namespace
