// The least forms of subsystems 4 to 16 start from a filled SetupConfig: tables sized, entries
// free, readers succeeding, the job queue handing out and taking back its nodes.

#include <gtest/gtest.h>

#include <string>

#include "battle/battle_services.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "ext/ext_services.h"
#include "guild/guild_services.h"
#include "item/item_services.h"
#include "map/map_services.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"
#include "test_db_fixture.h"

namespace {

// These tests drive the character tables, world tables, command hashes, guild load and NPC timing
// through their public functions and global tables, with no server loop running. The fixture
// resets SetupConfig and builds a fresh character table before each test, then drops it
// afterwards. The object, item, battle and map job tables, the database queue and the NPC table
// are set up inside the test that uses them.
class PendingForms : public ::testing::Test {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        // The record is global, so it is cleared first; otherwise a field set by an earlier test
        // would carry over into this one.
        SetupConfig = SetupConfigRecord{};
        SetupConfig.fdnum = 6;
        SetupConfig.dummynum = 2;
        SetupConfig.petnum = 3;
        SetupConfig.othercharnum = 4;
        SetupConfig.objnum = 50;
        SetupConfig.itemnum = 40;
        SetupConfig.battlenum = 5;
        SetupConfig.mapjobnum = 7;
        SetupConfig.dbquenum = 3;
        // The player count is 6 + 2 = 8. A fatal failure here makes gtest skip the test body, so
        // no test indexes a table that was not built.
        ASSERT_EQ(CHAR_initCharArray(SetupConfig.fdnum + SetupConfig.dummynum, SetupConfig.petnum,
                                     SetupConfig.othercharnum),
                  1);
    }
    void TearDown() override { CHAR_endCharArray(); }
};

TEST_F(PendingForms, CharacterTableIsSizedAndEveryEntryIsFree) {
    // The 15 entries lie in one array by kind: 0-7 players, 8-10 pets, 11-14 the others.
    ASSERT_EQ(CHAR_charaNum, 8 + 3 + 4);
    ASSERT_EQ(CHAR_playerNum, 8);
    for (int i = 0; i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        EXPECT_EQ(c->data[CHAR_INDEX], i);
        EXPECT_EQ(c->data[CHAR_USE], 0);
        // The index is in range, yet both lookups refuse the entry because its use flag is 0.
        EXPECT_EQ(CHAR_CheckCharPointer(c), 0);
        EXPECT_EQ(CHAR_getCharPointer(i), nullptr);
        // Players own a player block and a guild block; every other entry a technique block.
        EXPECT_EQ(CHAR_getPlayerExt(c) != nullptr, i < CHAR_playerNum) << i;
        EXPECT_EQ(CHAR_getPlayerAux(c) != nullptr, i < CHAR_playerNum) << i;
        EXPECT_EQ(CHAR_getPetSkills(c) != nullptr, i >= CHAR_playerNum) << i;
    }
    for (int list = 0; list < 3; ++list) {
        EXPECT_EQ(CHAR_getListStats(list).taken, 0);
        EXPECT_EQ(CHAR_getListStats(list).peak, 0);
    }
}

TEST_F(PendingForms, PointerChecksFollowTheTableBounds) {
    Chara* first = &CHAR_charaArray[0];
    Chara* pet = &CHAR_charaArray[CHAR_playerNum];
    // Setting the flag directly bypasses the free lists; the pointer checks need only the flag and
    // the position in the table.
    first->data[CHAR_USE] = 1;
    pet->data[CHAR_USE] = 1;
    EXPECT_EQ(CHAR_CheckCharPointer(first), 1);
    EXPECT_EQ(CHAR_CheckPlayerPointer(first), 1);
    EXPECT_EQ(CHAR_CheckCharPointer(pet), 1);
    EXPECT_EQ(CHAR_CheckPlayerPointer(pet), 0);
    // This address lies within the table's bounds but not at the start of an entry, so a plain
    // range comparison would wrongly accept it.
    EXPECT_EQ(CHAR_CheckCharPointer(reinterpret_cast<Chara*>(&first->data[CHAR_INDEX])),
              0);                                                          // inside an entry
    EXPECT_EQ(CHAR_CheckCharPointer(&CHAR_charaArray[CHAR_charaNum]), 0);  // one past the end
    EXPECT_EQ(CHAR_CheckCharPointer(nullptr), 0);
    EXPECT_EQ(CHAR_getCharPointer(CHAR_playerNum), pet);
    EXPECT_EQ(CHAR_CHECKINDEX(__FILE__, __LINE__, -1), 0);
    EXPECT_EQ(CHAR_CHECKINDEX(__FILE__, __LINE__, 0), 1);
}

