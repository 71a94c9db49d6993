#pragma once
// The technique table: the templates read from the technique file, their id map, the handler table
// that binds each technique's handler name, and the accessors every technique user reads through.

#include <cstdint>

struct Chara;

// Integer fields of a technique row (the numbers scripts use).
enum TechDataInt : int {
    TECH_ID = 0,
    TECH_COMMENT = 1,  // message-text id of the description
    TECH_SKILLID = 2,
    TECH_NECESSARYLV = 3,
    TECH_FIELD = 4,
    TECH_TARGET = 5,
    TECH_COST = 6,
    TECH_DRESSAGE = 7,
    TECH_FORCEPOINT = 8,
    TECH_REMAIN = 9,
    TECH_REMEMBER_RECIPE1 = 10,
    TECH_REMEMBER_RECIPE2 = 11,
    TECH_DATAINTNUM = 12,
};
// Text fields of a technique row.
enum TechDataChar : int {
    TECH_NAME = 4000,
    TECH_FUNCNAME = 4001,
    TECH_OPTION = 4002,
};
constexpr int TECH_DATACHARNUM = 3;
constexpr int TECH_CHAR_SIZE = 256;  // each text field, NUL included
constexpr int TECH_WORKNUM = 8;

// The pet-mail techniques; their first three work integers hold the arrival, discard and error rates.
constexpr int TECH_PETMAIL_FIRST = 8900;
constexpr int TECH_PETMAIL_LAST = 8903;
enum TechPetMailWork : int {
    TECH_PETMAIL_ARRIVALRATE = 0,
    TECH_PETMAIL_DISCARDRATE = 1,
    TECH_PETMAIL_ERRORRATE = 2,
};

// (character, skill slot, technique slot, target, technique row index, data text) -> result. Outside
// battle the technique's own result; the battle handlers always return 1.
using TechHandler = int (*)(Chara* chara, int skillSlot, int techSlot, int target, int techIndex,
                            const char* data);

struct TechRecord {
    int32_t data[TECH_DATAINTNUM];
    char text[TECH_DATACHARNUM][TECH_CHAR_SIZE];  // TECH_NAME, TECH_FUNCNAME, TECH_OPTION
    int32_t work[TECH_WORKNUM];  // caches of the techniques that derive values from the option text
    int32_t spare;
    int32_t skillIndex;    // row of TECH_SKILLID in the skill table, -1 none
    uint32_t commandKind;  // battle command kind of the bound handler row, 0 outside battle
    TechHandler handler;   // null: the technique does nothing
};

struct TechFuncEntry {
    const char* name;
    TechHandler handler;  // null for the kinds only the battle engine's passive techniques use
    uint32_t hash;        // FNV-1a of the name, filled each time the technique file is read
    uint32_t commandKind;
};
constexpr int TECH_FUNC_NUM = 98;
extern TechFuncEntry TECH_funcTable[TECH_FUNC_NUM];

// The rows in file order and their count (complete lines of the file).
extern TechRecord* TECH_techArray;
extern int TECH_techNum;

// 32-bit FNV-1a of a text, the hash handler names are compared by.
uint32_t TECH_hashName(const char* name);

// TECH_readTechFile (skill/skill_services.h) builds the table once at start-up.

// Columns of a technique line: name, handler name, option text, then the twelve integer fields.
constexpr int TECH_FILE_COLUMNS = 15;
// Sets a row to the defaults of an unread technique.
void TECH_setDefaults(TechRecord* row);
// Reads one data line (carriage return and line feed already cut) into a row set to the defaults:
// 1 when all 15 columns are there, 0 when one is missing (the row then holds the defaults again).
// Neither the skill index nor the handler is bound here.
int TECH_readTechRow(const char* line, TechRecord* row);
// The number after the first occurrence of `key` in an option text, as TECH_getOptionInt reads it.
int TECH_optionInt(const char* option, const char* key, int defaultValue);
// Decimal text to a 32-bit value, held at the bounds rather than wrapped.
int TECH_toInt32(const char* text);

// ---- accessors -----------------------------------------------------------------------------------
// Row index of a technique id; -1 when negative, beyond the map or unmapped.
int TECH_getTechIndex(int techId);
// An integer field 0-11 of a row; -1 for a row index out of range (or a field outside 0-11).
int TECH_getInt(int index, int field);
// A text field 4000-4002 of a row; "" for a row index out of range, null for another field.
const char* TECH_getChar(int index, int field);
// The display name; "" for a row index out of range.
const char* CHAR_getTechName(int index);
// The text of the description's message-text id; "" for a row index out of range.
const char* TECH_getCommentText(int index);
// The option text; "" for a row index out of range.
const char* TECH_getOptionString(int index);
// The signed decimal after the first occurrence of `key` in the option text (leading blanks allowed),
// else `defaultValue` (also for a row index out of range).
int TECH_getOptionInt(int index, const char* key, int defaultValue);
// 1 when a technique of the skill and level teaches the recipe number (either recipe field), else 0.
int CHAR_hasTechRecipe(int skillId, int level, int recipe);

// ---- handlers bound by name (the battle handlers stay inside the table) ----------------------------
int TECH_None(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_Rider(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_RiderPet(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_Lumb(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_Hunting(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_Mining(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_Cutting(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
// Field and crafting techniques.
int TECH_Metamorphosis(Chara* chara, int skillSlot, int techSlot, int target, int techIndex,
                       const char* data);
// The game master's test mode of metamorphosis, set by the chat command "morph": 0 normal, 1 every use
// takes the look, 2 a failed use draws a player or album look, 3 a guise or morph-table look.
extern int MorphTestMode;
int TECH_MergeItem(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_JudgeItem(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_MarkItem(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_RepairItem(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_Allowance(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);
int TECH_MedicalTreatment(Chara* chara, int skillSlot, int techSlot, int target, int techIndex,
                          const char* data);
// The body of both healing techniques: mode 0 first aid, 1 medical treatment, on target list place
// `targetPosition`. 0 when the skill or technique is unknown (no reply) or after a failure reply, 1
// when the healing was carried out.
int TECH_treat(Chara* chara, int skillSlot, int techSlot, int targetPosition, int mode);
int TECH_AppendJewel(Chara* chara, int skillSlot, int techSlot, int target, int techIndex, const char* data);

// The gathering body of TECH_Lumb, TECH_Hunting, TECH_Mining and TECH_Cutting (kinds 0, 1, 2, 4): 1 when
// the use was carried out, 0 when it was refused.
int TECH_gatherItem(Chara* chara, int skillSlot, int kind);
// TECH_Rider outside battle: 1 when it mounted or dismounted, 0 when it refused.
int TECH_riderOnField(Chara* chara, int skillSlot, int techSlot);
// Judging, repairing and merging ask it when the game rule `anitcheatingflg` is set: 1 when the
// player's action came sooner than the crafting time its client announced, and was blocked.
int TECH_checkActionSpeed(Chara* chara);
