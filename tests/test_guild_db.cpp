// The guild rows on the real schema (SQLite temp file, and the test MariaDB when DRAVO_MYSQL_* is set):
// founding writes the guild row and three breeding rooms or is refused at the server's limit; the
// start-up load rebuilds guilds, room types, monster slots and members and removes idle guilds; the
// guild and monster saves; titles, closeness, the getGuild summary and the backup of a dissolved guild.

#include <memory>
#include <string>

#include "char/char_base.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "guild/guild_db.h"
#include "test_db_char_store.h"
#include "test_db_fixture.h"

namespace {

constexpr int kServer = 1;
// SetUp puts this second into NowTime, so idle times and save intervals count from a fixed point.
// Cases that need time to pass add to NowTime.sec themselves.
constexpr int32_t kNow = 1700000000;

// Runs each case on the engine named by the bool parameter: false is SQLite, true is MariaDB.
// SetUp opens a database and builds the job queue and the id slot table, and TearDown empties the
// guild list, which is global and would otherwise carry guilds into the next case. No worker is
// started: a case queues a job, calls the worker function with its id on the test thread, then
// reads the result from the job or from the tables.
class GuildDb : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        mysql_ = GetParam();
        // The skip has to leave SetUp before anything is allocated or opened, because TearDown
        // returns at once for a skipped case and would release nothing.
        DBTEST_SKIP_WITHOUT_MYSQL(mysql_);
        TRANSLATE_load("/nonexistent/msg.yml");
        SetupConfig.servernumber = kServer;
        // Four guilds are the limit the founding case reaches with ids 10001 to 10004. It also
        // sizes the slot table below.
        SetupConfig.guildnum = 4;
        SetupConfig.beforemoney = 777;
        SetupConfig.guildSaveInterval = 600;
        DBTEST_SET(gameservname, "east_zone_Alpha");
        NowTime = {kNow, 0};
        // A fatal assertion inside a helper only returns from that helper. The wrapper makes a
        // failed open end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(db_.open(mysql_, "guild"));
        ASSERT_EQ(DB_initQueue(32), 1);
        // With guildnum 4 this gives 9 slots, indexes 0 to 8. A guild of this server is looked up
        // at its id modulo 10000, so 10003 uses slot 3. The braces zero the array, which marks the
        // ids as free.
        GUILD_idSlotNum = 2 * SetupConfig.guildnum + 1;
        GUILD_idSlots = new int32_t[GUILD_idSlotNum]{};
    }
    void TearDown() override {
        if (IsSkipped()) return;
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        // The pointer and the count are reset together with the array, so code running between two
        // cases never sees a size that belongs to freed memory.
        delete[] GUILD_idSlots;
        GUILD_idSlots = nullptr;
        GUILD_idSlotNum = 0;
        db_.close();
    }

    // A guild row as founding writes it, with its three breeding rooms.
    static void addGuildRow(int id, int server, int lastAccess, int guildMark = 5) {
        // The name is built from the id, as in G10001, so a case can tell the stored name from one
        // changed in memory. A guildMark of -1 is written as it is; its special meaning is applied
        // by the load.
        dbtest::runSql(
            "INSERT INTO tbl_guild (guildID, CdKey, RegistNumber, serverNumber, roomType, guildName, "
            "roomName, "
            "createTime, lastAccess, guildMark, titleName0, commition0, floorID) VALUES (" +
            std::to_string(id) + ", 'boss', 2, " + std::to_string(server) + ", 0, 'G" + std::to_string(id) +
            "', 'Hall', 100, " + std::to_string(lastAccess) + ", " + std::to_string(guildMark) +
            ", 'Chief', 31, -1)");
        // Only the key columns and isUse are given, so the monster columns start with the schema's
        // defaults. Cases that need a monster update the room afterwards.
        for (int room = 0; room < 3; ++room)
            dbtest::runSql(
                "INSERT INTO tbl_guildMonster (guildID, roomNumber, CdKey, RegistNumber, isUse) VALUES (" +
                std::to_string(id) + ", " + std::to_string(room) + ", 'boss', 2, 0)");
    }
    static void addMember(const std::string& cdkey, int reg, int guildId, int title, int seq,
                          const char* name = "m") {
        // Level, face number and own title are fixed, so the load case can check them against
        // known values. The guild id is not checked against tbl_guild, which lets a case add a
        // member whose guild has no row.
        dbtest::runSql(
            "INSERT INTO tbl_character (CdKey, RegistNumber, Name, guildID, titleID, sequence, Lv, "
            "FaceImageNumber, OwnTitle) VALUES ('" +
            cdkey + "', " + std::to_string(reg) + ", '" + name + "', " + std::to_string(guildId) + ", " +
            std::to_string(title) + ", " + std::to_string(seq) + ", 12, 30001, 'own')");
    }
    // Puts a request in the queue and returns its job id without running it. The guild record of a
    // founding travels in payload2, the guild id of a backup in arg.
    static int queue(int command, void* payload1, void* payload2, int arg = 0) {
        DbJob req = DB_systemRequest(command);
        req.arg = arg;
        req.payload1 = payload1;
        req.payload2 = payload2;
        const int id = DB_addQue(&req, 1);
        EXPECT_GE(id, 0);
        return id;
    }
    // Builds a guild in memory only; a case that needs its rows calls addGuildRow with the same
    // id. The record starts as CREATED, a state the monster save skips, so save cases switch it to
    // ACTIVE first.
    static GuildRecord* newGuild(int id) {
        GuildRecord* g = GUILD_allocGuild();
        g->guildID = id;
        std::strcpy(g->CdKey, "boss");
        g->RegistNumber = 2;
        g->serverNumber = kServer;
        g->roomType = 0;
        std::strcpy(g->guildName, "Alpha");
        std::strcpy(g->roomName, "Hall");
        g->createTime = g->lastAccess = kNow;
        g->state = GUILD_STATE_CREATED;
        return g;
    }

    bool mysql_ = false;
    dbtest::MigratedDatabase db_;
};

