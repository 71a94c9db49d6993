// The account workers of the database layer on a fresh SQLite file: character deletion into the
// backup tables (and its rollback), character move between accounts with the place fix-up, the
// operator's account listing without the password, the character list's answers through the reply
// table, the client address a job carries, and the character-list entry format.

#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/translate.h"
#include "db/db_account.h"
#include "db/db_char.h"
#include "db/db_replies.h"
#include "db/migrations.h"
#include "guild/guild_services.h"
#include "test_db_fixture.h"
#include "support/e2e_login.h"

namespace {

// Runs the account workers against a migrated SQLite database in a temporary directory. A test
// inserts its rows with user() and chara(), queues a request with job() and then calls the worker
// itself through run(). Those two share the job id in last, so a completion can be run on the same
// job straight after its worker, and out keeps what the latest call printed. The tests then
// compare three things: the job record, the tables, and whatever the worker wrote into its
// payload.
class AccountDb : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings come before the pool and the pool before the migrations, so the tables exist
        // when a test inserts its first row.
        dbtest::configureSqlite();
        ORM_initSessionPool();
        // The migrations' console lines are captured and thrown away. The capture has to end here
        // because GoogleTest allows one stdout capture at a time and run() starts its own.
        testing::internal::CaptureStdout();
        DB_runMigrations();
        testing::internal::GetCapturedStdout();
        // A fatal failure in SetUp skips the test body, so no test goes on without a queue.
        // TearDown still runs and closes the pool.
        ASSERT_EQ(DB_initQueue(8), 1);
    }
    // The pool closes while dir_ still exists, since the fixture's members are destroyed after
    // TearDown.
    void TearDown() override { ORM_closeSessionPool(); }

    static void exec(const std::string& sql) { e2e::exec(sql); }
    static int count(const std::string& sql) { return e2e::count(sql); }
    // The password is the same fixed text for each account, and the operator listing test searches
    // its buffer for it. The seq argument becomes SequenceNumber, from which a moved character
    // gets its new number.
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
        // Fields not set below stay zero. The -1 in serial, fd and callback ties the job to no
        // connection, which suits the workers that answer through the job record or the payload.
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
        // This is the queue's own record, not the local req, so a test can read result, text and
        // arg from it after the worker has run.
        return DB_getJob(id);
    }
    // Takes a worker or a completion, as both are called with a job id and return an int. Each
    // call replaces out, so a test must look at the output before its next run().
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
    // The second character must survive. The count for the account falls from 2 to 1, which shows
    // that the delete goes by registration number and not by account alone.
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
    // Number 9 does not exist, so the worker returns 0 and leaves a text that differs from the
    // plain "delete failed" of a rolled-back delete.
    EXPECT_EQ(run(DB_deleteCharacter), 0);
    EXPECT_EQ(j->result, 0);
    EXPECT_STREQ(j->text, "delete failed guildIDNotGet");
}

