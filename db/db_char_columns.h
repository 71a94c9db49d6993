#pragma once
// Which character field goes to which tbl_character column: the 431 columns in statement order,
// shared by the save (REPLACE) and the load (SELECT).

#include <cstdint>
#include <string>
#include <vector>

struct Chara;
struct SqlBind;
class SqlRow;

constexpr int DB_CHARACTER_COLUMNS = 431;
// Column positions of the groups after the 263 integer slots.
constexpr int DB_COL_NAME = 263;
constexpr int DB_COL_OWNTITLE = 264;
constexpr int DB_COL_CDKEY = 265;
constexpr int DB_COL_DATAFLG1 = 266;
constexpr int DB_COL_PETSEQ = 267;
constexpr int DB_COL_TITLES1 = 272;   // Title1/TitleMakeId1 .. Title24/TitleMakeId24
constexpr int DB_COL_AUX = 320;       // the seven guild ints
constexpr int DB_COL_GFLAGS = 327;    // globalFlag1-16
constexpr int DB_COL_TITLES25 = 343;  // Title25 .. TitleMakeId48
constexpr int DB_COL_UNUSED = 391;    // Title49 .. TitleMakeId64: always -1
constexpr int DB_COL_GFLAGST = 423;   // globalFlagT1-8

struct DbCharacterRow {
    int32_t v[DB_CHARACTER_COLUMNS];
    char name[32];
    char ownTitle[32];
    char cdkey[32];
};

const std::vector<std::string>& DB_characterColumns();
bool DB_isUnusedTitleColumn(int column);
void DB_characterRowFromChara(const Chara* chara, DbCharacterRow& row);
// Inputs of the REPLACE: every column but the 32 literal ones, in order.
void DB_characterRowBinds(DbCharacterRow& row, std::vector<SqlBind>& binds);
// Fills a player from a 431-column row (NULL reads as 0; -1 pet orders and -1 titles keep the defaults).
void DB_characterRowToChara(const SqlRow& row, Chara* chara);
// "col1,col2,..." of the SELECT.
const std::string& DB_characterSelectList();
