// The guild item-box pet jobs on a fresh SQLite file: a store writes the row from the copy queued with
// it and lets the kept pet go; a store whose pet left the box removes only its own row; a take fills
// the live pet on the main loop and removes the row only then; the workers run on their own threads
// while the main loop changes the pets (the ThreadSanitizer run checks they never touch them).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_keys.h"
#include "core/setup_config.h"
#include "db/db_char.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "orm/sql_conn.h"
#include "support/e2e_login.h"
#include "test_db_queue_fixture.h"
#include "test_world_fixture.h"

namespace {

// Drives the guild box pet jobs through their two halves: a worker thread runs the SQL, then
// DB_runCompletions on the test's own thread updates the box and the pets. The fixture gives the
// tests one guild with one box in use, and they check both the tbl_guildItemBoxPet rows and the
// box's slot state after a half has run. Some operations need two rounds, because the completion
// of the first job queues a delete that a second worker run carries out. Box slots and box
// positions are separate numbers: pets and petSlots go by slot, rowJobs by position.
constexpr int kGuild = 7;
constexpr int kRoom = 2;

class BoxPetJobs : public dbtest::SqliteQueueFixture<16> {
  protected:
    void SetUp() override {
        SqliteQueueFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        SetupConfig.servernumber = 3;
        guild_ = GUILD_allocGuild();
        ASSERT_NE(guild_, nullptr);
        guild_->guildID = kGuild;
        box_ = &guild_->itemBox[1];
        box_->used = 1;
        box_->roomNumber = kRoom;
        savedList_ = GUILD_list;
        GUILD_list = guild_;
    }
    void TearDown() override {
        // The list gets its old head back before the guild is freed, so GUILD_list never points at
        // a freed record.
        GUILD_list = savedList_;
        GUILD_freeGuild(guild_);
        SqliteQueueFixture::TearDown();
    }
    static Chara* pet(const char* name, int level) {
        Chara* p = CHAR_takeFreeEntry(1);
        // EXPECT instead of ASSERT, since a fatal assertion cannot return from a function with a
        // result; the null check below does the leaving.
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        CHAR_initChara(p, CHAR_TYPEPET);
        p->data[CHAR_USE] = 1;
        p->data[CHAR_OBJINDEX] = -1;
        p->data[CHAR_LV] = level;
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", name);
        return p;
    }
    // Puts the pet into box slot k at the position as the box does, and queues its store.
    void keep(int k, int position, Chara* p) {
        // The slot is filled before the store is queued. The assertion at the end returns from
        // this helper alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        box_->pets[k].used = 1;
        box_->pets[k].boxPosition = position;
        box_->petSlots[k].kept = p;
        ASSERT_TRUE(DB_queueStoreBoxPet(guild_, box_, k));
    }
    // Runs queued jobs until a step reports nothing more to do, then joins, so the caller can read
    // rows and pets without racing the worker. Completions are left to the caller, which lets a
    // test look at the state between the two halves.
    static void workOnThread() {
        std::thread worker([] {
            while (DB_workerStep(0)) {
            }
        });
        worker.join();
    }
    static int rows(int position) {
        return e2e::count("SELECT count(*) FROM tbl_guildItemBoxPet WHERE guildID=" + std::to_string(kGuild) +
                          " AND RoomID=" + std::to_string(kRoom) +
                          " AND BoxPosition=" + std::to_string(position));
    }
    static std::string nameAt(int position) {
        SqlConn conn;
        char name[32] = "";
        const int32_t g = kGuild, r = kRoom, p = position;
        conn.exec("SELECT Name FROM tbl_guildItemBoxPet WHERE guildID=? AND RoomID=? AND BoxPosition=?", g, r,
                  p, sqlInto(name));
        return name;
    }
    GuildRecord* guild_ = nullptr;
    GuildItemBox* box_ = nullptr;
    GuildRecord* savedList_ = nullptr;
    // A member, so the temporary directory is entered before SetUp opens the database and left
    // after TearDown.
    dbtest::InTempDir dir_;
};

TEST_F(BoxPetJobs, StoreWritesTheQueuedCopyAndFreesTheKeptPet) {
    Chara* p = pet("wolf", 12);
    ASSERT_NO_FATAL_FAILURE(keep(0, 2, p));
    // A change after the store was queued is not what the row holds.
    std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", "later");
    workOnThread();
    EXPECT_EQ(rows(2), 1);
    EXPECT_EQ(nameAt(2), "wolf");
    EXPECT_EQ(e2e::count("SELECT ServerID FROM tbl_guildItemBoxPet"), 3);
    EXPECT_EQ(e2e::count("SELECT Lv FROM tbl_guildItemBoxPet"), 12);
    DB_runCompletions();
    EXPECT_EQ(box_->petSlots[0].kept, nullptr);
    EXPECT_EQ(box_->petSlots[0].storeJob, 0);
    EXPECT_EQ(box_->pets[0].used, 1);
    EXPECT_EQ(box_->rowJobs[2], 0);
    EXPECT_EQ(p->data[CHAR_USE], 0) << "the kept pet's entry is freed after the store";
}

// The first worker run still inserts the row, as the job was queued with its copy. The completion
// then finds the slot no longer keeping the pet and queues a delete for position 1, which the
// second run performs.
TEST_F(BoxPetJobs, StoreWhosePetWasTakenOutRemovesOnlyItsOwnRow) {
    Chara* p = pet("wolf", 12);
    ASSERT_NO_FATAL_FAILURE(keep(0, 1, p));
    // Another pet's row at position 3 must survive.
    DbBoxPetRow other{};
    std::strcpy(other.str[0], "bear");
    {
        SqlConn conn;
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, other, kGuild, 3, kRoom, 3));
    }
    // The player takes the kept pet back before the store ran.
    box_->pets[0].used = 0;
    box_->petSlots[0] = GuildBoxPetSlot{};
    workOnThread();
    EXPECT_EQ(rows(1), 1);
    DB_runCompletions();
    EXPECT_EQ(box_->rowJobs[1], 1) << "the position stays busy until the delete ran";
    workOnThread();
    DB_runCompletions();
    EXPECT_EQ(rows(1), 0);
    EXPECT_EQ(rows(3), 1);
    EXPECT_EQ(box_->rowJobs[1], 0);
    EXPECT_EQ(p->data[CHAR_USE], 1) << "the pet taken back stays the player's";
}

