// The account workers of the database layer on a fresh SQLite file: character deletion into the
// backup tables (and its rollback), character move between accounts with the place fix-up, the
// operator's account listing without the password, and the character-list entry format.

#include <cstring>

#include "core/alloc.h"
#include "core/translate.h"
#include "db/db_account.h"
#include "db/db_char.h"
#include "db/migrations.h"
#include "test_db_fixture.h"

namespace {

class AccountDb : public ::testing::Test {
  protected:
    void SetUp() override {
        dbtest::configureSqlite();
        ORM_initSessionPool();
        testing::internal::CaptureStdout();
        DB_runMigrations();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(DB_initQueue(8), 1);
    }
    void TearDown() override { ORM_closeSessionPool(); }

    void exec(const std::string& sql) {
        SqlConn conn;
        ASSERT_TRUE(conn.exec(sql.c_str())) << conn.lastError << "\n" << sql;
    }
    int count(const std::string& sql) {
        SqlConn conn;
        int32_t n = -1;
        EXPECT_TRUE(conn.exec(sql.c_str(), sqlInto(n))) << conn.lastError;
        return n;
    }
    void user(const char* cdkey, int seq) {
        exec(std::string(
                 "INSERT INTO tbl_user (CdKey,SequenceNumber,AccountID,AccountPassWord,EnableFlg,UseFlg) "
                 "VALUES ('") +
             cdkey + "'," + std::to_string(seq) + ",'" + cdkey + "','secret-value',1,1)");
    }
    void chara(const char* cdkey, int reg, int place, const char* name) {
        exec(std::string("INSERT INTO tbl_character (CdKey,RegistNumber,DataPlaceNumber,Name) VALUES ('") +
             cdkey + "'," + std::to_string(reg) + "," + std::to_string(place) + ",'" + name + "')");
    }
    // A queued job of the command, taken off the queue so the test runs its worker itself.
    DbJob* job(int command, const char* cdkey, int arg = 0, void* payload2 = nullptr) {
        DbJob req{};
        req.command = command;
        req.serial = -1;
        req.fd = -1;
        req.arg = arg;
        req.callback = -1;
        req.payload2 = payload2;
        std::snprintf(req.cdkey, sizeof req.cdkey, "%s", cdkey);
        const int id = DB_addQue(&req, 2);
        EXPECT_GE(id, 0);
        last = id;
        return DB_getJob(id);
    }
    template <class F>
    int run(F worker) {
        testing::internal::CaptureStdout();
        const int r = worker(last);
        out = testing::internal::GetCapturedStdout();
        return r;
    }

    int last = -1;
    std::string out;
    dbtest::InTempDir dir_;
    dbtest::ScriptState script_;
};

TEST_F(AccountDb, DeleteCopiesIntoTheBackupTablesThenDeletes) {
    user("ka", 2);
    chara("ka", 1, 0, "one");
    chara("ka", 2, 1, "two");
    exec("INSERT INTO tbl_item (CdKey, RegistNumber) VALUES ('ka', 1)");
    exec("INSERT INTO tbl_skill (CdKey, RegistNumber, SkillNum) VALUES ('ka', 1, 0)");
    DbJob* j = job(DBCMD_DELETE_CHAR, "ka", 1);
    EXPECT_EQ(run(DB_deleteCharacter), 1) << out;
    EXPECT_EQ(j->result, 1);
    EXPECT_STREQ(j->text, "");
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE CdKey='ka'"), 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character_bak WHERE CdKey='ka' and RegistNumber=1"), 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_item_bak WHERE CdKey='ka'"), 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_skill_bak WHERE CdKey='ka'"), 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_item WHERE CdKey='ka'"), 0);

    // A character that is not there.
    j = job(DBCMD_DELETE_CHAR, "ka", 9);
    EXPECT_EQ(run(DB_deleteCharacter), 0);
    EXPECT_EQ(j->result, 0);
    EXPECT_STREQ(j->text, "delete failed guildIDNotGet");
}

TEST_F(AccountDb, FailedDeleteRollsEverythingBack) {
    user("kb", 1);
    chara("kb", 1, 0, "keep");
    exec("DROP TABLE tbl_pet");  // the pet delete fails
    DbJob* j = job(DBCMD_DELETE_CHAR, "kb", 1);
    EXPECT_EQ(run(DB_deleteCharacter), 0);
    EXPECT_NE(out.find("err:delete pet"), std::string::npos) << out;
    EXPECT_EQ(j->result, 0);
    EXPECT_STREQ(j->text, "delete failed");
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE CdKey='kb'"), 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character_bak WHERE CdKey='kb'"), 0);
}