TEST_P(GuildDb, FoundingWritesTheGuildRowAndThreeBreedingRooms) {
    GuildRecord* g = newGuild(10001);
    const int job = queue(DBCMD_CREATE_GUILD, nullptr, g);
    EXPECT_EQ(GUILD_DB_createGuild(job), 1);
    // Result 0 stands for a founded guild; the refusals in the next case leave 3.
    EXPECT_EQ(DB_getJob(job)->result, 0);
    SqlConn conn;
    char title[32] = {};
    int32_t rights = 0, server = 0, floor = 0;
    ASSERT_TRUE(
        conn.exec("SELECT titleName0, commition0, serverNumber, floorID FROM tbl_guild WHERE guildID=?",
                  g->guildID, sqlInto(title), sqlInto(rights), sqlInto(server), sqlInto(floor)));
    // newGuild sets no title, so the text found in the row was put there by the founding itself,
    // from message 1428. The rights value 31 comes from the same place.
    EXPECT_STREQ(title, TRANSLATE_getText(1428));
    EXPECT_EQ(rights, 31);
    EXPECT_EQ(server, kServer);
    EXPECT_EQ(floor, -1);
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guildMonster WHERE guildID=10001 AND isUse=0"), 3);
    GUILD_freeGuild(g);
}

// Two ways to be refused are covered: the server already has guildnum guilds, or the record has no
// usable id. Both leave result 3, and only the message text differs.
TEST_P(GuildDb, FoundingAtTheServersLimitOrWithoutAnIdIsRefused) {
    for (int id = 10001; id <= 10004; ++id) addGuildRow(id, kServer, kNow);
    addGuildRow(20001, 2, kNow);  // another server's guild does not count
    // rowsBefore counts this server's guild rows at the moment of founding. At 4 the limit refuses
    // a valid id; at 3 there is still room, so the refusal can only come from guildId.
    const struct {
        const char* what;
        int rowsBefore;
        int guildId;
        const char* servName;
        const char* shown;  // the server name in message 2033, null: no message
    } cases[] = {
        {"limit, name after the last underscore", 4, 10005, "east_zone_Alpha", "Alpha"},
        {"limit, name without underscores", 4, 10005, "Solo", "Solo"},
        {"no free id slot", 3, -1, "Solo", "Solo"},
        {"id below -1", 3, -5, "Solo", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 10004 is removed and put back as the case needs, so the count is 3 or 4 whatever the
        // previous pass left. Its rooms go too, or adding the guild again would insert them a
        // second time.
        dbtest::runSql("DELETE FROM tbl_guild WHERE guildID=10004");
        dbtest::runSql("DELETE FROM tbl_guildMonster WHERE guildID=10004");
        if (c.rowsBefore == 4) addGuildRow(10004, kServer, kNow);
        DBTEST_SET(gameservname, c.servName);
        GuildRecord* g = newGuild(c.guildId);
        const int job = queue(DBCMD_CREATE_GUILD, nullptr, g);
        // The refusal's output is captured to keep the test log readable. Expectations inside the
        // lambda still count for the running test.
        testenv::captured([&] { EXPECT_EQ(GUILD_DB_createGuild(job), 0); });
        EXPECT_EQ(DB_getJob(job)->result, 3);
        // The job's text may be null when no message was set, and building a std::string from null
        // is undefined, so null is read as empty.
        const std::string text = DB_getJob(job)->text ? DB_getJob(job)->text : "";
        if (c.shown)
            EXPECT_EQ(text, TRANSLATE_format(nullptr, 0, 2033, c.shown));
        else
            EXPECT_EQ(text, "");
        EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guild WHERE guildID=10005"), 0);
        GUILD_freeGuild(g);
    }
}

TEST_P(GuildDb, StartUpLoadGivesRoomTypesByMemberCount) {
    // The counts sit on both sides of each step: up to 10 members give type 0, 11 to 80 give type
    // 1, and 81 gives type 2. The stored roomType is 0 in all four rows, so the types checked
    // below come from counting members.
    const struct {
        int id, members, roomType;
    } cases[] = {{10001, 10, 0}, {10002, 11, 1}, {10003, 80, 1}, {10004, 81, 2}};
    for (const auto& c : cases) {
        addGuildRow(c.id, kServer, kNow);
        for (int k = 0; k < c.members; ++k)
            addMember("a" + std::to_string(c.id) + "_" + std::to_string(k), k, c.id, 31, k + 1);
    }
    ASSERT_EQ(GUILD_DB_loadAllGuilds(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        GuildRecord* g = GUILD_getGuild(c.id);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->roomType, c.roomType);
        EXPECT_EQ(g->memberCount, c.members);
        // Used entries are counted apart from memberCount, because the two are separate data and
        // could drift from each other.
        int used = 0;
        for (int i = 0; i < GUILD_MEMBER_MAX; ++i) used += g->members[i].use;
        EXPECT_EQ(used, c.members);
        EXPECT_EQ(GUILD_idSlots[c.id % 10000], 1);
    }
    // A second load does nothing while the list holds guilds.
    dbtest::runSql("DELETE FROM tbl_guild");
    // The call still reports success. With tbl_guild now empty, the guild found on the next line
    // can only be the one kept from the first load.
    EXPECT_EQ(GUILD_DB_loadAllGuilds(), 1);
    EXPECT_NE(GUILD_getGuild(10001), nullptr);
}

TEST_P(GuildDb, StartUpLoadReadsFieldsMembersAndMonsterSlots) {
    addGuildRow(10001, kServer, kNow, -1);
    addGuildRow(20001, 2, kNow);
    addMember("boss", 2, 10001, 0, 4, "Chief");
    addMember("m1", 1, 10001, 40, 9);
    // Ids that characters still name are kept from being handed out again.
    addMember("ghost", 1, 10003, 3, 1);
    // Room 1 is the one slot in use. It gets a pool gold and an item number, so the checks can
    // show that the gold is loaded and the item number is not.
    dbtest::runSql(
        "UPDATE tbl_guildMonster SET isUse=1, monsterName='Rex', monsterID=3, poolGold=9, roomID=2, "
        "itemBox1=5 WHERE guildID=10001 AND roomNumber=1");
    // This room has monster data but isUse stays 0, so the load must leave the slot blank instead
    // of copying name and id.
    dbtest::runSql(
        "UPDATE tbl_guildMonster SET monsterName='Zero', monsterID=8 WHERE guildID=10001 AND roomNumber=0");
    // Rooms outside 0..2 and rows of unknown guilds are ignored.
    dbtest::runSql(
        "INSERT INTO tbl_guildMonster (guildID, roomNumber, isUse, monsterID) VALUES (10001, 3, 1, 4)");
    dbtest::runSql(
        "INSERT INTO tbl_guildMonster (guildID, roomNumber, isUse, monsterID) VALUES (10001, -1, 1, 4)");
    dbtest::runSql(
        "INSERT INTO tbl_guildMonster (guildID, roomNumber, isUse, monsterID) VALUES (10009, 0, 1, 4)");
    ASSERT_EQ(GUILD_DB_loadAllGuilds(), 1);
    GuildRecord* g = GUILD_getGuild(10001);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->guildMark, 777);  // -1 reads as beforemoney
    EXPECT_STREQ(g->titleName[0], "Chief");
    EXPECT_EQ(g->commition[0], 31);
    EXPECT_STREQ(g->titleName[1], "");
    // addGuildRow writes no state, so ACTIVE is set by the load.
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    EXPECT_EQ(g->floorID, -1);
    // The slot in use keeps its row, its pool gold in its room's item box; the others are empty.
    EXPECT_EQ(g->monsters[1].isUse, 1);
    EXPECT_STREQ(g->monsters[1].monsterName, "Rex");
    EXPECT_EQ(g->monsters[1].monsterID, 3);
    EXPECT_EQ(g->itemBox[1].gold, 9);
    EXPECT_EQ(g->monsters[1].roomID, 2);
    EXPECT_EQ(g->itemBox[1].items[0], -1);  // never read back
    EXPECT_EQ(g->monsters[0].monsterID, 0);
    EXPECT_STREQ(g->monsters[0].monsterName, "");
    EXPECT_EQ(g->itemBox[0].items[0], -1);
    EXPECT_EQ(g->itemBox[0].gold, 0);
    const GuildMember* boss = GUILD_findMember(g, "boss", 2);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->guildTitleId, 0);
    EXPECT_EQ(boss->registSeq, 4);
    EXPECT_EQ(boss->level, 12);
    EXPECT_EQ(boss->graphicNo, 30001);
    EXPECT_STREQ(boss->charName, "Chief");
    EXPECT_STREQ(boss->ownTitle, "own");
    EXPECT_EQ(boss->guildId, 10001);
    // The entry is built from a table row alone, so no live character is attached to it yet.
    EXPECT_EQ(boss->owner, nullptr);
    // Another server's guild is known but takes no id slot.
    ASSERT_NE(GUILD_getGuild(20001), nullptr);
    // Slot 1 belongs to guild 10001. Slot 3 is taken through the ghost member, whose guild 10003
    // has no row, and slot 2 shows that an id nobody names stays free.
    EXPECT_EQ(GUILD_idSlots[1], 1);
    EXPECT_EQ(GUILD_idSlots[3], 1);
    EXPECT_EQ(GUILD_idSlots[2], 0);
}

