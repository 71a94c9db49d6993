// The guild boxes and monsters kept over a restart, on the real schema (SQLite temp file, and the test
// MariaDB when DRAVO_MYSQL_* is set): the item-box rows of the saves and the start-up load with its bad
// rows, the three state files with their newer/older rule and their bad lines, a box move waiting for
// its save, and a seeded run of box moves, feedings, saves, file writes and restarts.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "guild/guild_box_save.h"
#include "guild/guild_db.h"
#include "guild/guild_files.h"
#include "guild/guild_monster.h"
#include "item/item.h"
#include "test_db_char_store.h"
#include "test_db_fixture.h"

namespace {

constexpr int kServer = 1;
constexpr int kGuild = 10001;
constexpr int32_t kNow = 1700000000;
constexpr int kItems = 400;

class GuildBoxFiles : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        mysql_ = GetParam();
        DBTEST_SKIP_WITHOUT_MYSQL(mysql_);
        TRANSLATE_load("/nonexistent/msg.yml");
        SetupConfig.servernumber = kServer;
        SetupConfig.guildnum = 4;
        SetupConfig.beforemoney = 777;
        SetupConfig.breedingRoomSaveInterval = 0;
        SetupConfig.guildItemBoxSaveInterval = 0;
        NowTime = {kNow, 0};
        dir_ = std::make_unique<dbtest::InTempDir>();
        DBTEST_SET(storedir, ".");
        ASSERT_NO_FATAL_FAILURE(db_.open(mysql_, "guildbox"));
        ASSERT_EQ(DB_initQueue(32), 1);
        ASSERT_EQ(ITEM_initItemArray(kItems), 1);
        ASSERT_EQ(GUILD_initIdSlots(), 1);
        GUILD_itemBoxRestored = 0;
    }
    void TearDown() override {
        if (IsSkipped()) return;
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        ITEM_endItemArray();
        db_.close();
    }

    // An item tagged by its free value 1, with a name that needs escaping.
    static int makeItem(int tag, const char* name = "Po,ti|on\\") {
        const int index = ITEM_allocItemIndex();
        EXPECT_GT(index, 0);
        ITEM_initItemDefault(index);
        ITEM_itemArray[index].used = 1;
        ItemPart& p = ITEM_itemArray[index].part;
        p.data[ITEMSET_ID] = 100 + tag % 7;
        p.data[ITEMSET_VAR1] = tag;
        p.data[ITEMSET_REMAIN] = 1 + tag % 3;
        p.data[ITEMSET_MONSTERATTRIB] = tag % 5;
        std::snprintf(p.str[ITEMSET_FIRSTNAME], ITEM_STRLEN, "%s", name);
        p.str[ITEMSET_MEMO][0] = '\0';
        return index;
    }
    static int tagAt(int index) {
        return index > 0 && index < ITEM_itemNum && ITEM_itemArray[index].used
                   ? ITEM_itemArray[index].part.data[ITEMSET_VAR1]
                   : -1;
    }

    // A guild of this server with its row and three breeding rooms in the database; slot k lives when
    // bit k of `living` is set.
    GuildRecord* guild(int id = kGuild, int living = 0b101, int server = kServer) {
        dbtest::runSql(
            "INSERT INTO tbl_guild (guildID, CdKey, RegistNumber, serverNumber, roomType, guildName, "
            "roomName, "
            "createTime, lastAccess, guildMark, titleName0, commition0, floorID) VALUES (" +
            std::to_string(id) + ", 'bo,ss', 2, " + std::to_string(server) + ", 0, 'G', 'Hall', 100, " +
            std::to_string(kNow) + ", 5, 'Chief', 31, -1)");
        GuildRecord* g = GUILD_allocGuild();
        g->guildID = id;
        std::strcpy(g->CdKey, "bo,ss");
        g->RegistNumber = 2;
        g->serverNumber = server;
        g->state = GUILD_STATE_ACTIVE;
        g->lastAccess = kNow;
        for (int k = 0; k < GUILD_MONSTER_MAX; ++k) {
            GUILD_clearMonsterSlot(g, k);
            if (!(living & (1 << k))) continue;
            GuildMonsterRecord& m = g->monsters[k];
            m.isUse = 1;
            m.roomID = k + 1;
            std::snprintf(m.monsterName, sizeof m.monsterName, "Rex,%d|\\", k);
            m.monsterID = k;
            m.totalAge = 3 + k;
            m.hunger = 40 + k;
            m.maxIntake = 100;
            g->itemBox[k].used = 1;
            g->itemBox[k].roomNumber = k + 1;
        }
        GUILD_DB_linkLoadedGuild(g);
        return g;
    }
    // Everything in memory goes as a crash would take it; the guilds come back from the database and
    // then from the state files, as start-up reads them.
    std::string restart(bool files = true) {
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        ITEM_endItemArray();
        EXPECT_EQ(ITEM_initItemArray(kItems), 1);
        EXPECT_EQ(GUILD_initIdSlots(), 1);
        GUILD_itemBoxRestored = 0;
        return testenv::captured([&] {
            EXPECT_EQ(GUILD_DB_loadAllGuilds(), 1);
            if (files) {
                GUILD_loadBreedingRoom();
                GUILD_loadItemBoxFile();
            }
        });
    }

    bool mysql_ = false;
    // The state files are written here, also with MariaDB; declared first so that it goes last.
    std::unique_ptr<dbtest::InTempDir> dir_;
    dbtest::MigratedDatabase db_;
};

