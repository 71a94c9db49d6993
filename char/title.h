#pragma once
// The titles players earn by conditions: the condition file and its language, the evaluation of a
// player's titles with the gained and lost notices, and the adding of a title to a player's slots.
// TITLE_initTitleConfig and TITLE_checkTitles are declared in char/char_services.h too.

#include <cstdio>

struct Chara;

constexpr int TITLE_CONFIG_ITEMS = 20;   // item positions of an entry
constexpr int TITLE_CONFIG_VALUES = 20;  // values of one position; a list ends at the first -1
constexpr int TITLE_ENTRY_TEXT = 1024;   // bytes of one entry's text

// What TITLE_checkTitles evaluates.
enum TitleCheckMode : int {
    TITLE_CHECK_ALL = 0,    // every entry: login, job change, the script's re-check
    TITLE_CHECK_EQUIP = 1,  // entries that look at what the player carries or wears
    TITLE_CHECK_FAME = 2,   // entries that look at fame
};

// The comparison operators in the order of their codes: "<=", ">=", "<>", ">", "<", "=".
enum TitleOperator : int { TITLE_OP_LE, TITLE_OP_GE, TITLE_OP_NE, TITLE_OP_GT, TITLE_OP_LT, TITLE_OP_EQ };

struct TitleConfigRecord {
    int keyword[TITLE_CONFIG_ITEMS];  // row of the condition table, -1 none
    int op[TITLE_CONFIG_ITEMS];
    int values[TITLE_CONFIG_ITEMS][TITLE_CONFIG_VALUES];
    int titleId;         // -1 until a TITLE item sets it
    int equipSensitive;  // set by EQUIPEVENT and LUA
    int fameSensitive;   // set by FAME, FIXFAME and LUA
};

// A checker of the condition table: 1 when the condition (a value list and an operator) is met.
using TitleChecker = int (*)(Chara* chara, int slot, const int* values, int op);

struct TitleConditionRow {
    const char* keyword;
    TitleChecker checker;  // null: always met
    int slot;              // the record slot a comparator row reads, -1 otherwise
    int equipSensitive;
    int fameSensitive;
};

// ---- condition file ------------------------------------------------------------------------------
int TITLE_initTitleConfig();
// The next entry of the condition file into text (TITLE_ENTRY_TEXT bytes): 1 an entry, -1 a brace
// error (already reported), 0 the end of the file.
int TITLE_readConfigEntry(FILE* file, char* text);
void TITLE_clearConfigRecord(int index);
// The accepted entries, in file order.
int TITLE_getConfigCount();
const TitleConfigRecord* TITLE_getConfigRecord(int index);
void TITLE_releaseTitleConfig();
// The keyword row of a name (case ignored), -1 for none; and the table's rows.
int TITLE_findCondition(const char* keyword);
const TitleConditionRow* TITLE_getConditionRow(int row);

// ---- evaluation ----------------------------------------------------------------------------------
int TITLE_checkTitles(Chara* chara, int mode);
int TITLE_evaluateTitles(Chara* chara, int mode, int* gained, int* lost);
// The title id when it was added, 0 otherwise.
int TITLE_addTitle(Chara* chara, int titleId);
// Empties every slot of a player holding the title (the shown title too); true when one held it.
bool TITLE_removeTitle(Chara* chara, int titleId);

int TITLE_compareField(Chara* chara, int slot, const int* values, int op);
int TITLE_checkItem(Chara* chara, int slot, const int* values, int op);
int TITLE_checkEquipItem(Chara* chara, int slot, const int* values, int op);
int TITLE_checkSkill(Chara* chara, int slot, const int* values, int op);
int TITLE_checkEndFlag(Chara* chara, int slot, const int* values, int op);
int TITLE_checkLua(Chara* chara, int slot, const int* values, int op);