// Slot 2 takes the row at position 4. The first round reads the row and fills the pet in the
// completion, the second deletes the row, so a stop between them leaves the data in the table.
TEST_F(BoxPetJobs, TakeFillsTheLivePetOnTheMainLoopThenRemovesTheRow) {
    DbBoxPetRow stored{};
    Chara* original = pet("tiger", 30);
    DB_boxPetRowFromChara(original, stored);
    std::strcpy(stored.str[1], "Stripes");
    {
        SqlConn conn;
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom, 4));
    }
    Chara* live = pet("tiger", 1);
    live->data[CHAR_ACTIVE] = 4;
    // Differs from the stored row's owner data, to show that the load keeps the live pet's own
    // value.
    live->data[CHAR_PET_OWNERREGISTNUMBER] = 55;
    ASSERT_TRUE(DB_queueTakeBoxPet(guild_, box_, 2, 4, live));
    EXPECT_EQ(box_->rowJobs[4], 1);
    workOnThread();
    EXPECT_EQ(live->data[CHAR_LV], 1) << "the worker leaves the live pet alone";
    EXPECT_EQ(rows(4), 1) << "no row goes before a pet holds its data";
    DB_runCompletions();
    EXPECT_EQ(live->data[CHAR_LV], 30);
    EXPECT_STREQ(CHAR_getChar(live, 1), "Stripes");
    EXPECT_EQ(live->data[CHAR_PET_OWNERREGISTNUMBER], 55);
    EXPECT_EQ(live->data[CHAR_ACTIVE], 1);
    EXPECT_EQ(box_->petSlots[2].loading, nullptr);
    EXPECT_EQ(rows(4), 1);
    workOnThread();
    DB_runCompletions();
    EXPECT_EQ(rows(4), 0);
    EXPECT_EQ(box_->rowJobs[4], 0);
}

// The completion must compare the slot with the pet it was queued for: here the pet itself still
// looks ready, but the slot has been reset.
TEST_F(BoxPetJobs, TakeWhoseSlotNoLongerWaitsKeepsTheRowAndThePet) {
    DbBoxPetRow stored{};
    // The ints array starts at CHAR_COMMON_FIRST, so a character field's index is shifted down by
    // that much.
    stored.ints[CHAR_LV - CHAR_COMMON_FIRST] = 30;
    {
        SqlConn conn;
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom, 0));
    }
    Chara* live = pet("tiger", 1);
    live->data[CHAR_ACTIVE] = 4;
    ASSERT_TRUE(DB_queueTakeBoxPet(guild_, box_, 0, 0, live));
    box_->petSlots[0] = GuildBoxPetSlot{};  // the slot moved on (another pet, a swap)
    workOnThread();
    maptest::captured([] { DB_runCompletions(); });
    EXPECT_EQ(live->data[CHAR_LV], 1);
    EXPECT_EQ(rows(0), 1);
    // A pending delete would keep the position busy, so 0 also shows that none was queued.
    EXPECT_EQ(box_->rowJobs[0], 0);
}

// The reverse of the case before: the slot still points at this entry, and CHAR_ACTIVE, no longer
// 4, is what tells that the pet in it is not the one that asked.
TEST_F(BoxPetJobs, TakeWhosePetEntryWasFreedAndMadeAgainKeepsTheRow) {
    DbBoxPetRow stored{};
    stored.ints[CHAR_LV - CHAR_COMMON_FIRST] = 30;
    {
        SqlConn conn;
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom, 2));
    }
    Chara* live = pet("tiger", 1);
    live->data[CHAR_ACTIVE] = 4;
    ASSERT_TRUE(DB_queueTakeBoxPet(guild_, box_, 0, 2, live));
    // Its owner left: the entry went back and another pet was made in it.
    live->data[CHAR_ACTIVE] = 1;
    workOnThread();
    maptest::captured([] { DB_runCompletions(); });
    EXPECT_EQ(live->data[CHAR_LV], 1);
    EXPECT_EQ(rows(2), 1);
}