TEST_P(GuildBoxFiles, PackedRoomsKeepTheirItemsFoodAndGoldOverARestart) {
    GuildRecord* g = guild(kGuild, 0b101);
    g->itemBox[0].items[3] = makeItem(1);
    g->itemBox[2].items[19] = makeItem(2);
    g->monsters[2].foodBox[5] = makeItem(3);
    g->itemBox[2].gold = 4321;
    // An entry of 0 is empty; one naming an item no longer in use is reported and left out.
    g->itemBox[0].items[4] = 0;
    const int gone = makeItem(4);
    ITEM_deleteItem(gone, __FILE__, __LINE__);
    g->itemBox[0].items[5] = gone;
    std::string out;
    out = testenv::captured([&] {
        ASSERT_EQ(GUILD_DB_saveMonsters(g), 1);
        ASSERT_EQ(GUILD_DB_saveItemBox(g), 1);
    });
    EXPECT_NE(out.find("save_guildItemBox : itemindex failed"), std::string::npos) << out;
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guildItemBox WHERE GuildId=10001"), 3);
    // Rooms count the living slots: the slot 2 monster is room 1.
    EXPECT_EQ(dbtest::readInt("SELECT IsPoolItem FROM tbl_guildItemBox WHERE SelectItem=1"), 1);
    EXPECT_EQ(dbtest::readInt("SELECT ItemDataPlaceNumber FROM tbl_guildItemBox WHERE SelectItem=1"), 5);
    EXPECT_EQ(dbtest::readInt("SELECT MonsterAttrib FROM tbl_guildItemBox WHERE Var1=2"), 2);

    restart(false);
    GuildRecord* back = GUILD_getGuild(kGuild);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->monsters[0].isUse, 1);
    EXPECT_EQ(back->monsters[1].isUse, 1) << "the slot 2 monster comes back packed into slot 1";
    EXPECT_EQ(tagAt(back->itemBox[0].items[3]), 1);
    EXPECT_EQ(tagAt(back->itemBox[1].items[19]), 2);
    EXPECT_EQ(tagAt(back->monsters[1].foodBox[5]), 3);
    EXPECT_EQ(back->itemBox[1].gold, 4321);
    EXPECT_STREQ(ITEM_itemArray[back->itemBox[0].items[3]].part.str[ITEMSET_FIRSTNAME], "Po,ti|on\\");
    EXPECT_EQ(ITEM_itemArray[back->itemBox[1].items[19]].part.data[ITEMSET_MONSTERATTRIB], 2);
    EXPECT_EQ(back->itemBox[0].items[5], -1);
}