TEST_P(GuildDb, IdleGuildsGoToTheBackupTablesAtStartUp) {
    // The comparison is strict: an idle time equal to GUILD_IDLE_LIMIT keeps the guild and one
    // second more removes it.
    addGuildRow(10001, kServer, kNow - GUILD_IDLE_LIMIT);      // exactly the limit: stays
    addGuildRow(10002, kServer, kNow - GUILD_IDLE_LIMIT - 1);  // one second more: removed
    addGuildRow(20001, 2, kNow - GUILD_IDLE_LIMIT - 1);        // another server's: only forgotten here
    addMember("m1", 1, 10002, 31, 1);
    const std::string out = testenv::captured([] { EXPECT_EQ(GUILD_DB_loadAllGuilds(), 1); });
    EXPECT_NE(GUILD_getGuild(10001), nullptr);
    EXPECT_EQ(GUILD_getGuild(10002), nullptr);
    EXPECT_EQ(GUILD_getGuild(20001), nullptr);
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guild WHERE guildID=10002"), 0);
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guild_bak WHERE guildID=10002"), 1);
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guildMonster WHERE guildID=10002"), 0);
    // The three breeding rooms move with the guild row, so a removed guild can be found complete
    // in the backup tables.
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guildMonster_bak WHERE guildID=10002"), 3);
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guild WHERE guildID=20001"), 1);
    // The member keeps the old id, which stays reserved.
    EXPECT_EQ(dbtest::readInt("SELECT guildID FROM tbl_character WHERE CdKey='m1'"), 10002);
    EXPECT_EQ(GUILD_idSlots[2], 1);
}