TEST_F(AccountDb, MoveTakesTheNextNumberAndFixesThePlace) {
    user("src", 3);
    user("dst", 7);
    chara("src", 3, 0, "mover");
    chara("dst", 7, 0, "resident");
    auto* q = static_cast<MoveCharRequest*>(MyAlloc(sizeof(MoveCharRequest), "test", __LINE__));
    std::memset(q, 0, sizeof *q);
    q->registNumber = 3;
    std::strcpy(q->sourceCdkey, "src");
    std::strcpy(q->targetCdkey, "dst");
    DbJob* j = job(DBCMD_MOVE_CHAR, "", 0, q);
    EXPECT_EQ(run(DB_moveCharacter), 1);
    EXPECT_EQ(j->arg, 1);
    EXPECT_STREQ(q->reply, TRANSLATE_format(nullptr, 0, 1416, "mover", "src", 3));
    EXPECT_EQ(count("SELECT DataPlaceNumber FROM tbl_character WHERE CdKey='dst' and RegistNumber=8"), 1);
    EXPECT_EQ(count("SELECT DataPlaceNumber FROM tbl_character WHERE CdKey='dst' and RegistNumber=7"), 0);
    EXPECT_EQ(count("SELECT SequenceNumber FROM tbl_user WHERE CdKey='dst'"), 8);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE CdKey='src'"), 0);
    MyFree(q, "test", __LINE__);
    j->payload2 = nullptr;
}

TEST_F(AccountDb, MoveOntoAFullAccountChangesNothing) {
    user("s2", 1);
    user("d2", 2);
    chara("s2", 1, 0, "a");
    chara("d2", 1, 0, "b");
    chara("d2", 2, 1, "c");
    MoveCharRequest q{};
    q.registNumber = 1;
    std::strcpy(q.sourceCdkey, "s2");
    std::strcpy(q.targetCdkey, "d2");
    DbJob* j = job(DBCMD_MOVE_CHAR, "", 0, &q);
    EXPECT_EQ(run(DB_moveCharacter), 1);
    EXPECT_EQ(j->arg, 0);
    EXPECT_STREQ(q.reply, TRANSLATE_format(nullptr, 0, 1417, "s2", 1));
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE CdKey='s2'"), 1);
    j->payload2 = nullptr;
}

TEST_F(AccountDb, OperatorListingLeavesThePasswordOut) {
    user("op", 0);
    chara("op", 1, 0, "x1");
    char* buffer = static_cast<char*>(MyAlloc(DB_ACCOUNT_TEXT_SIZE, "test", __LINE__));
    DbJob* j = job(DBCMD_LIST_USER, "op", 0, buffer);
    EXPECT_EQ(run(DB_listAccount), 1);
    EXPECT_EQ(j->arg, 1);
    EXPECT_NE(std::strstr(buffer, "x1"), nullptr) << buffer;
    EXPECT_EQ(std::strstr(buffer, "secret-value"), nullptr) << buffer;
    MyFree(buffer, "test", __LINE__);
    j->payload2 = nullptr;

    // Without characters the count stays 0 ("not found" for the operator).
    user("empty", 0);
    buffer = static_cast<char*>(MyAlloc(DB_ACCOUNT_TEXT_SIZE, "test", __LINE__));
    j = job(DBCMD_LIST_USER, "empty", 0, buffer);
    EXPECT_EQ(run(DB_listAccount), 1);
    EXPECT_EQ(j->arg, 0);
    MyFree(buffer, "test", __LINE__);
    j->payload2 = nullptr;
}

TEST(CharListEntry, FormatIsFieldsJoinedByBackslashZ) {
    const int32_t v[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    char out[1024];
    DB_formatCharListEntry(out, sizeof out, "nm", v, "?", -1, 100002, -1);
    EXPECT_STREQ(
        out, "nm|1\\z2\\z3\\z4\\z5\\z6\\z7\\z8\\z9\\z10\\z11\\z12\\z13\\znm\\z14\\z?\\z-1\\z100002\\z-1|");
}

}  // namespace