TEST_P(GuildBoxFiles, BadRowsAreReportedAndMakeNoItem) {
    GuildRecord* g = guild(kGuild, 0b001);
    g->itemBox[0].items[0] = makeItem(1);
    g->itemBox[0].items[1] = makeItem(2);
    g->itemBox[0].items[2] = makeItem(3);
    testenv::captured([&] {
        ASSERT_EQ(GUILD_DB_saveMonsters(g), 1);
        ASSERT_EQ(GUILD_DB_saveItemBox(g), 1);
    });
    // A row whose place lies outside the box's 20.
    dbtest::runSql("UPDATE tbl_guildItemBox SET ItemDataPlaceNumber=25 WHERE Var1=2");
    // A row of the same place under an earlier master's key: its item takes the first free place.
    dbtest::runSql("UPDATE tbl_guildItemBox SET ItemDataPlaceNumber=0, CdKey='old' WHERE Var1=3");
    const std::string out = restart(false);
    GuildRecord* back = GUILD_getGuild(kGuild);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(tagAt(back->itemBox[0].items[0]), 1);
    EXPECT_NE(out.find("Itempos Error : guildID(10001), Room(0), SelectItem(0), Itempos(25)"),
              std::string::npos)
        << out;
    EXPECT_EQ(tagAt(back->itemBox[0].items[1]), 3);
    EXPECT_EQ(ITEM_getUsedCount(), 2) << "the misplaced item was deleted again";
}

