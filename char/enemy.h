#pragma once
// The enemy tables read at start-up (enemy bases, enemies, encounter groups, enemy AI and enemy talk),
// their lookups, the choice of the enemies of an encounter and the making of one enemy character.

#include <cstdint>

struct Chara;

// ---- enemy bases (the species templates) --------------------------------------------------------
constexpr int ENEMYBASE_INTNUM = 45;
constexpr int ENEMYBASE_NAMELEN = 32;
constexpr int ENEMYBASE_TECHNUM = 10;
// The integer columns, named by the file's column; the comment names the enemy slot each feeds where
// that differs from the column's own name.
enum EnemyBaseInt : int {
    ENEMYBASE_ID = 0,       // key of the base id map
    ENEMYBASE_BP = 1,       // constant term of the parameter multiplier
    ENEMYBASE_BPRANGE = 2,  // per-level term of the parameter multiplier
    ENEMYBASE_TRIBE = 3,
    ENEMYBASE_VITAL = 4,  // growth values 4-8: vital, strength, toughness, quickness, magic
    ENEMYBASE_STR = 5,
    ENEMYBASE_TOUGH = 6,
    ENEMYBASE_QUICK = 7,
    ENEMYBASE_MAGIC = 8,
    ENEMYBASE_CAPTUREDIFFICULTY = 9,
    ENEMYBASE_ALBUMLEVEL = 10,
    ENEMYBASE_CHARM = 11,
    ENEMYBASE_HIT = 12,   // feeds the hit rate (slot 33)
    ENEMYBASE_KILL = 13,  // feeds the avoid rate (slot 34)
    ENEMYBASE_EARTH = 14,
    ENEMYBASE_WATER = 15,
    ENEMYBASE_FIRE = 16,
    ENEMYBASE_WIND = 17,
    ENEMYBASE_RESIST = 18,  // six resistances 18-23, copied in order to slots 25-30
    ENEMYBASE_ALBUMLEVEL2 = 24,
    ENEMYBASE_INT25 = 25,
    ENEMYBASE_DODGE = 26,    // feeds the critical rate (slot 31)
    ENEMYBASE_COUNTER = 27,  // feeds the counter rate (slot 32)
    ENEMYBASE_SLOTNUM = 28,  // technique places
    ENEMYBASE_IMAGE = 29,
    ENEMYBASE_MODEXP = 30,     // experience percentage; negative counts as 100
    ENEMYBASE_FRONTFIVE = 31,  // 1: stands among the first five of an encounter list
    ENEMYBASE_ALBUMNO = 32,
    ENEMYBASE_INT33 = 33,
    ENEMYBASE_CANCAPTURE = 34,  // the only column whose default is 0
    ENEMYBASE_TECH1 = 35,       // birth techniques 35-44
};
struct EnemyBaseRecord {
    int32_t data[ENEMYBASE_INTNUM];
    char name[ENEMYBASE_NAMELEN];
    int32_t style;  // attack style 1-7, set by the pet-style table
};

// ---- enemies ------------------------------------------------------------------------------------
constexpr int ENEMY_INTNUM = 46;
constexpr int ENEMY_TEXTLEN = 64;
constexpr int ENEMY_DROPNUM = 10;
constexpr int ENEMY_STEALNUM = 5;
enum EnemyInt : int {
    ENEMY_ID = 0,
    ENEMY_BASEID = 1,
    ENEMY_LVMIN = 2,
    ENEMY_LVMAX = 3,
    ENEMY_NUMMIN = 4,
    ENEMY_NUMMAX = 5,
    ENEMY_TACTICS = 6,    // AI id: first int of an enemy AI row
    ENEMY_EXP = 7,        // -1: computed from the level
    ENEMY_DUELPOINT = 8,  // positive: no experience is set
    ENEMY_STYLE = 9,
    ENEMY_PETFLG = 10,      // capturable
    ENEMY_DROPITEM1 = 11,   // 11-20
    ENEMY_DROPRATE1 = 21,   // 21-30, percent
    ENEMY_STEALITEM1 = 31,  // 31-35
    ENEMY_STEALRATE1 = 36,  // 36-40, per mille
    ENEMY_BOSSFLG = 41,     // fixes the level and is placed first in encounters
    ENEMY_ACTIONFLG = 42,   // the battle AI acts twice per turn
    ENEMY_SUMMON1 = 43,
    ENEMY_SUMMON2 = 44,
    ENEMY_MSG = 45,  // talk id: first int of an enemy message row
};
struct EnemyRecord {
    int32_t data[ENEMY_INTNUM];
    char name[ENEMY_TEXTLEN];     // label; an optional second "|" field is the ride image
    char tactics[ENEMY_TEXTLEN];  // copied to the enemy
    int32_t baseIndex;            // row of the enemy base
};

