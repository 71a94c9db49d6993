// The embedded migrations on a fresh SQLite file: the whole schema with its column order, the recorded
// versions, "Skip version" on a second start, the item-extension slot fix, and a failing migration that
// stops the process with status 255 and leaves no half-made schema (checked through a child process).

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/resource.h"
#include "db/migrations.h"
#include "test_db_fixture.h"

namespace {

// Runs the embedded migrations against SQLite files in temporary directories and checks the
// resulting schema through SQLite's own catalogue. Two helpers read column names and object names,
// and the fixture's `migrate` returns what a run printed, so a test can check both the log and the
// tables. The runner picks its work from the versions recorded in lua_migration, which is why
// tests can repeat a migration by deleting its record. Failure is tested in a child process
// because it ends the process. The last test only looks at which embedded files belong to each
// engine.
std::vector<std::string> columns(SqlConn& conn, const std::string& table) {
    std::vector<std::string> out;
    std::string err;
    SqlRows rows = ORM_selectRows(conn, ("pragma table_info(" + table + ")").c_str(), err);
    EXPECT_TRUE(rows) << err;
    while (rows.next()) out.push_back(rows.row().getText(rows.row().indexOf("name")));
    return out;
}

// Names come back sorted, so a whole list can be compared with a literal one. For type "index" the
// catalogue also holds the indexes SQLite makes by itself for keys, so index names are looked up
// one by one instead.
std::vector<std::string> objects(SqlConn& conn, const char* type) {
    std::vector<std::string> out;
    std::string err;
    SqlRows rows =
        ORM_selectRows(conn, "select name from sqlite_master where type = ? order by name", err, type);
    while (rows.next()) out.push_back(rows.row().getText(0));
    return out;
}

class SqliteMigrations : public ::testing::Test {
  protected:
    // The migrations take their connection from the pool, so it must be open before `migrate` is
    // called.
    void SetUp() override {
        dbtest::configureSqlite();
        ORM_initSessionPool();
    }
    void TearDown() override { ORM_closeSessionPool(); }

    // Captures standard output for just this run, so the text returned holds one start only and a
    // second call can be checked on its own. Captures cannot be nested, so callers must not have
    // one open.
    std::string migrate() {
        testing::internal::CaptureStdout();
        DB_runMigrations();
        return testing::internal::GetCapturedStdout();
    }