TEST_P(GuildBoxFiles, RowsOfAnEmptySlotAnUnknownGuildOrAFullTableMakeNoItem) {
    GuildRecord* g = guild(kGuild, 0b011);
    g->itemBox[1].items[2] = makeItem(1);
    g->itemBox[0].items[2] = makeItem(2);
    g->itemBox[0].items[3] = makeItem(3);
    testenv::captured([&] {
        ASSERT_EQ(GUILD_DB_saveMonsters(g), 1);
        ASSERT_EQ(GUILD_DB_saveItemBox(g), 1);
    });
    dbtest::runSql("UPDATE tbl_guildItemBox SET IsPoolItem=2 WHERE Var1=1");
    dbtest::runSql("UPDATE tbl_guildItemBox SET GuildId=10003 WHERE Var1=2");
    dbtest::runSql("UPDATE tbl_guildItemBox SET SelectItem=7 WHERE Var1=3");
    const std::string out = restart(false);
    EXPECT_NE(out.find("Load_guildItemBox : roomNo(2) Error : guildID(10001)"), std::string::npos) << out;
    const std::string unknown = "guildItemBoxDataReadGuildIDError : guildID(10003)";
    EXPECT_NE(out.find(unknown), std::string::npos) << out;
    EXPECT_EQ(out.find(unknown), out.rfind(unknown)) << "once for the id";
    EXPECT_NE(out.find("SelectItem Error : guildID(10001), Room(0), SelectItem(7)"), std::string::npos)
        << out;
    EXPECT_EQ(ITEM_getUsedCount(), 0);

    // With no free item every row says so.
    dbtest::runSql(
        "UPDATE tbl_guildItemBox SET IsPoolItem=0, GuildId=10001, SelectItem=0, ItemDataPlaceNumber=Var1");
    while (GUILD_list) GUILD_freeGuild(GUILD_list);
    ITEM_endItemArray();
    ASSERT_EQ(ITEM_initItemArray(1), 1);
    ASSERT_EQ(GUILD_initIdSlots(), 1);
    const std::string full = testenv::captured([] { EXPECT_EQ(GUILD_DB_loadAllGuilds(), 1); });
    int lines = 0;
    for (size_t at = full.find("err: item full?"); at != std::string::npos;
         at = full.find("err: item full?", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3) << full;
}

TEST_P(GuildBoxFiles, AnEmptyTableSaysSoAndTheLoadSucceeds) {
    guild(kGuild, 0b001);
    const std::string out = restart(false);
    EXPECT_NE(out.find("guildItemBoxDBToMemory : tbl_guildItemBox Not GuildID"), std::string::npos) << out;
}

TEST_P(GuildBoxFiles, BreedingRoomLinesNewerThanTheDatabaseWinOlderOnlyPlaceTheirSlot) {
    GuildRecord* g = guild(kGuild, 0b011);
    testenv::captured([&] { ASSERT_EQ(GUILD_DB_saveMonsters(g), 1); });
    // The database rows are of kNow; the file is written later with other values.
    NowTime = {kNow + 100, 0};
    g->monsters[0].totalAge = 9;
    g->monsters[0].hunger = 77;
    std::strcpy(g->monsters[0].monsterName, "Ne,w|\\");
    g->itemBox[0].gold = 1234;
    g->monsters[1].totalAge = 8;
    testenv::captured([] { GUILD_saveBreedingRoom(1); });
    std::string file = testenv::readFile("breedingRoom.txt");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
    // The second slot's line is made older than its database row.
    std::string lines[3];
    std::istringstream in(file);
    for (std::string& l : lines) std::getline(in, l);
    const std::string newer = std::to_string(kNow + 100);
    lines[1].replace(lines[1].find(newer), newer.size(), std::to_string(kNow - 5));
    lines[1].replace(lines[1].find(",2,1,"), 5, ",3,1,");  // roomID 3
    testenv::writeFile("breedingRoom.txt", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");

    restart();
    GuildRecord* back = GUILD_getGuild(kGuild);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->monsters[0].totalAge, 9);
    EXPECT_EQ(back->monsters[0].hunger, 77);
    EXPECT_STREQ(back->monsters[0].monsterName, "Ne,w|\\");
    EXPECT_EQ(back->itemBox[0].gold, 1234);
    EXPECT_EQ(back->monsters[1].totalAge, 4) << "the older line leaves the database values";
    EXPECT_EQ(back->monsters[1].roomID, 3) << "but places its slot";
}

TEST_P(GuildBoxFiles, ABreedingRoomLineOfAnEmptySlotClearsItAndBadLinesAreDropped) {
    GuildRecord* g = guild(kGuild, 0b011);
    g->monsters[1].foodBox[0] = makeItem(1);
    testenv::captured([&] {
        ASSERT_EQ(GUILD_DB_saveMonsters(g), 1);
        ASSERT_EQ(GUILD_DB_saveItemBox(g), 1);
    });
    NowTime = {kNow + 10, 0};
    testenv::writeFile(
        "breedingRoom.txt",
        std::to_string(kGuild) + ",1,x,2," + std::to_string(kNow + 10) + ",2,0,,\n" +
            "garbage\n\n,,,,\n-5,0,x,2,1,1,1,n\n" + "10009,0,x,2," + std::to_string(kNow + 10) + ",1,1,n\n" +
            std::to_string(kGuild) + ",7,x,2," + std::to_string(kNow + 10) + ",1,1,n\n" +
            // A line past the reader's buffer: its end must not be read as a line that empties slot 0.
            std::string(8191, '7') + std::to_string(kGuild) + ",0,x,2," + std::to_string(kNow + 10) +
            ",1,0,,\n");
    const std::string out = restart();
    GuildRecord* back = GUILD_getGuild(kGuild);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->monsters[1].isUse, 0);
    EXPECT_EQ(back->monsters[1].foodBox[0], -1);
    EXPECT_EQ(ITEM_getUsedCount(), 0);
    EXPECT_EQ(back->monsters[0].isUse, 1);
    EXPECT_NE(out.find("guildID 10009 not found"), std::string::npos) << out;
}

TEST_P(GuildBoxFiles, AMonsterGoneAfterTheSaveLeavesOneCopyOfTheMonsterMovedUpAndItsGold) {
    GuildRecord* g = guild(kGuild, 0b011);
    g->itemBox[0].gold = 300;
    g->itemBox[1].gold = 500;
    g->itemBox[0].items[0] = makeItem(1);
    g->itemBox[1].items[4] = makeItem(2);
    testenv::captured([&] {
        ASSERT_EQ(GUILD_DB_saveMonsters(g), 1);
        ASSERT_EQ(GUILD_DB_saveItemBox(g), 1);
    });
    // The first monster escapes and goes; the second moves up to slot 0. The files are written, then
    // the server stops before the database is saved again.
    NowTime = {kNow + 100, 0};
    g->monsters[0].isUse = 2;
    testenv::captured([&] { delGuildMonster(g, 0); });
    ASSERT_EQ(g->monsters[0].isUse, 1);
    ASSERT_EQ(g->monsters[1].isUse, 0);
    GUILD_itemBoxRestored = 1;
    testenv::captured([] {
        GUILD_saveBreedingRoom(1);
        GUILD_saveItemBoxFile(1);
    });

    restart();
    GuildRecord* back = GUILD_getGuild(kGuild);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->monsters[0].isUse, 1);
    EXPECT_STREQ(back->monsters[0].monsterName, "Rex,1|\\");
    EXPECT_EQ(back->itemBox[0].gold, 500);
    EXPECT_EQ(tagAt(back->itemBox[0].items[4]), 2);
    EXPECT_EQ(back->monsters[1].isUse, 0) << "the slot the monster left is empty again";
    EXPECT_EQ(back->itemBox[1].gold, 0);
    EXPECT_EQ(back->monsters[2].isUse, 0);
    EXPECT_EQ(ITEM_getUsedCount(), 1) << "the gone monster's box item is not back";
}