TEST_P(GuildDb, AFullMemberListDropsFurtherRows) {
    GuildRecord* g = GUILD_allocGuild();
    g->guildID = 10001;
    GuildMemberRow row{};
    // Three rows beyond the capacity are offered. Key and number both change with k, so no row can
    // be taken for a member already added.
    for (int k = 0; k < GUILD_MEMBER_MAX + 3; ++k) {
        row.registNumber = k;
        std::snprintf(row.cdkey, sizeof row.cdkey, "a%d", k);
        GuildMember* m = GUILD_DB_addMemberRow(g, row);
        if (k < GUILD_MEMBER_MAX)
            EXPECT_NE(m, nullptr);
        else
            EXPECT_EQ(m, nullptr);
    }
    // This names the row added at k = 110, so the check depends on GUILD_MEMBER_MAX being no more
    // than 110. With a larger limit that member would be in the list.
    EXPECT_EQ(GUILD_findMember(g, "a110", 110), nullptr);
    GUILD_freeGuild(g);
}

TEST_P(GuildDb, GuildSaveWritesTheRowAndReportsAMissingOne) {
    addGuildRow(10001, kServer, kNow);
    GuildRecord* g = newGuild(10001);
    g->state = GUILD_STATE_ACTIVE;
    // The pipe and the single backslash have to come back unchanged, which shows that the text is
    // stored without any escaping of its own.
    std::strcpy(g->brief, "we|meet\\here");
    // Array index and column number are the same here: titleName[3] and commition[3] go to
    // titleName3 and commition3.
    std::strcpy(g->titleName[3], "Elder");
    g->commition[3] = 7;
    g->guildMark = 55;
    EXPECT_EQ(GUILD_DB_saveGuild(g), 1);
    // An unchanged row is still one matched row (MariaDB reports 0 changed).
    EXPECT_EQ(GUILD_DB_saveGuild(g), 1);
    SqlConn conn;
    char brief[100] = {}, title[32] = {};
    int32_t rights = 0, mark = 0;
    ASSERT_TRUE(
        conn.exec("SELECT brief, titleName3, commition3, guildMark FROM tbl_guild WHERE guildID=10001",
                  sqlInto(brief), sqlInto(title), sqlInto(rights), sqlInto(mark)));
    EXPECT_STREQ(brief, "we|meet\\here");
    EXPECT_STREQ(title, "Elder");
    EXPECT_EQ(rights, 7);
    EXPECT_EQ(mark, 55);
    // Another server's guild is not written and is no failure.
    g->serverNumber = 2;
    EXPECT_EQ(GUILD_DB_saveGuild(g), 1);
    g->serverNumber = kServer;
    dbtest::runSql("DELETE FROM tbl_guild");
    // The failure shows in the return value and in a line holding the matched row count, the guild
    // id and the name.
    std::string out = testenv::captured([&] { EXPECT_EQ(GUILD_DB_saveGuild(g), 0); });
    EXPECT_NE(out.find("err:update tbl_guild updated: 0 10001 Alpha"), std::string::npos) << out;
    // The lower-level write reports the missing row as -1 where GUILD_DB_saveGuild gives 0, and it
    // prints something too.
    EXPECT_EQ(testenv::captured([&] { EXPECT_EQ(GUILD_DB_writeGuildRow(g), -1); }).empty(), false);
    GUILD_freeGuild(g);
}

