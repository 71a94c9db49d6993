// The enemy-base, enemy and encounter-group tables: their readers, read once at start-up in this order
// (the enemy file resolves base ids, the group file enemy ids), and their lookups.

#include <climits>
#include <cstdio>
#include <cstring>

#include "char/char_services.h"
#include "char/enemy.h"
#include "char/enemy_rows.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/index_map.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"

namespace {

constexpr const char* kUnit = "char/enemy";
constexpr int kMsgEnemyCount = 287;
constexpr int kMsgGroupCount = 288;
constexpr int kMsgGroupNoEnemy = 2005;
constexpr int kMsgGroupDuplicate = 2006;
// The name column plus one column per integer. The kEnemyFields count adds the tactics column and
// kGroupFields the formation column, which is why their numbers start at column 3 instead of 2.
constexpr int kBaseFields = 1 + ENEMYBASE_INTNUM;
constexpr int kEnemyFields = 2 + ENEMY_INTNUM;
constexpr int kGroupFields = 2 + ENCOUNT_GROUP_INTNUM;
constexpr int kStyleDefault = 1;

// The module's tables: each one block of fixed-size rows addressed by row index.
struct EnemyTables {
    EnemyRecord* enemies = nullptr;
    int enemyNum = 0;
    IndexMap enemyIdMap;         // enemy id -> row; dense for packed ids, hashed for sparse ones
    int64_t enemyIdMapSize = 0;  // the highest id + 1, which need not fit an int
    // Enemies refer to these rows by position through baseIndex, not by pointer or id.
    EnemyBaseRecord* bases = nullptr;
    int baseNum = 0;
    IndexMap baseIdMap;
    // Groups have no id map; ENEMY_getGroupIndexById walks the rows.
    EncountGroupRecord* groups = nullptr;
    int groupNum = 0;
};
// Shared by the readers and lookups below. A reader fills a local table first and replaces the
// block here once the file has been read, so pointers handed out earlier end with the old block.
EnemyTables ENEMY_enemyArray;

void baseDefaults(EnemyBaseRecord& r) {
    // baseValue leaves a column untouched when its text is empty or out of range, so -1 is what
    // such a column ends up holding.
    for (int32_t& v : r.data) v = -1;
    r.data[ENEMYBASE_CANCAPTURE] = 0;
    r.name[0] = '\0';
    r.style = kStyleDefault;
}

void enemyDefaults(EnemyRecord& r) {
    std::memset(&r, 0, sizeof r);
    // Zero is a valid row number, so the cleared record needs -1 to mean that no base has been
    // found yet.
    r.baseIndex = -1;
}

void groupDefaults(EncountGroupRecord& r) {
    for (int32_t& v : r.data) v = -1;
    r.name[0] = '\0';
    r.formation[0] = '\0';
    // Runs parallel to the enemy id columns: slot j holds the table row of the id in
    // ENCOUNT_GROUP_ENEMY_ID1 + j, or -1 for an empty slot.
    for (int32_t& v : r.enemyIndex) v = -1;
}

// Field `column` (1-based) as a 64-bit number; false (with the overflow line) when it does not fit
// the column, whose default then stays.
bool baseValue(const EnemyRowColumns& cols, int column, const char* path, int lineNo, int32_t* out) {
    const std::string_view text = cols.at(column);
    // An empty column is normal and keeps its default without a message.
    if (text.empty()) return false;
    const long long v = ENEMY_parseLong(text);
    // The upper limit is one below INT32_MAX: 2147483646 is stored, 2147483647 is reported and
    // leaves the default. At the lower end -2147483648 still passes.
    if (v > 2147483646LL || v < static_cast<long long>(INT32_MIN)) {
        CONSOLE_printf("%s:%d TempNo overflow file:%s line:%d\n", kUnit, __LINE__, path, lineNo);
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// The first enemy-base row with the id, -1 none (rows in file order).
int scanBase(int baseId) {
    // Walks the rows instead of using baseIdMap, and yields the row number that goes into an
    // enemy's baseIndex.
    for (int i = 0; i < ENEMY_enemyArray.baseNum; ++i)
        if (ENEMY_enemyArray.bases[i].data[ENEMYBASE_ID] == baseId) return i;
    return -1;
}

// The first enemy row with the id, -1 none (rows in file order).
int scanEnemy(int enemyId) {
    // Used while the group file is read, so it sees the enemy table loaded at that moment.
    for (int i = 0; i < ENEMY_enemyArray.enemyNum; ++i)
        if (ENEMY_enemyArray.enemies[i].data[ENEMY_ID] == enemyId) return i;
    return -1;
}

// Pointer, count and map are reset together. With the count at 0 the row lookups return null
// instead of reaching into the released block.
void freeBases() {
    MyFreeIfSet(ENEMY_enemyArray.bases, kUnit, __LINE__);
    ENEMY_enemyArray.bases = nullptr;
    ENEMY_enemyArray.baseNum = 0;
    ENEMY_enemyArray.baseIdMap.clear();
}

void freeEnemies() {
    MyFreeIfSet(ENEMY_enemyArray.enemies, kUnit, __LINE__);
    ENEMY_enemyArray.enemies = nullptr;
    ENEMY_enemyArray.enemyNum = 0;
    ENEMY_enemyArray.enemyIdMap.clear();
    // A size of 0 makes ENEMY_getEnemyIndexById turn down every id until an enemy file with usable
    // ids is loaded.
    ENEMY_enemyArray.enemyIdMapSize = 0;
}

void freeGroups() {
    MyFreeIfSet(ENEMY_enemyArray.groups, kUnit, __LINE__);
    ENEMY_enemyArray.groups = nullptr;
    ENEMY_enemyArray.groupNum = 0;
}

// ---- one line of each file (false rejects the line) ---------------------------------------------

bool readBaseLine(const EnemyRowColumns& cols, const char* path, int lineNo, EnemyBaseRecord& r) {
    if (cols.count() < kBaseFields) {
        ENEMY_printSyntaxError(kUnit, __LINE__, path, lineNo);
        return false;
    }
    ENEMY_copyText(r.name, sizeof r.name, cols.at(1));
    // Column 2 goes to data[0], column 3 to data[1] and so on. The result of baseValue is ignored
    // on purpose of the row: a blank or overflowing number costs that column its value, not the
    // whole line.
    for (int i = 0; i < ENEMYBASE_INTNUM; ++i) baseValue(cols, 2 + i, path, lineNo, &r.data[i]);
    return true;
}

bool readEnemyLine(const EnemyRowColumns& cols, const char* path, int lineNo, EnemyRecord& r) {
    if (cols.count() < kEnemyFields) {
        ENEMY_printSyntaxError(kUnit, __LINE__, path, lineNo);
        return false;
    }
    ENEMY_copyText(r.name, sizeof r.name, cols.at(1));
    ENEMY_copyText(r.tactics, sizeof r.tactics, cols.at(2));
    for (int i = 0; i < ENEMY_INTNUM; ++i) r.data[i] = ENEMY_parseInt(cols.at(3 + i), 0);
    // The id is resolved to a row number once, here. That number belongs to the base table now
    // loaded, so reading the base file again calls for reading the enemy file again as well.
    r.baseIndex = scanBase(r.data[ENEMY_BASEID]);
    if (r.baseIndex < 0) {
        CONSOLE_printf("%s:%d no such template file:%s line:%d\n", kUnit, __LINE__, path, lineNo);
        return false;
    }
    // A minimum level of 0 counts as not given and takes the maximum: 0 and 30 become 30 and 30.
    if (r.data[ENEMY_LVMIN] == 0) r.data[ENEMY_LVMIN] = r.data[ENEMY_LVMAX];
    // Levels given the wrong way round are swapped, so 40 and 25 become 25 and 40. After this
    // LVMIN is not above LVMAX in an accepted row.
    if (r.data[ENEMY_LVMIN] > r.data[ENEMY_LVMAX]) {
        const int low = r.data[ENEMY_LVMAX];
        r.data[ENEMY_LVMAX] = r.data[ENEMY_LVMIN];
        r.data[ENEMY_LVMIN] = low;
    }
    return true;
}

bool readGroupLine(const EnemyRowColumns& cols, const char* path, int lineNo, EncountGroupRecord& r) {
    if (cols.count() < kGroupFields) {
        ENEMY_printSyntaxError(kUnit, __LINE__, path, lineNo);
        return false;
    }
    ENEMY_copyText(r.name, sizeof r.name, cols.at(1));
    ENEMY_copyText(r.formation, sizeof r.formation, cols.at(2));
    for (int i = 0; i < ENCOUNT_GROUP_INTNUM; ++i) r.data[i] = ENEMY_parseInt(cols.at(3 + i), -1);
    int valid = 0;
    for (int j = 0; j < ENCOUNT_GROUP_ENEMYNUM; ++j) {
        // A reference into the record, so clearing an unknown id below changes the stored column
        // too.
        int32_t& id = r.data[ENCOUNT_GROUP_ENEMY_ID1 + j];
        if (id == -1) continue;
        const int index = scanEnemy(id);
        // An unknown enemy empties its slot in both arrays but does not reject the line. With ids
        // 12 and 99, where 99 is unknown, the group keeps 12 and is accepted.
        if (index < 0) {
            id = -1;
            r.enemyIndex[j] = -1;
            continue;
        }
        r.enemyIndex[j] = index;
        ++valid;
    }
    // A group must keep at least one enemy that was found in the table.
    if (valid == 0) {
        CONSOLE_printf("%s:%d %s", kUnit, __LINE__,
                       TRANSLATE_format(nullptr, 0, kMsgGroupNoEnemy, path, lineNo));
        return false;
    }
    // Runs after the unknown ids were set to -1, so the same unknown id given twice does not count
    // as a duplicate. It reads ten consecutive id columns.
    if (ENEMY_hasDuplicateId(&r.data[ENCOUNT_GROUP_ENEMY_ID1])) {
        CONSOLE_printf("%s:%d %s", kUnit, __LINE__,
                       TRANSLATE_format(nullptr, 0, kMsgGroupDuplicate, path, lineNo));
        return false;
    }
    return true;
}

// The whole reading pattern over one file into a new table of `Row`; the table and its accepted row
// count are handed back, or false when the file cannot be read.
template <typename Row, typename Defaults, typename ReadLine>
bool readTable(const char* path, Row** table, int* rows, Defaults defaults, ReadLine readLine) {
    // ENEMY_readRows works on untyped rows of sizeof(Row) bytes; the two lambdas turn the row
    // pointer back into Row and add the path for the messages.
    return ENEMY_readRows(
        kUnit, path, true, sizeof(Row), reinterpret_cast<void**>(table), rows,
        [&](void* row) { defaults(*static_cast<Row*>(row)); },
        [&](const EnemyRowColumns& cols, int lineNo, void* row) {
            return readLine(cols, path, lineNo, *static_cast<Row*>(row));
        });
}

}  // namespace

int ENEMY_readEnemyBaseFile() {
    const char* path = SetupConfig.enemybasefile;
    EnemyBaseRecord* table = nullptr;
    int rows = 0;
    // On failure the function leaves before freeBases, so the table loaded earlier stays in use.
    if (!readTable(path, &table, &rows, baseDefaults, readBaseLine)) return 0;
    freeBases();
    ENEMY_enemyArray.bases = table;
    ENEMY_enemyArray.baseNum = rows;
    // Starts at -1 so that a table whose highest id is 0 still gets a map.
    int maxId = -1;
    for (int i = 0; i < rows; ++i)
        if (table[i].data[ENEMYBASE_ID] > maxId) maxId = table[i].data[ENEMYBASE_ID];
    if (maxId >= 0) {
        // Ids run from 0, so a highest id of 500 needs 501 places. The sum is made in 64 bits, and
        // rows with a negative id are left out of the map.
        ENEMY_enemyArray.baseIdMap.init(static_cast<int64_t>(maxId) + 1, rows);
        for (int i = 0; i < rows; ++i)
            if (table[i].data[ENEMYBASE_ID] >= 0)
                ENEMY_enemyArray.baseIdMap.set(table[i].data[ENEMYBASE_ID], i);
    }
    return 1;
}

int ENEMY_readEnemyFile() {
    const char* path = SetupConfig.enemyfile;
    EnemyRecord* table = nullptr;
    int rows = 0;
    // The base lookups of the lines read the base table as it stands now.
    if (!readTable(path, &table, &rows, enemyDefaults, readEnemyLine)) return 0;
    // Must come before the assignments, since it also clears the pointer, the count and the map.
    freeEnemies();
    ENEMY_enemyArray.enemies = table;
    ENEMY_enemyArray.enemyNum = rows;
    int maxId = 0;
    for (int i = 0; i < rows; ++i)
        if (table[i].data[ENEMY_ID] > maxId) maxId = table[i].data[ENEMY_ID];
    // Unlike the base table, a highest id of 0 is not enough here. The rows stay reachable by
    // index and the function still returns 1, but the map size remains 0 and lookups by id fail.
    if (maxId < 1) {
        CONSOLE_printf("%s:%d id error maxid=%d\n", kUnit, __LINE__, maxId);
    } else {
        ENEMY_enemyArray.enemyIdMap.init(static_cast<int64_t>(maxId) + 1, rows);
        ENEMY_enemyArray.enemyIdMapSize = static_cast<int64_t>(maxId) + 1;
        for (int i = 0; i < rows; ++i)  // a later row with the same id takes its place
            if (table[i].data[ENEMY_ID] >= 0) ENEMY_enemyArray.enemyIdMap.set(table[i].data[ENEMY_ID], i);
    }
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgEnemyCount, rows));
    return 1;
}