TEST_P(GuildBoxFiles, ASaveWrittenLateIsStampedWhenItsCopyWasTakenSoALaterFileWins) {
    GuildRecord* g = guild(kGuild, 0b001);
    g->monsters[0].foodBox[0] = makeItem(1);
    g->monsters[0].foodBox[1] = makeItem(2);
    g->monsters[0].hunger = 10;
    // A member's save copy is taken; the worker writes it only after the files were written.
    GuildSaveCopy* copy = new GuildSaveCopy{};
    copy->guild = *g;
    copy->guild.members = nullptr;
    copy->boxes = GUILD_DB_snapshotBoxes(g);
    NowTime = {kNow + 20, 0};
    ITEM_deleteItem(g->monsters[0].foodBox[0], __FILE__, __LINE__);  // the monster ate it
    g->monsters[0].foodBox[0] = -1;
    g->monsters[0].hunger = 60;
    GUILD_itemBoxRestored = 1;
    testenv::captured([] {
        GUILD_saveBreedingRoom(1);
        GUILD_saveItemBoxFile(1);
    });
    NowTime = {kNow + 50, 0};
    testenv::captured([&] { ASSERT_TRUE(GUILD_DB_saveForCharacter(copy)); });
    GUILD_DB_freeSaveCopy(copy);

    restart();
    GuildRecord* back = GUILD_getGuild(kGuild);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->monsters[0].foodBox[0], -1) << "the eaten food does not come back";
    EXPECT_EQ(tagAt(back->monsters[0].foodBox[1]), 2);
    EXPECT_EQ(back->monsters[0].hunger, 60);
    EXPECT_EQ(ITEM_getUsedCount(), 1);
}

TEST_P(GuildBoxFiles, TheItemBoxFileRestoresNewerBoxesOnly) {
    GuildRecord* g = guild(kGuild, 0b011);
    g->itemBox[0].items[0] = makeItem(1);
    g->itemBox[0].items[1] = makeItem(2);
    g->itemBox[1].items[0] = makeItem(3);
    testenv::captured([&] {
        ASSERT_EQ(GUILD_DB_saveMonsters(g), 1);
        ASSERT_EQ(GUILD_DB_saveItemBox(g), 1);
    });
    // Later, in memory only: item 2 left, a new item 4 in an empty place, the second room's box
    // emptied; the file says so.
    NowTime = {kNow + 50, 0};
    ITEM_deleteItem(g->itemBox[0].items[1], __FILE__, __LINE__);
    g->itemBox[0].items[1] = -1;
    g->monsters[0].foodBox[7] = makeItem(4, "");
    ITEM_deleteItem(g->itemBox[1].items[0], __FILE__, __LINE__);
    g->itemBox[1].items[0] = -1;
    GUILD_itemBoxRestored = 1;
    testenv::captured([] { GUILD_saveItemBoxFile(1); });
    const std::string file = testenv::readFile("guildItemBox.txt");
    EXPECT_NE(file.find("Po\\cti\\zon\\y"), std::string::npos) << "names escaped";

    restart();
    GuildRecord* back = GUILD_getGuild(kGuild);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(tagAt(back->itemBox[0].items[0]), 1);
    EXPECT_EQ(back->itemBox[0].items[1], -1) << "not listed by the newer file";
    EXPECT_EQ(tagAt(back->monsters[0].foodBox[7]), 4);
    EXPECT_STREQ(ITEM_itemArray[back->monsters[0].foodBox[7]].part.str[ITEMSET_FIRSTNAME], "");
    EXPECT_EQ(back->itemBox[1].items[0], -1) << "the marker line of the empty box";
    EXPECT_EQ(ITEM_getUsedCount(), 2);
    EXPECT_EQ(GUILD_itemBoxRestored, 1);

    // A database save newer than the file wins over it.
    testenv::captured([&] {
        NowTime = {kNow + 60, 0};
        ASSERT_EQ(GUILD_DB_saveMonsters(back), 1);
        ASSERT_EQ(GUILD_DB_saveItemBox(back), 1);
    });
    testenv::writeFile("guildItemBox.txt", file);
    restart();
    EXPECT_EQ(ITEM_getUsedCount(), 2);
}