// List 1 holds the pets and starts as 8, 9, 10. Taking two leaves 10; releasing 9 and then 8 puts
// them behind it, so the next three calls give 10, 9, 8.
TEST_F(PendingForms, FreeListsHandOutInIndexOrderAndReuseTheOldestFreed) {
    Chara* a = CHAR_takeFreeEntry(1);
    Chara* b = CHAR_takeFreeEntry(1);
    ASSERT_EQ(a, &CHAR_charaArray[CHAR_playerNum]);
    ASSERT_EQ(b, &CHAR_charaArray[CHAR_playerNum + 1]);
    EXPECT_EQ(CHAR_getListStats(1).taken, 2);
    CHAR_releaseEntry(1, b);
    CHAR_releaseEntry(1, a);
    // The third pet entry was never taken, then b and a come back in the order they were freed.
    EXPECT_EQ(CHAR_takeFreeEntry(1), &CHAR_charaArray[CHAR_playerNum + 2]);
    EXPECT_EQ(CHAR_takeFreeEntry(1), b);
    EXPECT_EQ(CHAR_takeFreeEntry(1), a);
    // The taken count went 2, 0, 3; the peak keeps the highest value and does not fall on release.
    EXPECT_EQ(CHAR_getListStats(1).peak, 3);
    testing::internal::CaptureStdout();
    // All three pets are out, so the list answers null instead of borrowing from another kind.
    EXPECT_EQ(CHAR_takeFreeEntry(1), nullptr);
    testing::internal::GetCapturedStdout();
    // Releasing more than was taken never drives the count below zero.
    for (int i = 0; i < 5; ++i) CHAR_releaseEntry(2, &CHAR_charaArray[CHAR_playerNum + 3]);
    EXPECT_EQ(CHAR_getListStats(2).taken, 0);
}

TEST_F(PendingForms, WorldTablesAreSizedFromTheConfiguration) {
    ASSERT_EQ(OBJECT_initObjectArray(SetupConfig.objnum), 1);
    ASSERT_EQ(ObjectTableNum, 50);
    for (int i = 0; i < ObjectTableNum; ++i) {
        EXPECT_EQ(ObjectTable[i].objindex, i);
        EXPECT_EQ(ObjectTable[i].type, OBJTYPE_NOUSE);
    }
    EXPECT_EQ(ObjectLiveCount, 0);

    ASSERT_EQ(ITEM_initItemArray(SetupConfig.itemnum), 1);
    EXPECT_EQ(ITEM_itemNum, 40);
    // Index 1 is within the 40 items, but nothing has been created there, so the check refuses it
    // and the integer getter answers -1.
    EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, 1), 0);
    EXPECT_EQ(ITEM_getInt(1, ITEMSET_SPECIALEFFECT), -1);
    EXPECT_EQ(ITEM_getNamePtrByJudge(-1), nullptr);

    ASSERT_EQ(BATTLE_InitBattleArray(SetupConfig.battlenum), 1);
    ASSERT_EQ(BattleNum, 5);
    for (int i = 0; i < BattleNum; ++i) {
        EXPECT_EQ(BattleArray[i].use, 0);
        EXPECT_EQ(BattleArray[i].index, i);
    }

    ASSERT_EQ(MAP_autodungeon_initMapJobQueue(SetupConfig.mapjobnum), 1);
    ASSERT_EQ(MapJobQueueNum, 7);
    for (int i = 0; i < MapJobQueueNum; ++i) EXPECT_EQ(MapJobQueue[i], -1);
    MAP_autodungeon_addMapJob(12);
    // The same number is added twice on purpose: the queue keeps duplicates, and the count reports
    // both.
    MAP_autodungeon_addMapJob(12);
    EXPECT_EQ(MAP_autodungeon_countWaitingJobs(12), 2);
    EXPECT_EQ(MAP_autodungeon_countWaitingJobs(13), 0);

    CHAT_initChannelTables();
    EXPECT_EQ(CHAT_newbieChannel[0], -1);
    EXPECT_EQ(CHAT_newbieChannel[CHAT_NEWBIECHANNEL_MAX - 1], -1);
    // The last column of the last group shows that the fill reaches the end of both dimensions.
    EXPECT_EQ(CHAT_jobChannel[CHAT_JOBCHANNEL_GROUPS - 1][CHAT_JOBCHANNEL_MAX - 1], -1);
}