// A failed read must still end the load: CHAR_ACTIVE goes from 4 to 1, and slot and position are
// released, while level 9 stays.
TEST_F(BoxPetJobs, TakeOfAMissingRowLeavesThePetAndEndsItsLoad) {
    Chara* live = pet("tiger", 9);
    live->data[CHAR_ACTIVE] = 4;
    ASSERT_TRUE(DB_queueTakeBoxPet(guild_, box_, 1, 3, live));
    maptest::captured([] { workOnThread(); });
    DB_runCompletions();
    EXPECT_EQ(live->data[CHAR_LV], 9);
    EXPECT_EQ(live->data[CHAR_ACTIVE], 1);
    EXPECT_EQ(box_->petSlots[1].loading, nullptr);
    EXPECT_EQ(box_->rowJobs[3], 0);
}

TEST_F(BoxPetJobs, WorkersRunBesideAMainLoopChangingThePets) {
    Chara* kept = pet("wolf", 5);
    Chara* taken = pet("bear", 1);
    taken->data[CHAR_ACTIVE] = 4;
    DbBoxPetRow stored{};
    stored.ints[CHAR_LV - CHAR_COMMON_FIRST] = 40;
    {
        SqlConn conn;
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom, 4));
    }
    ASSERT_NO_FATAL_FAILURE(keep(0, 1, kept));
    ASSERT_TRUE(DB_queueTakeBoxPet(guild_, box_, 3, 4, taken));
    std::thread worker([] {
        while (DB_workerStep(0)) {
        }
    });
    // The main loop goes on showing and changing the pets meanwhile.
    for (int i = 0; i < 200; ++i) {
        kept->data[CHAR_HP] = i;
        taken->data[CHAR_HP] = i;
        std::snprintf(CHAR_getChar(kept, CHAR_NAME), 32, "w%d", i);
    }
    worker.join();
    // The worker may have ended before any completion ran, so the delete of row 4 is not queued
    // until now. This call has to run the completions and that follow-up job too.
    DB_finishQueuedJobs(1000);
    EXPECT_EQ(nameAt(1), "wolf");
    EXPECT_EQ(taken->data[CHAR_LV], 40);
    EXPECT_EQ(rows(4), 0);
    EXPECT_EQ(box_->rowJobs[1] + box_->rowJobs[4], 0);
}

// The same row is stored three times, and just the one at position 3 of this room may appear: 7
// lies outside the pets array, and a pet in slot 1 would mean the room was ignored.
TEST_F(BoxPetJobs, TheLoadShowsEachStoredPetAtItsPosition) {
    DbBoxPetRow stored{};
    stored.ints[CHAR_LV - CHAR_COMMON_FIRST] = 33;
    std::strcpy(stored.str[0], "lynx");
    std::strcpy(stored.str[1], "Spots");
    {
        SqlConn conn;
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom, 3));
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom, 7));      // past the five positions
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom + 1, 1));  // another room
    }
    ASSERT_TRUE(DB_queueLoadGuildBoxPets(guild_, box_));
    workOnThread();
    DB_runCompletions();
    for (int k = 0; k < GUILD_BOX_PETS; ++k) EXPECT_EQ(box_->pets[k].used, k == 3 ? 1 : 0) << k;
    EXPECT_STREQ(box_->pets[3].name, "lynx");
    EXPECT_STREQ(box_->pets[3].ownName, "Spots");
    EXPECT_EQ(box_->pets[3].level, 33);
    EXPECT_EQ(box_->pets[3].boxPosition, 3);
}

TEST_F(BoxPetJobs, DeletingABoxsPetsRemovesOnlyThatRoomsRows) {
    ASSERT_TRUE(DB_queueDeleteGuildBoxPets(kGuild, kRoom));
    workOnThread();
    // Finishes the first delete before the inserts below, which it could otherwise remove in place
    // of the second one.
    DB_runCompletions();  // an empty room
    DbBoxPetRow stored{};
    {
        SqlConn conn;
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom, 0));
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom, 1));
        ASSERT_TRUE(GUILD_DB_insertBoxPet(conn, stored, kGuild, 3, kRoom + 1, 0));
    }
    ASSERT_TRUE(DB_queueDeleteGuildBoxPets(kGuild, kRoom));
    workOnThread();
    DB_runCompletions();
    EXPECT_EQ(rows(0) + rows(1), 0);
    // Three rows went in and two belonged to kRoom, so the one left is the neighbouring room's.
    EXPECT_EQ(e2e::count("SELECT count(*) FROM tbl_guildItemBoxPet"), 1);
}

}  // namespace