TEST_P(GuildBoxFiles, WritersSkipOtherServersBoxesAbandonWhenBusyAndKeepTheOldFile) {
    GuildRecord* home = guild(kGuild, 0b001);
    GuildRecord* other = guild(20001, 0b001, 2);
    home->itemBox[0].items[0] = makeItem(1);
    other->itemBox[0].items[0] = makeItem(2);
    GUILD_itemBoxRestored = 0;
    testenv::captured([] { GUILD_saveItemBoxFile(1); });
    EXPECT_EQ(testenv::readFile("guildItemBox.txt"), "") << "never written before it was read";
    GUILD_itemBoxRestored = 1;
    // Both intervals 0: every pass writes.
    testenv::captured([] {
        GUILD_breedingRoomFileStep();
        GUILD_itemBoxFileStep();
    });
    const std::string rooms = testenv::readFile("breedingRoom.txt");
    const std::string boxes = testenv::readFile("guildItemBox.txt");
    EXPECT_NE(rooms.find("20001,0,"), std::string::npos);
    EXPECT_EQ(boxes.find("20001,"), std::string::npos);
    EXPECT_NE(boxes.find("10001,0,"), std::string::npos);
    GUILD_busyFlag2.store(1);
    NowTime = {kNow + 1, 0};
    testenv::captured([] {
        GUILD_saveBreedingRoom(1);
        GUILD_saveItemBoxFile(1);
    });
    GUILD_busyFlag2.store(0);
    EXPECT_EQ(testenv::readFile("breedingRoom.txt"), rooms);
    EXPECT_EQ(testenv::readFile("guildItemBox.txt"), boxes);
    EXPECT_FALSE(std::ifstream("breedingRoom.txt.tmp").good());
    // A state directory that cannot be written to says so and keeps the stamp.
    DBTEST_SET(storedir, "./no/such/dir");
    GUILD_lastBreedingRoomSave = 5;
    const std::string out = testenv::captured([] { GUILD_saveBreedingRoom(1); });
    EXPECT_NE(out.find("GuildMonsterBackupFileNotOpen"), std::string::npos) << out;
    EXPECT_EQ(GUILD_lastBreedingRoomSave, 5u);
}

TEST_P(GuildBoxFiles, TitlesComeBackAndABadTitleBecomes31) {
    GuildRecord* g = guild(kGuild, 0b001);
    GuildMemberRow a{};
    std::strcpy(a.cdkey, "a,b");
    a.registNumber = 1;
    a.titleId = 4;
    GuildMemberRow b = a;
    std::strcpy(b.cdkey, "bee");
    b.titleId = 40;
    GUILD_DB_addMemberRow(g, a);
    GUILD_DB_addMemberRow(g, b);
    std::string out = testenv::captured([] { GUILD_writeTitleList(); });
    EXPECT_NE(out.find("guildTitleError : guildID : 10001 CdKey : bee registNumber : 1 titleID : 40"),
              std::string::npos)
        << out;
    EXPECT_NE(testenv::readFile("guildTitleList.txt").find("10001,bee,1,31,0"), std::string::npos);
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) g->members[i].guildTitleId = g->members[i].memberTitle = 0;
    testenv::writeFile("guildTitleList.txt",
                       testenv::readFile("guildTitleList.txt") + "10001,nobody,3,2,0\n10001,x\n77,x,1,1,0\n");
    out = testenv::captured([] { GUILD_readTitleList(); });
    EXPECT_EQ(GUILD_findMember(g, "a,b", 1)->guildTitleId, 4);
    EXPECT_EQ(GUILD_findMember(g, "bee", 1)->memberTitle, 31);
    EXPECT_NE(out.find("characterDataNotFound nobody : 3"), std::string::npos) << out;
    EXPECT_NE(out.find("guildID 77 not found"), std::string::npos) << out;
}