TEST_F(PendingForms, GameMasterCommandsCarryTheFnv1aHashOfTheirNames) {
    EXPECT_EQ(CHATMAGIC_hash(""), 2166136261u);
    // FNV-1a xors each byte in before multiplying, modulo 2^32; multiplying first would give a
    // different value.
    EXPECT_EQ(CHATMAGIC_hash("a"), 0xe40c292cu);
    EXPECT_EQ(CHATMAGIC_hash("foobar"), 0xbf9cf968u);
    // The table's hashes are filled in by this call, so it has to precede the comparison.
    CHATMAGIC_initHashes();
    for (const ChatMagicEntry& row : ChatMagicTable) EXPECT_EQ(row.hash, CHATMAGIC_hash(row.name));
}

TEST_F(PendingForms, GuildLoadCompletesThroughTheQueueAndPrintsTheReadyLine) {
    ASSERT_EQ(DB_initQueue(SetupConfig.dbquenum), 1);
    // Without a database the guilds cannot be read, and start-up stops.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GUILD_init(), 0);
    testing::internal::GetCapturedStdout();
    dbtest::InTempDir dir;
    dbtest::configureSqlite();
    ORM_initSessionPool();
    dbtest::ScriptState script;
    testing::internal::CaptureStdout();
    // The migrations run before the second GUILD_init, which needs a database it can read.
    DB_runMigrations();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(GUILD_init(), 1);
    // The ready line contains BuildTag, so the tag is built before the completions run and print
    // it.
    SERVER_initBuildInfo();
    testing::internal::CaptureStdout();
    DB_finishQueuedJobs(5000);  // a worker's share of the job, on this thread
    // Completions come after the job itself has run; only then are the loaded flag and the printed
    // line checked.
    DB_runCompletions();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(GUILD_loaded.load(), 1);
    ASSERT_EQ(BuildTag[0], '@');
    EXPECT_NE(out.find(std::string(ServerVersion) + "c" + BuildTag), std::string::npos) << out;
    ORM_closeSessionPool();
}

TEST_F(PendingForms, NpcEntryIsReadyOnlyAfterItsInterval) {
    NpcCreateEntry entries[1] = {{.use = 1, .intervalMs = 1000, .maxCount = 2, .lastGenSec = 100}};
    NpcCreateTable = entries;
    NpcCreateNum = 1;
    // Readiness counts from the start of second 100: here 999.999 ms have passed, just short of
    // 1000, while {101, 1} is just over.
    NowTime = {100, 999999};
    EXPECT_FALSE(NPC_isCreateReady(0));
    NowTime = {101, 1};
    EXPECT_TRUE(NPC_isCreateReady(0));
    // The interval has passed, but two live against a maxCount of 2 leaves no room for another.
    entries[0].liveCount = 2;
    EXPECT_FALSE(NPC_isCreateReady(0));
    entries[0].liveCount = 0;
    // A negative interval keeps the entry from ever being ready, even with nothing alive.
    entries[0].intervalMs = -1;
    EXPECT_FALSE(NPC_isCreateReady(0));
    EXPECT_FALSE(NPC_isCreateReady(1));
    // The global points at a local array, so it is cleared before that array goes out of scope.
    // The checks above are non-fatal, so a failed one still reaches this line.
    NpcCreateTable = nullptr;
    NpcCreateNum = 0;
}

}  // namespace