int ENEMY_readGroupFile() {
    const char* path = SetupConfig.groupfile;
    EncountGroupRecord* table = nullptr;
    int rows = 0;
    // The lines are checked against the enemy table now loaded, and the rows store its row
    // numbers, so a new enemy table calls for reading this file again.
    if (!readTable(path, &table, &rows, groupDefaults, readGroupLine)) return 0;
    freeGroups();
    ENEMY_enemyArray.groups = table;
    ENEMY_enemyArray.groupNum = rows;
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgGroupCount, rows));
    return 1;
}

// Releases in the reverse of the reading order: groups refer to enemy rows, and enemies to base
// rows.
void ENEMY_endTables() {
    freeGroups();
    freeEnemies();
    freeBases();
    ENEMY_endAiTables();
}

int ENEMY_getEnemyNum() {
    return ENEMY_enemyArray.enemyNum;
}

// The pointer leads into the table block and is valid until the enemy file is read again or
// ENEMY_endTables runs.
const EnemyRecord* ENEMY_getEnemy(int index) {
    if (index < 0 || index >= ENEMY_enemyArray.enemyNum) return nullptr;
    return &ENEMY_enemyArray.enemies[index];
}

int ENEMY_getEnemyIndexById(int enemyId) {
    // With a highest id of 500 the size is 501: id 500 goes on to the map, while 501 prints
    // "501/501" and gives -1.
    if (enemyId < 0 || enemyId >= ENEMY_enemyArray.enemyIdMapSize) {
        CONSOLE_printf("%d/%lld", enemyId, static_cast<long long>(ENEMY_enemyArray.enemyIdMapSize));
        return -1;
    }
    return ENEMY_enemyArray.enemyIdMap.get(enemyId);
}

