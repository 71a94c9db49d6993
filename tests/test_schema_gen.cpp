// The schema generator and its check: the form of each kind of column in both dialects, a changed column
// reaching both schema files, and a hand edit of either file making the check fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/db_char_columns.h"
#include "schemagen.h"
#include "support/test_env.h"

namespace {

// Runs the schema generator on the character column list and checks its text in both dialects,
// then checks the schema files against it. The column names go through one function for MySQL and
// one for SQLite, and the file functions bring the same list to the files named in kSchemaFiles.
// Several tests index that table, so its order matters: entry 0 is the MySQL file and entry 1 the
// SQLite one. Hand edits are made on temporary copies, which keeps the checked-in files as they
// are for the other tests.
const std::string kSource = DRAVO_SOURCE_DIR;

// A copy of the two checked-in schema files below a temporary root.
void copySchemaFiles(const std::string& root) {
    // The relative paths stay the same below the new root, so a check can be pointed at the copy
    // just as at the source tree.
    for (const schemagen::SchemaFile& f : schemagen::kSchemaFiles)
        testenv::writeFile(root + "/" + f.path, testenv::readFile(kSource + "/" + f.path));
}

// Returns the paths whose content differs, an empty list meaning that both files match. A check
// that could not run is recorded as a test failure here, because the returned list alone would not
// show it.
std::vector<std::string> check(const std::string& root, const std::vector<std::string>& columns) {
    testenv::TempDir scratch;
    std::vector<std::string> differing;
    std::string error;
    EXPECT_TRUE(schemagen::checkFiles(root, scratch.path(), columns, differing, error)) << error;
    return differing;
}

// Keeps the table's order, and the comparison with a check's result is a vector comparison, so
// differing files must be reported in that order too.
std::vector<std::string> allSchemaFiles() {
    std::vector<std::string> paths;
    for (const schemagen::SchemaFile& f : schemagen::kSchemaFiles) paths.emplace_back(f.path);
    return paths;
}

TEST(SchemaGen, EachFormOfColumnIsDeclaredOnceInEachOfTheThreeTables) {
    struct Case {
        const char* mysql;
        const char* sqlite;
    };
    // SQLite columns come as both "int" and "integer", and the spelling has to be kept for each
    // column. SavePoint is quoted there because SAVEPOINT is an SQLite keyword. Numbered columns
    // appear with defaults of 0 and of -1.
    const Case cases[] = {
        {"`WhichType` int default 0 not null,", "WhichType integer default 0 not null,"},
        {"`Quick` int default 0 not null,", "Quick int default 0 not null,"},
        {"`JobAncestry` int default -1 not null,", "JobAncestry int default -1 not null,"},
        {"`SavePoint` int default 0 not null,", "\"SavePoint\" integer default 0 not null,"},
        {"`DungeonClr_2` int default 0 not null,", "DungeonClr_2 int default 0 not null,"},
        {"`EndEvent32` int default 0 not null,", "EndEvent32 integer default 0 not null,"},
        {"`Name` varchar(64) default '' not null,", "Name text default '' not null,"},
        {"`OwnTitle` varchar(64) default '' not null,", "OwnTitle text default '' not null,"},
        {"`CdKey` varchar(32) default '' not null,", "CdKey text default '' not null,"},
        {"`DataFlg1` int default 0 not null,", "DataFlg1 int default 0 not null,"},
        {"`PetSeqNo5` int default -1 not null,", "PetSeqNo5 integer default -1 not null,"},
        {"`Title1` int default -1 not null,", "Title1 integer default -1 not null,"},
        {"`TitleMakeId64` int default -1 not null,", "TitleMakeId64 integer default -1 not null,"},
        {"`sequence` int default -1 not null,", "sequence integer default -1 not null,"},
        {"`closenessMonster2` int default 0 not null,", "closenessMonster2 integer default 0 not null,"},
        {"`globalFlagT8` int default 0 not null,", "globalFlagT8 integer default 0 not null,"},
    };
    const std::string mysql = schemagen::mysqlCharacterTables(DB_characterColumns());
    const std::string sqlite = schemagen::sqliteCharacterSteps(DB_characterColumns());
    for (const Case& c : cases) {
        // The leading line feed and indent and the closing line feed make this a match of a whole
        // line, so Title1 is not found inside a longer name. The three hits are the base table and
        // its _bak and _down copies.
        EXPECT_EQ(testenv::countOf(mysql, std::string("\n    ") + c.mysql + "\n"), 3) << c.mysql;
        EXPECT_EQ(testenv::countOf(sqlite, std::string("\n    ") + c.sqlite + "\n"), 3) << c.sqlite;
    }
    // A later migration appends Crystal; the base tables are made without it.
    EXPECT_EQ(mysql.find("Crystal"), std::string::npos);
    EXPECT_EQ(sqlite.find("Crystal"), std::string::npos);
}

TEST(SchemaGen, KeysAndIndexesOfTheBaseTableAndItsCopies) {
    const std::string mysql = schemagen::mysqlCharacterTables(DB_characterColumns());
    const std::string sqlite = schemagen::sqliteCharacterSteps(DB_characterColumns());
    EXPECT_EQ(testenv::countOf(mysql, "primary key (`CdKey`, `RegistNumber`)"), 3);
    // The line feed right after the bracket shows that no comma follows: the key is the last entry
    // of the SQLite table, whose indexes are separate statements.
    EXPECT_EQ(testenv::countOf(sqlite, "primary key (CdKey, RegistNumber)\n"), 3);
    // The entries ending in ") engine" pin the last index of a MySQL table, which must have no
    // comma after it. The copies' index names carry a suffix, _bak or _d; SQLite needs this
    // because index names are shared by the whole database.
    const char* const present[] = {
        "key `INDEX_GUILDID` (`guildID`),",
        "key `INDEX_NAME` (`Name`)\n) engine",
        "key `INDEX_JOBRANK_bak` (`Debugger`, `JobRank`, `LastSaveTime`),",
        "key `INDEX_MAINJOB_d` (`Debugger`, `MainJob`)\n) engine",
        "[[create index INDEX_JOBANCESTRY on tbl_character (Debugger, JobAncestry)]]",
        "[[create index INDEX_MAINJOB_bak on tbl_character_bak (Debugger, MainJob)]]",
        "[[create index INDEX_JOBRANK_d on tbl_character_down (Debugger, JobRank, LastSaveTime)]]",
    };
    // Backticks or the [[ ]] brackets tie each text to one dialect, so it must occur once in the
    // two outputs joined together.
    for (const char* text : present) EXPECT_EQ(testenv::countOf(mysql + sqlite, text), 1) << text;
    // The copies repeat only the three ranking indexes.
    for (const char* absent : {"INDEX_GUILDID_", "INDEX_NAME_"})
        EXPECT_EQ((mysql + sqlite).find(absent), std::string::npos) << absent;
}

TEST(SchemaGen, CheckedInFilesMatchAFreshRun) {
    EXPECT_EQ(check(kSource, DB_characterColumns()), std::vector<std::string>{});
}

TEST(SchemaGen, ChangingOneColumnOfTheListChangesBothFiles) {
    // A copy of the list is changed in place, so the column keeps its position. The list must
    // contain "Gold", since the result of the search is dereferenced directly.
    std::vector<std::string> columns = DB_characterColumns();
    *std::find(columns.begin(), columns.end(), "Gold") = "Silver";
    // The files on disk still have Gold, so one renamed column must make both of them differ.
    EXPECT_EQ(check(kSource, columns), allSchemaFiles());

    testenv::TempDir out;
    std::string error;
    // The output goes below a temporary directory and is read back from there.
    ASSERT_TRUE(schemagen::writeFiles(kSource, out.path(), columns, error)) << error;
    const std::string mysql = testenv::readFile(out.file(schemagen::kSchemaFiles[0].path));
    const std::string sqlite = testenv::readFile(out.file(schemagen::kSchemaFiles[1].path));
    // A name the generator has no special form for gets the plain integer column with default 0,
    // again once in each of the three tables.
    EXPECT_EQ(testenv::countOf(mysql, "\n    `Silver` int default 0 not null,\n"), 3);
    EXPECT_EQ(testenv::countOf(sqlite, "\n    Silver integer default 0 not null,\n"), 3);
    // Each dialect is searched in its own way of writing the name: in backticks for MySQL, bare
    // between spaces for SQLite.
    EXPECT_EQ(mysql.find("`Gold`"), std::string::npos);
    EXPECT_EQ(sqlite.find(" Gold "), std::string::npos);
}

TEST(SchemaGen, AHandEditOfEitherFileFailsTheCheck) {
    struct Case {
        // Index into kSchemaFiles.
        size_t file;
        const char* from;
        const char* to;
    };
    // A changed default, a column dropped from an index, a deleted column line and a changed
    // create statement. An empty replacement deletes the text.
    const Case cases[] = {
        {0, "    `Quick` int default 0 not null,\n", "    `Quick` int default 1 not null,\n"},
        {0, "    key `INDEX_MAINJOB_d` (`Debugger`, `MainJob`)\n", "    key `INDEX_MAINJOB_d` (`MainJob`)\n"},
        {1, "    Title7 integer default -1 not null,\n", ""},
        {1, "create table tbl_character_down\n", "create table if not exists tbl_character_down\n"},
    };
    for (const Case& c : cases) {
        // A new root for each case keeps one edit from carrying over into the next.
        testenv::TempDir root;
        copySchemaFiles(root.path());
        // The untouched copy must pass first, so that a later difference can come only from the
        // edit.
        EXPECT_EQ(check(root.path(), DB_characterColumns()), std::vector<std::string>{});
        const std::string path = root.file(schemagen::kSchemaFiles[c.file].path);
        std::string text = testenv::readFile(path);
        // Finds the first occurrence. Quick is declared in three tables, for example, and changing
        // one of them must be enough to fail the check.
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        testenv::writeFile(path, text.replace(at, std::string(c.from).size(), c.to));
        // Exactly the edited file is reported; the other one still matches.
        EXPECT_EQ(check(root.path(), DB_characterColumns()),
                  std::vector<std::string>{schemagen::kSchemaFiles[c.file].path})
            << c.from;
    }
}

TEST(SchemaGen, SpliceReplacesOnlyTheMarkedLines) {
    // A marker counts as a whole line, so its line feed belongs to the text being built.
    const std::string begin = std::string(schemagen::kBeginMarker) + "\n";
    const std::string end = std::string(schemagen::kEndMarker) + "\n";
    struct Case {
        std::string text;
        bool ok;
        std::string out;
    };
    // Accepted are a block with old lines and an empty one, and the text around the markers stays
    // as it was. Refused are a missing end, an end before the begin even when a proper pair
    // follows, two blocks, and a begin marker that does not start its line.
    const Case cases[] = {
        {"head\n" + begin + "old\nlines\n" + end + "tail\n", true,
         "head\n" + begin + "NEW\n" + end + "tail\n"},
        {begin + end, true, begin + "NEW\n" + end},
        {"head\n" + begin + "old\n", false, ""},
        {"head\n" + end + begin + "old\n" + end, false, ""},
        {begin + end + begin + end, false, ""},
        {"x" + begin + "old\n" + end, false, ""},
    };
    // For a refused text only the presence of an error message is checked, not what is left in
    // out.
    for (const Case& c : cases) {
        std::string out, error;
        EXPECT_EQ(schemagen::splice(c.text, "NEW\n", out, error), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(out, c.out);
        else
            EXPECT_FALSE(error.empty());
    }
}

}  // namespace