TEST_P(GuildDb, MonsterSavePacksLivingMonstersAndWritesIsUseAsItIs) {
    addGuildRow(10001, kServer, kNow);
    GuildRecord* g = newGuild(10001);
    g->state = GUILD_STATE_ACTIVE;
    // Slot 0 stays empty, slot 1 lives and slot 2 has escaped. The living monster moves down to
    // room 0 while the escaped one keeps room 2 and its isUse of 2.
    g->monsters[1].isUse = 1;
    std::strcpy(g->monsters[1].monsterName, "One");
    g->monsters[1].monsterID = 11;
    g->monsters[2].isUse = 2;  // escaped
    std::strcpy(g->monsters[2].monsterName, "Two");
    g->monsters[2].monsterID = 22;
    // Item columns count from 1 and the array from 0, so items[19] is written to itemBox20.
    g->itemBox[2].items[19] = 4;
    g->itemBox[2].gold = 12;
    EXPECT_EQ(GUILD_DB_saveMonsters(g), 1);
    EXPECT_EQ(g->monsters[2].isUse, 2);  // memory is not changed by the save
    EXPECT_EQ(dbtest::readInt("SELECT monsterID FROM tbl_guildMonster WHERE guildID=10001 AND roomNumber=0"),
              11);
    EXPECT_EQ(dbtest::readInt("SELECT isUse FROM tbl_guildMonster WHERE guildID=10001 AND roomNumber=2"), 2);
    EXPECT_EQ(dbtest::readInt("SELECT itemBox20 FROM tbl_guildMonster WHERE guildID=10001 AND roomNumber=2"),
              4);
    EXPECT_EQ(dbtest::readInt("SELECT poolGold FROM tbl_guildMonster WHERE guildID=10001 AND roomNumber=2"),
              12);
    EXPECT_EQ(dbtest::readInt("SELECT updateTime FROM tbl_guildMonster WHERE guildID=10001 AND roomNumber=0"),
              kNow);
    // Slots (empty, living, living) take rooms 2, 0, 1 and load back as (living, living, empty).
    g->monsters[2].isUse = 1;
    EXPECT_EQ(GUILD_DB_saveMonsters(g), 1);
    // The second save reuses the three rooms; a count above 3 would mean it had added rows next to
    // the old ones.
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guildMonster WHERE guildID=10001"), 3);
    EXPECT_EQ(dbtest::readInt("SELECT monsterID FROM tbl_guildMonster WHERE guildID=10001 AND roomNumber=1"),
              22);
    EXPECT_EQ(dbtest::readInt("SELECT isUse FROM tbl_guildMonster WHERE guildID=10001 AND roomNumber=2"), 0);
    // The record is freed before loading, so the guild found afterwards is the one rebuilt from
    // the rows and not this one.
    GUILD_freeGuild(g);
    ASSERT_EQ(GUILD_DB_loadAllGuilds(), 1);
    GuildRecord* back = GUILD_getGuild(10001);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->monsters[0].monsterID, 11);
    EXPECT_EQ(back->monsters[1].monsterID, 22);
    EXPECT_EQ(back->monsters[2].isUse, 0);
    // Guilds being founded or dissolved, and guilds of another server, write nothing.
    dbtest::runSql("DELETE FROM tbl_guildMonster");
    // The third entry changes only the id, while serverNumber still names this server. The monster
    // save therefore tells the owner from the id, unlike the guild save, which is tested through
    // serverNumber.
    const struct {
        int state, id;
    } skipped[] = {
        {GUILD_STATE_CREATED, 10001}, {GUILD_STATE_DISSOLVING, 10001}, {GUILD_STATE_ACTIVE, 20001}};
    for (const auto& s : skipped) {
        back->state = s.state;
        back->guildID = s.id;
        // Skipping counts as success, so a caller does not take such a guild for a failed save.
        EXPECT_EQ(GUILD_DB_saveMonsters(back), 1);
        EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guildMonster"), 0);
    }
}