int64_t ENEMY_getEnemyIdMapSize() {
    return ENEMY_enemyArray.enemyIdMapSize;
}

int ENEMY_getEnemyBaseNum() {
    return ENEMY_enemyArray.baseNum;
}

const EnemyBaseRecord* ENEMY_getEnemyBase(int index) {
    if (index < 0 || index >= ENEMY_enemyArray.baseNum) return nullptr;
    return &ENEMY_enemyArray.bases[index];
}

int ENEMY_getEnemyBaseIndexById(int baseId) {
    // Negative ids are turned down without the console line that the enemy lookup prints.
    if (baseId < 0) return -1;
    return ENEMY_enemyArray.baseIdMap.get(baseId);
}

const char* ENEMY_getEnemyBaseNameById(int baseId) {
    // An unknown id passes through as row -1, which ENEMY_getEnemyBase turns into null, so callers
    // must expect a null name.
    const EnemyBaseRecord* base = ENEMY_getEnemyBase(ENEMY_getEnemyBaseIndexById(baseId));
    return base ? base->name : nullptr;
}

// The style has no column in the file. It starts as kStyleDefault, and reading the base file again
// puts it back to that.
void ENEMY_setEnemyBaseStyle(int index, int style) {
    if (index < 0 || index >= ENEMY_enemyArray.baseNum) return;
    ENEMY_enemyArray.bases[index].style = style;
}