TEST_F(AccountDb, DeletedCharacterLeavesItsGuildInTheCompletion) {
    user("kc", 1);
    chara("kc", 1, 0, "gone");
    exec("UPDATE tbl_character SET guildID=5, sequence=3 WHERE CdKey='kc'");
    // The record in memory has to match the database row: guild 5, with a member entry for account
    // kc and number 1. It is filled in before it is linked, and the test releases it at the end.
    GuildRecord* guild = GUILD_allocGuild();
    guild->guildID = 5;
    GuildMember& entry = guild->members[2];
    entry.use = 1;
    entry.registNumber = 1;
    std::strcpy(entry.cdkey, "kc");
    GUILD_linkGuild(guild);
    // A deletion that fails and is rolled back leaves the character in its guild.
    exec("ALTER TABLE tbl_pet RENAME TO tbl_pet_away");
    job(DBCMD_DELETE_CHAR, "kc", 1);
    EXPECT_EQ(run(DB_deleteCharacter), 0) << out;
    // The completion runs after a failed delete too and still returns 1, but it must see the
    // failure in the job and keep the member entry.
    EXPECT_EQ(run(DB_deleteCharCompletion), 1);
    EXPECT_EQ(entry.use, 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE CdKey='kc' AND guildID=5"), 1);
    exec("ALTER TABLE tbl_pet_away RENAME TO tbl_pet");
    job(DBCMD_DELETE_CHAR, "kc", 1);
    EXPECT_EQ(run(DB_deleteCharacter), 1) << out;
    // The worker leaves the guild records to the main loop.
    EXPECT_EQ(entry.use, 1);
    EXPECT_EQ(run(DB_deleteCharCompletion), 1);
    EXPECT_EQ(entry.use, 0);
    GUILD_freeGuild(guild);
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
    // The backup table must be as untouched as the live one; a row left here would describe a
    // character that still exists.
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character_bak WHERE CdKey='kb'"), 0);
}

TEST_F(AccountDb, MoveTakesTheNextNumberAndFixesThePlace) {
    user("src", 3);
    user("dst", 7);
    chara("src", 3, 0, "mover");
    chara("dst", 7, 0, "resident");
    // The request travels as payload2 and the worker writes its reply into it, so it must outlive
    // the run. The test frees it after reading the reply.
    auto* q = static_cast<MoveCharRequest*>(MyAlloc(sizeof(MoveCharRequest), "test", __LINE__));
    std::memset(q, 0, sizeof *q);
    q->registNumber = 3;
    std::strcpy(q->sourceCdkey, "src");
    std::strcpy(q->targetCdkey, "dst");
    DbJob* j = job(DBCMD_MOVE_CHAR, "", 0, q);
    EXPECT_EQ(run(DB_moveCharacter), 1);
    // The worker returns 1 for refused moves as well, so the outcome has to be read from arg: 1
    // for moved, 0 for refused.
    EXPECT_EQ(j->arg, 1);
    EXPECT_STREQ(q->reply, TRANSLATE_format(nullptr, 0, 1416, "mover", "src", 3));
    // The target's SequenceNumber is 7, so the mover becomes number 7 + 1 = 8 and the sequence is
    // stored as 8. Place 0 belongs to the resident, so the mover's place changes from 0 to 1.
    EXPECT_EQ(count("SELECT DataPlaceNumber FROM tbl_character WHERE CdKey='dst' and RegistNumber=8"), 1);
    EXPECT_EQ(count("SELECT DataPlaceNumber FROM tbl_character WHERE CdKey='dst' and RegistNumber=7"), 0);
    EXPECT_EQ(count("SELECT SequenceNumber FROM tbl_user WHERE CdKey='dst'"), 8);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE CdKey='src'"), 0);
    MyFree(q, "test", __LINE__);
    // Clears the pointer so that the job record does not keep the address of freed memory.
    j->payload2 = nullptr;
}

TEST_F(AccountDb, MoveRefusesWhileEitherAccountIsLoggedIn) {
    // The first pass locks the source account and the second the target. Both must give the same
    // reply, which names the source, and leave the character and the target's sequence as they
    // were.
    for (const char* locked : {"ls", "ld"}) {
        exec("DELETE FROM tbl_lock");
        exec("DELETE FROM tbl_character");
        exec("DELETE FROM tbl_user");
        user("ls", 1);
        user("ld", 4);
        chara("ls", 1, 0, "mover");
        exec(std::string("INSERT INTO tbl_lock (CdKey,ServerName,RegistNumber,LoginTime) VALUES ('") +
             locked + "','elsewhere',1,0)");
        MoveCharRequest q{};
        q.registNumber = 1;
        std::strcpy(q.sourceCdkey, "ls");
        std::strcpy(q.targetCdkey, "ld");
        DbJob* j = job(DBCMD_MOVE_CHAR, "", 0, &q);
        EXPECT_EQ(run(DB_moveCharacter), 1);
        EXPECT_EQ(j->arg, 0) << locked;
        EXPECT_STREQ(q.reply, TRANSLATE_format(nullptr, 0, 1418, "ls", 1)) << locked;
        EXPECT_EQ(count("SELECT count(1) FROM tbl_character WHERE CdKey='ls'"), 1) << locked;
        EXPECT_EQ(count("SELECT SequenceNumber FROM tbl_user WHERE CdKey='ld'"), 4) << locked;
        // q lives on the stack of this pass, so the job must let go of it before the next pass
        // begins.
        j->payload2 = nullptr;
    }
}

TEST_F(AccountDb, MoveOntoAFullAccountChangesNothing) {
    user("s2", 1);
    user("d2", 2);
    chara("s2", 1, 0, "a");
    chara("d2", 1, 0, "b");
    // With places 0 and 1 taken the target account is full, and the move is refused with text 1417
    // instead of the 1418 used for a locked account.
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

// What the character-list completion handed to the network layer's reply table.
struct ListAnswers {
    int asked = 0;  // the serial looked up
    std::vector<std::string> calls;
};
// The replacement callbacks capture nothing, so they reach the test's local record through this
// pointer. It is set just for the duration of that test.
ListAnswers* g_answers = nullptr;

TEST_F(AccountDb, CharacterListIsAnsweredThroughTheReplyTable) {
    user("la", 0);
    chara("la", 1, 0, "lister");
    const DbReplies saved = DB_getReplies();
    ListAnswers answers;
    g_answers = &answers;
    // Starts from the installed table, so entries the test does not replace keep working.
    DbReplies r = saved;
    // The connection with serial 5 sits at fd 2, the one with serial 6 at fd 3.
    r.findBySerial = [](int serial) {
        g_answers->asked = serial;
        return serial == 5 ? 2 : serial == 6 ? 3 : -1;
    };
    r.endLoginStep = [](int fd) { g_answers->calls.push_back("end " + std::to_string(fd)); };
    r.charList = [](int fd, int code, const char* text) {
        g_answers->calls.push_back("Daj " + std::to_string(fd) + " " + std::to_string(code) + " " + text);
    };
    r.lockNotice = [](const char* server, const char* cdkey) {
        g_answers->calls.push_back(std::string("notice ") + server + " " + cdkey);
    };
    DB_setReplies(r);
    char entry[1024];
    const int32_t v[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The expected entry comes from the formatter itself, so this test checks who gets the answer;
    // the layout is pinned in the CharListEntry test.
    DB_formatCharListEntry(entry, sizeof entry, "lister", v, "?", 0, 0, -1);
    struct Case {
        const char* what;
        int serial;
        const char* lockedBy;  // a tbl_lock row of another server, or null
        std::vector<std::string> calls;
    };
    // Each job names fd 2. Serial 5 is found at 2 and gets its answer, serial 6 is found at 3 and
    // serial 7 at -1, so neither of those may be answered: fd 2 could belong to another client by
    // then.
    const Case cases[] = {
        {"the list", 5, nullptr, {std::string("Daj 2 0 ") + entry, "end 2"}},
        {"a locked account", 5, "srv-b", {"notice srv-b la", "Daj 2 1 locked", "end 2"}},
        {"a serial now at another fd", 6, nullptr, {}},
        {"a connection that went away", 7, nullptr, {}},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM tbl_lock");
        if (c.lockedBy)
            exec(
                std::string("INSERT INTO tbl_lock (CdKey,ServerName,RegistNumber,LoginTime) VALUES ('la','") +
                c.lockedBy + "',1,1)");
        // Assigning into the same object keeps g_answers valid while dropping the calls of the
        // case before.
        answers = ListAnswers{};
        DbJob req{};
        req.command = DBCMD_LOAD_USER;
        req.serial = c.serial;
        req.fd = 2;
        req.callback = -1;
        std::strcpy(req.cdkey, "la");
        std::strcpy(req.peerText, "10.0.0.1");
        last = DB_addQue(&req, 2);
        ASSERT_GE(last, 0);
        run(DB_loadUser);
        run(DB_loadUserCompletion);
        EXPECT_EQ(answers.asked, c.serial) << c.what;
        EXPECT_EQ(answers.calls, c.calls) << c.what;
    }
    DB_setReplies(saved);
    g_answers = nullptr;
}

TEST_F(AccountDb, JobCarriesTheClientAddressItWasQueuedWith) {
    DbJob req{};
    req.command = DBCMD_UNLOCK;
    req.serial = -1;
    req.callback = -1;
    std::strcpy(req.peerText, "192.168.100.200");
    const int a = DB_addQue(&req, 2);
    ASSERT_GE(a, 0);
    EXPECT_STREQ(DB_getJob(a)->peerText, "192.168.100.200");
    // A text without its end is cut to the field, always ended.
    std::memset(req.peerText, 'x', sizeof req.peerText);
    const int b = DB_addQue(&req, 2);
    ASSERT_GE(b, 0);
    EXPECT_EQ(std::string(DB_getJob(b)->peerText), std::string(sizeof req.peerText - 1, 'x'));
}

TEST(CharListEntry, FormatIsFieldsJoinedByBackslashZ) {
    // Values 1 to 13 come before the repeated name and the fourteenth after it. The last four
    // elements are zero and do not appear in the text.
    const int32_t v[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    char out[1024];
    DB_formatCharListEntry(out, sizeof out, "nm", v, "?", -1, 100002, -1);
    EXPECT_STREQ(
        out, "nm|1\\z2\\z3\\z4\\z5\\z6\\z7\\z8\\z9\\z10\\z11\\z12\\z13\\znm\\z14\\z?\\z-1\\z100002\\z-1|");
}

}  // namespace