// A seeded run: items move between the places of both boxes of three rooms, some are eaten, saves
// are taken as copies and written in queue order, the item-box file is written now and then, and at
// random points the server "crashes". Each item then lies in one place, and the boxes are those of the
// last committed save or of a later file.
TEST_P(GuildBoxFiles, ASeededRunOfMovesSavesAndRestartsKeepsEachItemInOnePlace) {
    std::mt19937 rng(4242);
    GuildRecord* g = guild(kGuild, 0b111);
    testenv::captured([&] { ASSERT_EQ(GUILD_DB_saveMonsters(g), 1); });
    GUILD_itemBoxRestored = 1;
    int nextTag = 1;
    auto places = [](GuildRecord* gg, int slot, int kind) {
        return kind == 0 ? gg->itemBox[slot].items : gg->monsters[slot].foodBox;
    };
    auto tags = [&](GuildRecord* gg) {
        std::map<int, int> seen;
        for (int s = 0; s < 3; ++s)
            for (int kind = 0; kind < 2; ++kind)
                for (int p = 0; p < GUILD_MONSTER_BOX; ++p)
                    if (const int t = tagAt(places(gg, s, kind)[p]); t >= 0) ++seen[t];
        return seen;
    };
    for (int round = 0; round < 6; ++round) {
        std::map<int, int> committed = tags(g);
        for (int step = 0; step < 40; ++step) {
            const int slot = static_cast<int>(rng() % 3), kind = static_cast<int>(rng() % 2);
            const int p = static_cast<int>(rng() % GUILD_MONSTER_BOX);
            int32_t& at = places(g, slot, kind)[p];
            switch (rng() % 4) {
                case 0:  // an item put in
                    if (at == -1) at = makeItem(nextTag++);
                    break;
                case 1: {  // moved to another place
                    int32_t& to =
                        places(g, static_cast<int>(rng() % 3), static_cast<int>(rng() % 2))[rng() % 20];
                    if (&to != &at) std::swap(at, to);
                    break;
                }
                case 2:  // eaten or taken out
                    if (at != -1) {
                        ITEM_deleteItem(at, __FILE__, __LINE__);
                        at = -1;
                    }
                    break;
                default: {  // a save and now and then the file
                    NowTime.sec += 1 + static_cast<int>(rng() % 3);
                    GuildSaveCopy* copy = new GuildSaveCopy{};
                    copy->guild = *g;
                    copy->guild.members = nullptr;
                    copy->boxes = GUILD_DB_snapshotBoxes(g);
                    testenv::captured([&] {
                        ASSERT_EQ(GUILD_DB_writeMonsters(&copy->guild), 1);
                        ASSERT_EQ(GUILD_DB_writeItemBox(&copy->guild, copy->boxes), 1);
                    });
                    GUILD_DB_freeSaveCopy(copy);
                    committed = tags(g);
                    if (rng() % 2) testenv::captured([] { GUILD_saveItemBoxFile(1); });
                }
            }
        }
        const std::map<int, int> live = tags(g);
        restart();
        g = GUILD_getGuild(kGuild);
        ASSERT_NE(g, nullptr);
        const std::map<int, int> back = tags(g);
        for (const auto& [tag, n] : back) EXPECT_EQ(n, 1) << "item " << tag << " in " << n << " places";
        EXPECT_TRUE(back == committed || back == live) << "round " << round;
        EXPECT_EQ(ITEM_getUsedCount(), static_cast<int>(back.size()));
        NowTime.sec += 5;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, GuildBoxFiles, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("MariaDB") : std::string("Sqlite");
                         });

}  // namespace