int ENEMY_getGroupNum() {
    return ENEMY_enemyArray.groupNum;
}

const EncountGroupRecord* ENEMY_getGroup(int index) {
    if (index < 0 || index >= ENEMY_enemyArray.groupNum) return nullptr;
    return &ENEMY_enemyArray.groups[index];
}

int ENEMY_getGroupIndexById(int groupId) {
    for (int i = 0; i < ENEMY_enemyArray.groupNum; ++i)
        if (ENEMY_enemyArray.groups[i].data[ENCOUNT_GROUP_ID] == groupId) return i;
    return -1;
}

// Gives write access to the live row. Changing ENEMY_ID through it does not update enemyIdMap,
// which is built when the file is read.
EnemyRecord* ENEMY_editEnemy(int index) {
    if (index < 0 || index >= ENEMY_enemyArray.enemyNum) return nullptr;
    return &ENEMY_enemyArray.enemies[index];
}

EnemyBaseRecord* ENEMY_editEnemyBase(int index) {
    if (index < 0 || index >= ENEMY_enemyArray.baseNum) return nullptr;
    return &ENEMY_enemyArray.bases[index];
}

// An enemy id column and its enemyIndex slot have to be changed together; they are matched up only
// while the file is read.
EncountGroupRecord* ENEMY_editGroup(int index) {
    if (index < 0 || index >= ENEMY_enemyArray.groupNum) return nullptr;
    return &ENEMY_enemyArray.groups[index];
}

// Compares each used slot with the later ones. In 5, -1, 7, 5 the first and fourth slots match and
// give 1, while repeated -1 slots are empty and do not count. The outer loop stops at the ninth
// slot because the tenth has nothing after it.
int ENEMY_hasDuplicateId(const int ids[10]) {
    for (int i = 0; i < 9; ++i) {
        if (ids[i] == -1) continue;
        for (int j = i + 1; j < 10; ++j)
            if (ids[i] == ids[j]) return 1;
    }
    return 0;
}