    dbtest::InTempDir dir_;
    dbtest::ScriptState script_;
};

TEST_F(SqliteMigrations, FreshFileGetsTheWholeSchemaAndASecondStartSkips) {
    const std::string out = migrate();
    EXPECT_NE(out.find("Init Database migration.\n"), std::string::npos) << out;
    // With nothing recorded the start version is -1, one below the first migration, so that 0 runs
    // too.
    EXPECT_NE(out.find("Start from -1.\n"), std::string::npos);
    for (int n : {0, 1, 2, 3})
        EXPECT_NE(out.find("Do migration " + std::to_string(n) + ".\n"), std::string::npos);
    EXPECT_NE(out.find("Database migration finish 3.\n"), std::string::npos);
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;

    SqlConn conn;
    ASSERT_TRUE(conn.ok());
    const std::vector<std::string> tables = objects(conn, "table");
    const std::vector<std::string> expected = {"hook_charaext",
                                               "hook_itemext",
                                               "hook_petext",
                                               "lua_chardata",
                                               "lua_itemdata",
                                               "lua_migration",
                                               "lua_petdata",
                                               "tbl_addressbook",
                                               "tbl_addressbook_bak",
                                               "tbl_addressbook_down",
                                               "tbl_breedingroom",
                                               "tbl_breedingroom_bak",
                                               "tbl_character",
                                               "tbl_character_bak",
                                               "tbl_character_down",
                                               "tbl_duelranking",
                                               "tbl_globalregvalue",
                                               "tbl_guild",
                                               "tbl_guild_bak",
                                               "tbl_guilditembox",
                                               "tbl_guilditembox_bak",
                                               "tbl_guilditemboxpet",
                                               "tbl_guilditemboxpet_bak",
                                               "tbl_guildmember",
                                               "tbl_guildmember_bak",
                                               "tbl_guildmonster",
                                               "tbl_guildmonster_bak",
                                               "tbl_item",
                                               "tbl_item_bak",
                                               "tbl_item_down",
                                               "tbl_lock",
                                               "tbl_lock2",
                                               "tbl_pet",
                                               "tbl_pet_bak",
                                               "tbl_pet_down",
                                               "tbl_playernum",
                                               "tbl_skill",
                                               "tbl_skill_bak",
                                               "tbl_skill_down",
                                               "tbl_skillpopulation",
                                               "tbl_user"};
    // The comparison is exact: an extra table fails it just as a missing one does. A migration
    // that adds a table needs its name put into the sorted place in this list.
    EXPECT_EQ(tables, expected);

    // Column counts after all migrations. tbl_addressbook_down has two columns fewer than
    // tbl_addressbook (10 against 12), so the address book is left out of the copy comparisons
    // below.
    const std::map<std::string, size_t> widths = {{"tbl_character", 431},   {"tbl_item", 96},
                                                  {"tbl_pet", 110},         {"tbl_skill", 7},
                                                  {"tbl_addressbook", 12},  {"tbl_addressbook_down", 10},
                                                  {"tbl_guild", 76},        {"tbl_guildmember", 5},
                                                  {"tbl_guilditembox", 98}, {"tbl_guilditemboxpet", 107},
                                                  {"tbl_guildmonster", 83}, {"tbl_breedingroom", 78},
                                                  {"tbl_user", 9},          {"tbl_lock", 5},
                                                  {"tbl_lock2", 4},         {"tbl_duelranking", 6},
                                                  {"tbl_globalregvalue", 6}};
    for (const auto& [t, n] : widths) EXPECT_EQ(columns(conn, t).size(), n) << t;

    const auto ch = columns(conn, "tbl_character");
    EXPECT_EQ(ch.front(), "WhichType");
    EXPECT_EQ(ch.back(), "Crystal");
    // Positions count from 0, so this is the fifteenth column. Together with the first and last
    // names it catches a column added in the wrong place, which the count alone would miss.
    EXPECT_EQ(ch[14], "Quick");
    // Copies keep their base table's order (rows are copied by position).
    for (const char* base :
         {"tbl_character", "tbl_item", "tbl_pet", "tbl_skill", "tbl_guild", "tbl_guilditembox",
          "tbl_guilditemboxpet", "tbl_guildmonster", "tbl_breedingroom", "tbl_guildmember"})
        EXPECT_EQ(columns(conn, std::string(base) + "_bak"), columns(conn, base)) << base;
    for (const char* base : {"tbl_character", "tbl_item", "tbl_pet", "tbl_skill"})
        EXPECT_EQ(columns(conn, std::string(base) + "_down"), columns(conn, base)) << base;
    // 107 columns give positions 0 to 106, so BoxPosition must be the last one.
    const auto box = columns(conn, "tbl_guilditemboxpet");
    EXPECT_EQ(box[102], "DataFlg1");
    EXPECT_EQ(box[106], "BoxPosition");
    const auto items = columns(conn, "tbl_item");
    EXPECT_EQ(items.back(), "Weight");

    const std::vector<std::string> indexes = objects(conn, "index");
    for (const char* ix : {"INDEX_GUILDID", "INDEX_JOBANCESTRY", "INDEX_JOBRANK", "INDEX_MAINJOB",
                           "INDEX_NAME", "INDEX_JOBRANK_bak", "INDEX_MAINJOB_d", "itemid", "SkillId",
                           "IX_SkillId_bak", "IX_SkillId_1", "INDEX_GuildId_1", "IX_globalregvalue_str"})
        EXPECT_NE(std::find(indexes.begin(), indexes.end(), ix), indexes.end()) << ix;

    // Defaults as declared: a bare insert fills them in.
    ASSERT_TRUE(conn.exec("insert into tbl_character (CdKey, RegistNumber) values ('acc', 1)"))
        << conn.lastError;
    // Only CdKey and RegistNumber were given, so the values read here come from the column
    // defaults: -1 for the first two, 0 for Crystal and an empty text, not NULL, for Name.
    SqlRow row;
    ASSERT_TRUE(conn.exec("select JobAncestry, Title64, Crystal, Name from tbl_character", sqlInto(row)));
    EXPECT_EQ(row.getInt(0), -1);
    EXPECT_EQ(row.getInt(1), -1);
    EXPECT_EQ(row.getInt(2), 0);
    EXPECT_EQ(row.getText(3), "");
    // `select *` fills the copy by position, so this works only while both tables have the same
    // columns in the same order.
    ASSERT_TRUE(conn.exec("insert into tbl_character_bak select * from tbl_character")) << conn.lastError;
    // The same key goes in twice: the second insert would fail if the table had a primary key or
    // unique index on CdKey.
    ASSERT_TRUE(conn.exec("insert into tbl_lock2 (CdKey) values ('acc')"));
    ASSERT_TRUE(conn.exec("insert into tbl_lock2 (CdKey) values ('acc')")) << "tbl_lock2 has no key";

    std::string err, text;
    SqlRows recorded = ORM_selectRows(conn, "select module, id, name from lua_migration order by id", err);
    ORM_rowsetToText(recorded, text);
    // The text form starts with the first column's name only, then gives the values of a row split
    // by line breaks and ends each row with a comma and a blank. Each of the four versions appears
    // once, with its name.
    EXPECT_EQ(text,
              "module\n_system_\n0\nv0.2.5, _system_\n1\nCrystalExt, _system_\n2\nItemExt fix, "
              "_system_\n3\nGlobalRegValue key index, ");

    // The same file is migrated again. The highest recorded version, 3, is now the start, so every
    // migration is skipped and the closing line still reports 3.
    const std::string again = migrate();
    EXPECT_NE(again.find("Start from 3.\n"), std::string::npos) << again;
    for (int n : {0, 1, 2, 3})
        EXPECT_NE(again.find("Skip version " + std::to_string(n) + "\n"), std::string::npos);
    EXPECT_EQ(again.find("Do migration"), std::string::npos);
    EXPECT_NE(again.find("Database migration finish 3.\n"), std::string::npos);
}

TEST_F(SqliteMigrations, ItemExtensionFixMovesSlotsAndCopiesTheFirstEight) {
    migrate();
    SqlConn conn;
    // Removing the records of versions 2 and 3 makes both run again, this time over a schema that
    // already has their results. Versions 0 and 1 stay recorded, so the tables themselves are not
    // made anew.
    ASSERT_TRUE(conn.exec("delete from lua_migration where id >= 2"));
    // The slots lie on both sides of the range that moves: 5 is below it, 105, 150 and 999 are
    // inside, and 1000 is just above.
    for (int slot : {5, 105, 150, 999, 1000})
        ASSERT_TRUE(conn.exec("insert into hook_itemext values ('acc', 1, ?, 'k', 'v', 0)", slot))
            << conn.lastError;
    const std::string out = migrate();
    EXPECT_NE(out.find("Do migration 2.\n"), std::string::npos) << out;
    std::string err, text;
    SqlRows rows = ORM_selectRows(conn, "select slot from hook_itemext order by slot", err);
    ORM_rowsetToText(rows, text);
    // 105, 150 and 999 move up by 100 to 205, 250 and 1099, while 1000 stays. Slot 5 stays too and
    // gets a copy at 105. That place is free only because the old 105 has moved away, so the move
    // has to come before the copy; the other way round the copy would meet the old row or be moved
    // along with it.
    EXPECT_EQ(text, "slot, 5, 105, 205, 250, 1000, 1099, ");
}

TEST(SqliteMigrationFailure, FailingScriptExitsWith255AndLeavesNoHalfSchema) {
    dbtest::InTempDir dir;
    dbtest::configureSqlite();
    // A table that the first script creates late (alphabetically) already exists: its step fails.
    ORM_initSessionPool();
    {
        SqlConn conn;
        ASSERT_TRUE(conn.exec("create table tbl_lock (x int)"));
    }
    // The parent closes its pool first, so the child opens sessions of its own on the same file
    // and none are shared between the two processes.
    ORM_closeSessionPool();

    // A failed migration exits the process, which would end the whole test run if it happened
    // here. The child's exit code and output are returned for checking.
    const auto r = dbtest::runInChild([] {
        ORM_initSessionPool();
        dbtest::ScriptState script;
        DB_runMigrations();
    });
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_NE(r.out.find("Do migration _system_:0 step:"), std::string::npos) << r.out;
    // The numbers in the message tell which migration and step failed, while the missing finish
    // line shows that the run stopped there.
    EXPECT_NE(r.out.find("Do migration 0 failed(0:0).\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Press any key to exit."), std::string::npos);
    EXPECT_EQ(r.out.find("Database migration finish"), std::string::npos);

    // The script ran in one transaction: nothing it made before the failing step is left.
    ORM_initSessionPool();
    SqlConn conn;
    std::string err;
    SqlRows rows = ORM_selectRows(conn, "select name from sqlite_master where type = 'table'", err);
    std::vector<std::string> names;
    while (rows.next()) names.push_back(rows.row().getText(0));
    // Only the table made by the test is left. Even lua_migration is gone, so a later start would
    // begin at version 0 again instead of taking the broken one as done.
    EXPECT_EQ(names, std::vector<std::string>{"tbl_lock"});
    ORM_closeSessionPool();
}

TEST(SqliteMigrationFailure, NoSessionSkipsTheMigrationsWithAWarning) {
    dbtest::InTempDir dir;
    SetupConfig.dbengine = 5;  // no engine: the pool has no sessions
    ORM_initSessionPool();
    dbtest::ScriptState script;
    testing::internal::CaptureStdout();
    // Here the call returns to the test, unlike a failing script, which exits: a missing
    // connection is only a warning, and no migration is begun.
    DB_runMigrations();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("cannot get connection"), std::string::npos) << out;
    EXPECT_EQ(out.find("Init Database migration"), std::string::npos);
}

// Engine 0 uses the upper directory and engine 1 the "sqlite" one inside it. The subdirectory is
// therefore a child of the MySQL set's directory, and a listing that did not leave out directories
// would count it as a migration.
TEST(MigrationSets, MysqlSetIsItsOwnFilesWithoutTheSqliteSubdirectory) {
    EXPECT_STREQ(DB_migrationDirectory(0), "res/migrations");
    EXPECT_STREQ(DB_migrationDirectory(1), "res/migrations/sqlite");
    const ResourceEntry* d = RES_getFileSystem().find("res/migrations");
    ASSERT_NE(d, nullptr);
    std::vector<std::string> files;
    for (const auto& [name, child] : d->children)
        if (!child->isDirectory) files.push_back(name);
    // Nine names from 0000 to 0008 mean versions 0 to 8. A new MySQL migration changes both this
    // count and the last name.
    EXPECT_EQ(files.size(), 9u);
    EXPECT_EQ(files.front(), "0000.lua");
    EXPECT_EQ(files.back(), "0008.lua");
    EXPECT_EQ(d->children.count("sqlite"), 1u);
}

}  // namespace