TEST_P(GuildDb, CharacterSaveUsesACopyAndAMissingRowDoesNotFailIt) {
    // The last access lies 1000 seconds back, more than the 600 of guildSaveInterval, so the first
    // copy is due to write the row.
    addGuildRow(10001, kServer, kNow - 1000);
    ASSERT_EQ(GUILD_DB_loadAllGuilds(), 1);
    GuildRecord* g = GUILD_getGuild(10001);
    ASSERT_NE(g, nullptr);
    Chara chara{};
    CHAR_setPtr(&chara, CHAR_GUILD_PTR, g);
    // Due: the live guild is stamped on the main loop, the copy carries the stamp.
    GuildSaveCopy* copy = GUILD_DB_makeSaveCopy(&chara);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->saveRow, 1);
    EXPECT_EQ(g->lastAccess, kNow);
    // The copy does not keep the live member list, so a save that uses it cannot reach entries the
    // main loop may change or free.
    EXPECT_EQ(copy->guild.members, nullptr);
    std::strcpy(g->guildName, "Changed");  // a change after the copy is not what the save writes
    EXPECT_TRUE(GUILD_DB_saveForCharacter(copy));
    EXPECT_EQ(dbtest::readInt("SELECT lastAccess FROM tbl_guild WHERE guildID=10001"), kNow);
    // The old name is still in the table, so the row was written from the copy and not from the
    // renamed live guild.
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guild WHERE guildName='G10001'"), 1);
    GUILD_DB_freeSaveCopy(copy);
    // Not due again within guildSaveInterval.
    NowTime.sec += 600;
    // The stamp was kNow, so exactly 600 seconds have passed and the row is not yet due; at 601,
    // one step further on, it is. A copy is made either way, and saveRow tells the save whether to
    // write the guild row.
    copy = GUILD_DB_makeSaveCopy(&chara);
    EXPECT_EQ(copy->saveRow, 0);
    GUILD_DB_freeSaveCopy(copy);
    // A row that is gone is reported and the member's save goes on.
    NowTime.sec += 1;
    copy = GUILD_DB_makeSaveCopy(&chara);
    EXPECT_EQ(copy->saveRow, 1);
    dbtest::runSql("DELETE FROM tbl_guild");
    testenv::captured([&] { EXPECT_TRUE(GUILD_DB_saveForCharacter(copy)); });
    GUILD_DB_freeSaveCopy(copy);
    // A dissolving guild's row is not due; another server's guild gives no copy.
    g->state = GUILD_STATE_DISSOLVING;
    NowTime.sec += 10000;
    // The interval is long over, so only the DISSOLVING state can keep saveRow at 0.
    copy = GUILD_DB_makeSaveCopy(&chara);
    EXPECT_EQ(copy->saveRow, 0);
    GUILD_DB_freeSaveCopy(copy);
    g->serverNumber = 2;
    EXPECT_EQ(GUILD_DB_makeSaveCopy(&chara), nullptr);
}