// ---- encounter groups ---------------------------------------------------------------------------
constexpr int ENCOUNT_GROUP_INTNUM = 33;
constexpr int ENCOUNT_GROUP_ENEMYNUM = 10;
constexpr int ENCOUNT_GROUP_TEXTLEN = 32;
enum EncountGroupInt : int {
    ENCOUNT_GROUP_ID = 0,
    ENCOUNT_GROUP_APPEARBYITEMID = 1,     // -1: no condition
    ENCOUNT_GROUP_NOTAPPEARBYITEMID = 2,  // -1: no condition
    ENCOUNT_GROUP_ENEMY_ID1 = 3,          // 3-12, -1 empty
    ENCOUNT_GROUP_CREATEPROB1 = 13,       // 13-22
    ENCOUNT_GROUP_ABSOLUTE1 = 23,         // 23-32
};
struct EncountGroupRecord {
    int32_t data[ENCOUNT_GROUP_INTNUM];
    char name[ENCOUNT_GROUP_TEXTLEN];            // ENCOUNT_GROUP_NAME
    char formation[ENCOUNT_GROUP_TEXTLEN];       // ENCOUNT_GROUP_FORMATION: up to ten positions "p,p,..."
    int32_t enemyIndex[ENCOUNT_GROUP_ENEMYNUM];  // enemy row of each slot, -1 empty or unknown
};

// ---- readers (start-up; 1 on success, 0 stops start-up) -------------------------------------------
// ENEMY_readEnemyBaseFile, ENEMY_readEnemyFile, ENEMY_readGroupFile, ENEMY_readEnemyAiFile and
// ENEMY_readEnemyMsgFile are declared in char/char_services.h. A reader run again replaces its table;
// the AI reader keeps the previous rows when the file cannot be read.
// Frees every enemy table (tests).
void ENEMY_endTables();

// ---- lookups ------------------------------------------------------------------------------------
int ENEMY_getEnemyNum();
const EnemyRecord* ENEMY_getEnemy(int index);  // null outside the table
// The row of an enemy id, -1 for an unused id; an id outside the map prints "%d/%d" and gives -1.
int ENEMY_getEnemyIndexById(int enemyId);
int64_t ENEMY_getEnemyIdMapSize();  // the highest enemy id + 1 (0 without a table)
int ENEMY_getEnemyBaseNum();
const EnemyBaseRecord* ENEMY_getEnemyBase(int index);  // null outside the table
int ENEMY_getEnemyBaseIndexById(int baseId);           // -1 when no row has the id
// The name of the base with that id, or null.
const char* ENEMY_getEnemyBaseNameById(int baseId);
// Stores the attack style of a base row (the pet-style table).
void ENEMY_setEnemyBaseStyle(int index, int style);
int ENEMY_getGroupNum();
const EncountGroupRecord* ENEMY_getGroup(int index);  // null outside the table
int ENEMY_getGroupIndexById(int groupId);             // first row with the id, -1 none
// The same rows for the Data script module, which tunes them while the server runs; null outside the
// table.
EnemyRecord* ENEMY_editEnemy(int index);
EnemyBaseRecord* ENEMY_editEnemyBase(int index);
EncountGroupRecord* ENEMY_editGroup(int index);
// 1 when a value other than -1 occurs twice among the ten.
int ENEMY_hasDuplicateId(const int ids[10]);

