// A move into or out of a guild box: the mover's save is queued at once and carries a copy of the
// boxed items made then, the state files leave the guild out until that save is written, and saves
// that write one guild's boxes are taken from the queue in the order they were queued.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/setup_config.h"
#include "db/db_queue.h"
#include "guild/guild_box_save.h"
#include "guild/guild_files.h"
#include "item/item.h"
#include "support/test_env.h"
#include "test_db_fixture.h"
#include "test_guild_fixture.h"
#include "test_job_list_stubs.h"

namespace {

using guildtest::GuildFixture;

class GuildBoxMoves : public GuildFixture {
  protected:
    void SetUp() override {
        GuildFixture::SetUp();
        if (!ITEM_itemArray) {
            ASSERT_EQ(ITEM_initItemArray(64), 1);
            ownItems_ = true;
        }
        DBTEST_SET(storedir, dir_.path());
        SetupConfig.guildItemBoxSaveInterval = 0;
        ann_ = member(1, "Ann");
        bob_ = member(2, "Bob", 11, 10);
        g_ = found(ann_);
        ASSERT_NE(g_, nullptr);
        ASSERT_EQ(GUILD_joinMember(bob_, ann_, g_->guildID), 1);
        g_->monsters[0].isUse = 1;
        g_->monsters[0].roomID = 1;
        for (int32_t& i : g_->monsters[0].foodBox) i = -1;
        for (int32_t& i : g_->itemBox[0].items) i = -1;
        GUILD_itemBoxRestored = 1;
        // Guild ids are never given twice in a run; the cases of this program found the same one.
        GuildSaveCopy all{};
        GuildBoxSnapshot seen{};
        seen.guildId = g_->guildID;
        seen.moveSeq = GUILD_boxMoveSeq(g_->guildID);
        all.boxes = &seen;
        GUILD_DB_boxSaveCommitted(&all);
    }
    int makeItem(int tag) {
        const int index = ITEM_allocItemIndex();
        ITEM_initItemDefault(index);
        ITEM_itemArray[index].used = 1;
        ITEM_itemArray[index].part.data[ITEMSET_VAR1] = tag;
        return index;
    }
    std::string itemBoxFile() {
        std::string out;
        testing::internal::CaptureStdout();
        GUILD_saveItemBoxFile(1);
        testing::internal::GetCapturedStdout();
        std::ifstream in(dir_.file("guildItemBox.txt"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<DbJob*> saves() { return jobs(DBCMD_SAVE_CHAR); }
    void TearDown() override {
        GuildFixture::TearDown();
        if (ownItems_) ITEM_endItemArray();
    }
    bool ownItems_ = false;

    testenv::TempDir dir_;
    Chara* ann_ = nullptr;
    Chara* bob_ = nullptr;
    GuildRecord* g_ = nullptr;
};

TEST_F(GuildBoxMoves, AMoveQueuesTheMoversSaveWithTheBoxAsItStoodThen) {
    const int potion = makeItem(7);
    g_->itemBox[0].items[4] = potion;
    const size_t before = saves().size();
    GUILD_boxMoved(ann_);
    const std::vector<DbJob*> queued = saves();
    ASSERT_EQ(queued.size(), before + 1);
    const DbJob* job = queued.back();
    ASSERT_NE(job->guildCopy, nullptr);
    ASSERT_NE(job->guildCopy->boxes, nullptr);
    ASSERT_EQ(job->guildCopy->boxes->items.size(), 1u);
    const GuildBoxItemCopy& c = job->guildCopy->boxes->items[0];
    EXPECT_EQ(c.place, 4);
    EXPECT_EQ(c.kind, GUILD_BOXKIND_ITEM);
    EXPECT_EQ(c.data[ITEMSET_VAR1], 7);
    // The main loop goes on changing the item; the save writes what the box held at the move.
    ITEM_itemArray[potion].part.data[ITEMSET_VAR1] = 8;
    EXPECT_EQ(job->guildCopy->boxes->items[0].data[ITEMSET_VAR1], 7);

    // A second move while the first save still waits queues another one behind it.
    g_->monsters[0].foodBox[0] = makeItem(9);
    GUILD_boxMoved(ann_);
    EXPECT_EQ(saves().size(), before + 2);
    EXPECT_EQ(saves().back()->guildCopy->boxes->items.size(), 2u);
}

TEST_F(GuildBoxMoves, TheFilesLeaveTheGuildOutUntilTheMoversSaveIsWritten) {
    g_->itemBox[0].items[0] = makeItem(1);
    const std::string id = std::to_string(g_->guildID) + ",";
    EXPECT_NE(itemBoxFile().find(id), std::string::npos);
    EXPECT_FALSE(GUILD_boxSavePending(g_));
    GUILD_boxMoved(bob_);
    EXPECT_TRUE(GUILD_boxSavePending(g_));
    EXPECT_EQ(itemBoxFile().find(id), std::string::npos);
    // A save of another member queued earlier does not carry the move.
    GuildSaveCopy older{};
    GuildBoxSnapshot old{};
    old.guildId = g_->guildID;
    old.moveSeq = GUILD_boxMoveSeq(g_->guildID) - 1;
    older.boxes = &old;
    GUILD_DB_boxSaveCommitted(&older);
    EXPECT_TRUE(GUILD_boxSavePending(g_));
    GUILD_DB_boxSaveCommitted(saves().back()->guildCopy);
    EXPECT_FALSE(GUILD_boxSavePending(g_));
    EXPECT_NE(itemBoxFile().find(id), std::string::npos);
}

TEST_F(GuildBoxMoves, AGuildOfAnotherServerIsNotCopied) {
    g_->serverNumber = 9;
    GUILD_boxMoved(ann_);
    for (const DbJob* j : saves()) EXPECT_EQ(j->guildCopy, nullptr);
}

// ---- the queue order of saves writing one guild's boxes ------------------------------------------------

class BoxSaveOrder : public dbtest::QueueOrderFixture {
  protected:
    std::vector<GuildSaveCopy> copies = std::vector<GuildSaveCopy>(8);
    std::vector<GuildBoxSnapshot> boxes = std::vector<GuildBoxSnapshot>(8);

    void TearDown() override {
        for (GuildSaveCopy& c : copies) c.boxes = nullptr;
    }
    // A waiting save of the account writing the boxes of `guild` (-1: no guild).
    void queue(int id, const char* account, int guild) {
        DbJob& j = *QueueOrderFixture::queue(id, account);
        j.command = DBCMD_SAVE_CHAR;
        if (guild != -1) {
            boxes[static_cast<size_t>(id)].guildId = guild;
            copies[static_cast<size_t>(id)].boxes = &boxes[static_cast<size_t>(id)];
            j.guildCopy = &copies[static_cast<size_t>(id)];
        }
    }
};

TEST_F(BoxSaveOrder, SavesOfOneGuildsBoxesRunInQueueOrderOthersPass) {
    queue(0, "ann", 10001);  // the mover's save
    queue(1, "bob", 10001);  // a member's save queued after the move
    queue(2, "cid", 10002);
    queue(3, "dee", -1);
    EXPECT_EQ(take(), 0);
    EXPECT_EQ(take(), 2) << "bob waits for ann's save; another guild's member passes";
    EXPECT_EQ(take(), 3);
    EXPECT_EQ(take(), -1);
    finish(0);
    EXPECT_EQ(take(), 1);
}

}  // namespace