TEST_P(GuildDb, TitleClosenessAndTheGetGuildSummary) {
    addGuildRow(10001, kServer, kNow);
    addGuildRow(20001, 2, kNow);
    addMember("boss", 2, 10001, 0, 1, "Chief");
    addMember("m1", 1, 10001, 31, 2);
    // Two members with 5 and 6 give sums of 10 and 12, so the reset of one column can be told
    // apart from the other.
    dbtest::runSql("UPDATE tbl_character SET closenessMonster0=5, closenessMonster1=6");
    GuildMember m{};
    std::strcpy(m.cdkey, "m1");
    m.registNumber = 1;
    m.memberTitle = 3;
    // The worker writes the entry as it stood when queued: later changes of the live entry on the
    // main loop do not reach it.
    const int job = GUILD_DB_queueMemberTitle(&m);
    ASSERT_GE(job, 0);
    // The job must hold its own copy, because the next two lines turn the live entry into another
    // member with another title. Writing from the live entry would give boss title 9; the copy
    // gives m1 title 3.
    EXPECT_NE(DB_getJob(job)->payload2, &m);
    m.memberTitle = 9;
    std::strcpy(m.cdkey, "boss");
    EXPECT_EQ(GUILD_DB_setMemberTitle(job), 1);
    EXPECT_EQ(dbtest::readInt("SELECT titleID FROM tbl_character WHERE CdKey='m1'"), 3);
    EXPECT_EQ(dbtest::readInt("SELECT titleID FROM tbl_character WHERE CdKey='boss'"), 0);
    // Completion runs after the write because it clears payload2, the entry the write reads.
    EXPECT_EQ(GUILD_DB_setMemberTitleCompletion(job), 1);
    EXPECT_EQ(DB_getJob(job)->payload2, nullptr);
    GuildRecord* g = newGuild(10001);
    EXPECT_EQ(GUILD_DB_resetMonsterCloseness(GUILD_DB_queueClosenessReset(g, 1)), 1);
    EXPECT_EQ(dbtest::readInt("SELECT sum(closenessMonster1) FROM tbl_character"), 0);
    EXPECT_EQ(dbtest::readInt("SELECT sum(closenessMonster0) FROM tbl_character"), 10);
    // A slot number beyond the three monsters is accepted and reported as success.
    EXPECT_EQ(GUILD_DB_resetMonsterCloseness(GUILD_DB_queueClosenessReset(g, 7)), 1);
    GUILD_freeGuild(g);
    GuildInfoQuery q{};
    q.guildID = 10001;
    EXPECT_TRUE(GUILD_DB_queryGuildInfo(&q));
    // Both member rows are counted, and the master's name comes from the member with title 0.
    EXPECT_EQ(q.memberCount, 2);
    EXPECT_STREQ(q.masterName, "Chief");
    GuildInfoQuery other{};
    other.guildID = 20001;
    // The row of 20001 exists, but it belongs to server 2, so the query fails and leaves the name
    // empty.
    EXPECT_FALSE(GUILD_DB_queryGuildInfo(&other));
    EXPECT_STREQ(other.masterName, "");
}