// ---- encounters and enemy creation --------------------------------------------------------------
constexpr int ENEMY_ENCOUNTLIST_SIZE = 16;  // at most 15 enemies, -1 after the last
constexpr int ENEMY_POSITIONNUM = 10;
constexpr int ENEMY_EXPTABLE_NUM = 100;
extern int ENEMY_encountList[ENEMY_ENCOUNTLIST_SIZE];
extern const int ENEMY_EXP_TABLE[ENEMY_EXPTABLE_NUM];
// The enemies of an encounter row: the list ENEMY_encountList (valid until the next call), or null.
// nextEncount receives the follow-up encounter index or -1, level and range the row's level and
// range, positions the battle position of each list entry.
int* ENEMY_getEncountEnemies(Chara* chara, int encountIndex, int* nextEncount, int* level, int* range,
                             int positions[ENEMY_POSITIONNUM]);
// A new enemy character of an enemy row, or null. battleIndex -1: not for a battle (no drop or steal
// items); level below 1: the row's level range.
Chara* ENEMY_createEnemy(int battleIndex, int enemyIndex, int level, int levelRange);
// Why ENEMY_createEnemyWith gave no character.
enum EnemyMakeFailure : int {
    ENEMY_MAKE_OK = 0,
    ENEMY_MAKE_NOTEMPLATE = 1,  // no enemy row, or its base row is missing
    ENEMY_MAKE_NOENTRY = 2,     // no free character entry of the "other" kind
    ENEMY_MAKE_NODEFAULT = 3,   // the enemy defaults could not be given
    ENEMY_MAKE_NOINIT = 4,      // its init handlers refused it (the character is freed)
};
// How a battle-only character made from an enemy row (a guild monster) differs from an ordinary enemy.
struct EnemyMakeOptions {
    int kind = 2;                // the record's kind (CharaKind)
    bool exactLevel = false;     // the level is taken as given, never rolled
    bool rewards = true;         // drop and steal items and the experience value
    bool attackStyle = true;     // the row's attack style
    bool rideSuffix = true;      // a "|" part of the row's name names a ride image and doubles HP
    const char* name = nullptr;  // the name instead of the base's
    int* failure = nullptr;      // receives an EnemyMakeFailure
};
Chara* ENEMY_createEnemyWith(int battleIndex, int enemyIndex, int level, int levelRange,
                             const EnemyMakeOptions& options);
// The handler set of every new enemy and pet: all slots empty but the watch slot (core_PetWatch).
void ENEMY_setCallbackTemplate(Chara* chara);

// ---- enemy AI and enemy talk --------------------------------------------------------------------
constexpr int ENEMYAI_INTNUM = 41;
constexpr int ENEMYAI_TACTICSNUM = 10;
enum EnemyAiInt : int {
    ENEMYAI_ID = 0,
    ENEMYAI_CONDITION1 = 1,  // 1-10, -1 unused
    ENEMYAI_TARGET1 = 11,    // 11-20
    ENEMYAI_TECH1 = 21,      // 21-30
    ENEMYAI_RATE1 = 31,      // 31-40, percent
};
struct EnemyAiRecord {
    int32_t data[ENEMYAI_INTNUM];
};
constexpr int ENEMYMSG_INTNUM = 26;
constexpr int ENEMYMSG_LINENUM = 5;
enum EnemyMsgInt : int {
    ENEMYMSG_ID = 0,
    ENEMYMSG_EVENT1 = 1,      // 1-5
    ENEMYMSG_CONDITION1 = 6,  // 6-10
    ENEMYMSG_TEXT1 = 11,      // 11-15, catalogue message numbers
    ENEMYMSG_VALUE2_1 = 16,   // 16-20, second display value
    ENEMYMSG_VALUE1_1 = 21,   // 21-25, first display value
};
struct EnemyMsgRecord {
    int32_t data[ENEMYMSG_INTNUM];
};
int ENEMY_getEnemyAiNum();
const EnemyAiRecord* ENEMY_getEnemyAi(int index);  // null outside the table
int ENEMY_findEnemyAi(int aiId);                   // first row with the id, -1 none
int ENEMY_getEnemyMsgNum();
const EnemyMsgRecord* ENEMY_getEnemyMsg(int index);  // null outside the table
int ENEMY_findEnemyMsg(int talkId);                  // first row with the id, -1 none