TEST_P(GuildDb, BackupMovesADissolvedGuildsRowsOnceAndAFailedCopyDeletesNothing) {
    addGuildRow(10001, kServer, kNow);
    addGuildRow(10002, kServer, kNow);
    // The second round founds the same id again while its first backup is still there. The counts
    // of 1 and 3 must not grow, so the new copy takes the place of the old one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) addGuildRow(10001, kServer, kNow);
        const int job = queue(DBCMD_BACKUP_GUILD, nullptr, nullptr, 10001);
        EXPECT_EQ(DB_backupGuild(job), 1);
        EXPECT_EQ(DB_getJob(job)->result, 9);
        EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guild WHERE guildID=10001"), 0);
        EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guildMonster WHERE guildID=10001"), 0);
        EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guild_bak WHERE guildID=10001"), 1);
        EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guildMonster_bak WHERE guildID=10001"), 3);
    }
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guild WHERE guildID=10002"), 1);
    // A backup table that cannot take the copy leaves the guild's rows in place.
    dbtest::runSql("DROP TABLE tbl_guildMonster_bak");
    // Losing only the monster backup table is enough to keep both the guild row and its three
    // rooms, so nothing is deleted unless both copies succeed.
    testenv::captured([] { EXPECT_EQ(DB_backupGuildRows(10002), 0); });
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guild WHERE guildID=10002"), 1);
    EXPECT_EQ(dbtest::readInt("SELECT count(1) FROM tbl_guildMonster WHERE guildID=10002"), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, GuildDb, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             // The returned text becomes part of the test name, where googletest
                             // accepts only letters, digits and underscores, and it must differ
                             // between the parameters. It has to match the meaning of mysql_ in
                             // SetUp.
                             return info.param ? std::string("MariaDB") : std::string("SQLite");
                         });

}  // namespace
