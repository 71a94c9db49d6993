// The Data script module: scripts read and tune the game-data tables loaded at start-up (item
// templates, enemies, enemy bases, encounter areas and groups, jobs and job lineages) and override
// the texts of the message-text file. Changes live in memory only; the data files are never written.

#include "lua/lua_data.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "battle/battle_services.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "core/util.h"
#include "item/item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "map/map_services.h"
#include "skill/jobs.h"
#include "skill/jobs_ancestry.h"

namespace {

constexpr char kSrc[] = "lua/lua_data.cpp";
constexpr int kStrBase = 4000;  // string fields are numbered from here

// How a too long text is taken by a string field.
enum class TextRule : uint8_t {
    REFUSE,  // -2, nothing written
    CUT,     // cut to the field's size at a character boundary
};

// One game-data table as the get and set functions see it.
struct DataTable {
    int (*count)();
    int32_t* (*ints)(int row);
    int intNum;
    char* (*text)(int row, int k);  // string field 4000 + k, k < textNum
    int textNum;
    int textSize;  // bytes with the NUL
    TextRule textRule;
    int32_t* (*spread)(int row);          // item templates: fields intNum .. 2 * intNum - 1, else null
    bool (*inUse)(int row);               // encounter areas: a row counts only while in use, else null
    int otherFieldCode;                   // the set functions' answer for a field naming nothing
    bool warnBadRow;                      // the item template functions name a bad row on the console
    void (*written)(int row, int field);  // keeps what the server derived from a written field
    // Held while rows are looked at or written: the dungeon workers claim and copy encounter rows
    // under EncountAreaLock. Null for the tables only the main loop touches. Nothing that can raise
    // a script error runs while it is held (an error would leave it taken).
    PlatformMutex* lock = nullptr;
};

// Takes a table's lock when it has one.
class TableLock {
  public:
    explicit TableLock(const DataTable& t) {
        if (t.lock) held_ = std::unique_lock<PlatformMutex>(*t.lock);
    }

  private:
    std::unique_lock<PlatformMutex> held_;
};

// ---- the tables ------------------------------------------------------------------------------------

int itemSetCount() {
    return ITEM_itemSetArray ? ITEM_itemSetNum : 0;
}
int32_t* itemSetInts(int row) {
    return ITEM_itemSetArray[row].part.data;
}
char* itemSetText(int row, int k) {
    return ITEM_itemSetArray[row].part.str[k];
}
int32_t* itemSetSpread(int row) {
    return ITEM_itemSetArray[row].spread;
}
// Items made later run the handlers the template names now.
void itemSetWritten(int row, int field) {
    const int k = field - kStrBase;
    if (k >= ITEMSET_INITFUNC && k < ITEMSET_INITFUNC + ITEM_HANDLERNUM)
        ITEM_resolveHandlers(&ITEM_itemSetArray[row].part);
}

int32_t* enemyInts(int row) {
    return ENEMY_editEnemy(row)->data;
}
char* enemyText(int row, int k) {
    EnemyRecord* e = ENEMY_editEnemy(row);
    return k == 0 ? e->name : e->tactics;
}
// The next enemy made from the row takes the base its base id names now.
void enemyWritten(int row, int field) {
    if (field != ENEMY_BASEID) return;
    EnemyRecord* e = ENEMY_editEnemy(row);
    e->baseIndex = ENEMY_getEnemyBaseIndexById(e->data[ENEMY_BASEID]);
}

int32_t* enemyBaseInts(int row) {
    return ENEMY_editEnemyBase(row)->data;
}
char* enemyBaseText(int row, int) {
    return ENEMY_editEnemyBase(row)->name;
}

int encountCount() {
    return EncountTable ? EncountTableNum : 0;
}
int32_t* encountInts(int row) {
    return EncountTable[row].data;
}
bool encountInUse(int row) {
    return EncountTable[row].data[ENCOUNT_USE] != 0;
}

int32_t* groupInts(int row) {
    return ENEMY_editGroup(row)->data;
}
char* groupText(int row, int k) {
    EncountGroupRecord* g = ENEMY_editGroup(row);
    return k == 0 ? g->name : g->formation;
}
// The next encounter of the group draws the enemy its slot names now (-1 empty or unknown).
void groupWritten(int row, int field) {
    const int slot = field - ENCOUNT_GROUP_ENEMY_ID1;
    if (slot < 0 || slot >= ENCOUNT_GROUP_ENEMYNUM) return;
    EncountGroupRecord* g = ENEMY_editGroup(row);
    const int id = g->data[field];
    g->enemyIndex[slot] = -1;
    if (id < 0) return;
    for (int i = 0; i < ENEMY_getEnemyNum(); ++i) {
        if (ENEMY_getEnemy(i)->data[ENEMY_ID] == id) {
            g->enemyIndex[slot] = i;
            return;
        }
    }
}

int jobCount() {
    return JOBS_jobsArray ? JOBS_jobsNum : 0;
}
int32_t* jobInts(int row) {
    return JOBS_jobsArray[row].data;
}
char* jobText(int row, int k) {
    return k == 0 ? JOBS_jobsArray[row].name : JOBS_jobsArray[row].systemName;
}

int ancestryCount() {
    return JOBS_ancestryArray ? JOBS_ancestryNum : 0;
}
int32_t* ancestryInts(int row) {
    return JOBS_ancestryArray[row].data;
}
char* ancestryText(int row, int) {
    return JOBS_ancestryArray[row].name;
}

const DataTable kItemSets{.count = itemSetCount,
                          .ints = itemSetInts,
                          .intNum = ITEM_DATAINTNUM,
                          .text = itemSetText,
                          .textNum = ITEM_DATACHARNUM,
                          .textSize = ITEM_STRLEN,
                          .textRule = TextRule::REFUSE,
                          .spread = itemSetSpread,
                          .otherFieldCode = -3,
                          .warnBadRow = true,
                          .written = itemSetWritten};
const DataTable kEnemies{.count = ENEMY_getEnemyNum,
                         .ints = enemyInts,
                         .intNum = ENEMY_INTNUM,
                         .text = enemyText,
                         .textNum = 2,
                         .textSize = ENEMY_TEXTLEN,
                         .textRule = TextRule::REFUSE,
                         .otherFieldCode = -3,
                         .written = enemyWritten};
const DataTable kEnemyBases{.count = ENEMY_getEnemyBaseNum,
                            .ints = enemyBaseInts,
                            .intNum = ENEMYBASE_INTNUM,
                            .text = enemyBaseText,
                            .textNum = 1,
                            .textSize = ENEMYBASE_NAMELEN,
                            .textRule = TextRule::REFUSE,
                            .otherFieldCode = -3};
const DataTable kEncounts{.count = encountCount,
                          .ints = encountInts,
                          .intNum = ENCOUNT_DATANUM,
                          .inUse = encountInUse,
                          .otherFieldCode = -3,
                          .lock = &EncountAreaLock};
const DataTable kGroups{.count = ENEMY_getGroupNum,
                        .ints = groupInts,
                        .intNum = ENCOUNT_GROUP_INTNUM,
                        .text = groupText,
                        .textNum = 2,
                        .textSize = ENCOUNT_GROUP_TEXTLEN,
                        .textRule = TextRule::CUT,
                        .otherFieldCode = -2,
                        .written = groupWritten};
const DataTable kJobs{.count = jobCount,
                      .ints = jobInts,
                      .intNum = JOBS_DATAINTNUM,
                      .text = jobText,
                      .textNum = 2,
                      .textSize = sizeof JOBS_jobsArray->name,
                      .textRule = TextRule::CUT,
                      .otherFieldCode = -2};
const DataTable kAncestries{.count = ancestryCount,
                            .ints = ancestryInts,
                            .intNum = JOBS_ANCESTRY_DATAINTNUM,
                            .text = ancestryText,
                            .textNum = 1,
                            .textSize = sizeof JOBS_ancestryArray->name,
                            .textRule = TextRule::CUT,
                            .otherFieldCode = -2};

// ---- shared steps ----------------------------------------------------------------------------------

// The argument checks of the get (2 arguments) and set (3) functions: count, row and field numbers.
void checkRowField(lua_State* L, int count) {
    LUA_checkArgCount(L, count);
    if (!lua_isnumber(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    if (!lua_isnumber(L, 2)) LUA_argError(L, 2, LUA_MSG_BADARG2);
}

bool rowValid(const DataTable& t, int row) {
    return row >= 0 && row < t.count() && (!t.inUse || t.inUse(row));
}

// The row of argument 1 when the table has it (and it is in use where that counts), else -1; a bad
// item template row is named on the console.
int goodRow(lua_State* L, const DataTable& t, int line) {
    const int row = LUA_toIntClamped(L, 1);
    if (rowValid(t, row)) return row;
    if (t.warnBadRow) CONSOLE_yellow("%s:%d ERR: Invalid itemset index. %s:%d", kSrc, line, kSrc, line);
    return -1;
}

enum class FieldKind : uint8_t { NONE, INT, SPREAD, TEXT };

// The kind of a field number, compared without sign, and its place within that kind.
FieldKind fieldKind(const DataTable& t, int field, int* at) {
    const uint32_t f = static_cast<uint32_t>(field);
    const uint32_t ints = static_cast<uint32_t>(t.intNum);
    if (f < ints) {
        *at = static_cast<int>(f);
        return FieldKind::INT;
    }
    if (t.spread && f < 2 * ints) {
        *at = static_cast<int>(f - ints);
        return FieldKind::SPREAD;
    }
    if (f >= kStrBase && f < static_cast<uint32_t>(kStrBase + t.textNum)) {
        *at = static_cast<int>(f - kStrBase);
        return FieldKind::TEXT;
    }
    return FieldKind::NONE;
}

int getData(lua_State* L, const DataTable& t, int line) {
    checkRowField(L, 2);
    int at = 0;
    const FieldKind kind = fieldKind(t, LUA_toIntClamped(L, 2), &at);
    if (kind == FieldKind::TEXT) {  // the text tables have no lock; lua_pushstring may raise
        const int row = goodRow(L, t, line);
        if (row < 0) return LUA_pushCode(L, -1);
        lua_pushstring(L, t.text(row, at));
        return 1;
    }
    int row = -1;
    int value = 0;
    {
        TableLock lock(t);
        row = goodRow(L, t, line);
        if (row >= 0 && kind == FieldKind::INT) value = t.ints(row)[at];
        if (row >= 0 && kind == FieldKind::SPREAD) value = t.spread(row)[at];
    }
    if (row < 0) return LUA_pushCode(L, -1);
    if (kind == FieldKind::NONE) {
        lua_pushnil(L);
        return 1;
    }
    return LUA_pushCode(L, value);
}

int setData(lua_State* L, const DataTable& t, int line) {
    checkRowField(L, 3);
    int row = -1;
    {
        TableLock lock(t);
        row = goodRow(L, t, line);
    }
    if (row < 0) return LUA_pushCode(L, -1);
    const int field = LUA_toIntClamped(L, 2);
    int at = 0;
    const FieldKind kind = fieldKind(t, field, &at);
    switch (kind) {
        case FieldKind::INT:
        case FieldKind::SPREAD: {
            if (!lua_isnumber(L, 3)) LUA_argError(L, 3, LUA_MSG_BADARG3);
            const int value = LUA_toIntClamped(L, 3);
            // The row is looked at again under the lock: a worker may have given it back meanwhile.
            TableLock lock(t);
            if (!rowValid(t, row)) return LUA_pushCode(L, -1);
            (kind == FieldKind::INT ? t.ints(row) : t.spread(row))[at] = value;
            if (t.written) t.written(row, field);
            return LUA_pushCode(L, 0);
        }
        case FieldKind::TEXT: {
            // A number stands as its text; lua_isstring answers yes for both.
            if (!lua_isstring(L, 3)) LUA_argError(L, 3, LUA_MSG_BADARG3);
            const char* value = lua_tostring(L, 3);
            char* dst = t.text(row, at);
            if (t.textRule == TextRule::REFUSE) {
                const size_t len = std::strlen(value);
                if (len >= static_cast<size_t>(t.textSize)) return LUA_pushCode(L, -2);
                std::memcpy(dst, value, len + 1);
            } else {
                strcpysafe(kSrc, line, dst, static_cast<size_t>(t.textSize), value);
            }
            break;
        }
        case FieldKind::NONE:
            return LUA_pushCode(L, t.otherFieldCode);
    }
    if (t.written) t.written(row, field);
    return LUA_pushCode(L, 0);
}

// The id argument of the single-argument lookups: exactly one argument, not negative (no type test:
// a value that is no number reads as 0).
int lookupId(lua_State* L) {
    if (lua_gettop(L) != 1) LUA_scriptError(L, LUA_MSG_BADARG);
    const int id = LUA_toIntClamped(L, 1);
    if (id < 0) LUA_scriptError(L, LUA_MSG_BADARG);
    return id;
}

// The id argument of the lookups by a record's field 0: exactly one argument that is a number.
int fieldZeroId(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!lua_isnumber(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    return LUA_toIntClamped(L, 1);
}

// The first row whose field `field` equals `id` (and is in use where that counts), -1 when none.
int findRow(const DataTable& t, int field, int id) {
    TableLock lock(t);
    const int n = t.count();
    for (int row = 0; row < n; ++row)
        if ((!t.inUse || t.inUse(row)) && t.ints(row)[field] == id) return row;
    return -1;
}

// ---- messages --------------------------------------------------------------------------------------

// Data.SetMessage(id, text or nil): sets or removes the override of a message text; 0.
int dataSetMessage(lua_State* L) {
    if (lua_gettop(L) != 2) LUA_scriptError(L, LUA_MSG_BADARG);
    const int id = LUA_toIntClamped(L, 1);
    if (id < 0) LUA_scriptError(L, LUA_MSG_BADARG);
    if (lua_isnil(L, 2))
        MSG_setMsgTextOverride(id, nullptr);
    else if (lua_isstring(L, 2))
        MSG_setMsgTextOverride(id, lua_tostring(L, 2));
    else
        LUA_scriptError(L, LUA_MSG_BADARG);
    return LUA_pushCode(L, 0);
}

// Data.GetMessage(id): the text every server user of the id sees; "" when it has none.
int dataGetMessage(lua_State* L) {
    lua_pushstring(L, MSG_getMsgText(lookupId(L)));
    return 1;
}

// ---- per table -------------------------------------------------------------------------------------

int dataItemsetGetIndex(lua_State* L) {
    return LUA_pushCode(L, ITEM_getItemSetIndex(lookupId(L)));
}
int dataItemsetGetData(lua_State* L) {
    return getData(L, kItemSets, __LINE__);
}
int dataItemsetSetData(lua_State* L) {
    return setData(L, kItemSets, __LINE__);
}

int dataEnemyGetDataIndex(lua_State* L) {
    return LUA_pushCode(L, ENEMY_getEnemyIndexById(lookupId(L)));
}
int dataEnemyGetData(lua_State* L) {
    return getData(L, kEnemies, __LINE__);
}
int dataEnemySetData(lua_State* L) {
    return setData(L, kEnemies, __LINE__);
}

int dataEnemyBaseGetDataIndex(lua_State* L) {
    return LUA_pushCode(L, ENEMY_getEnemyBaseIndexById(lookupId(L)));
}
int dataEnemyBaseGetData(lua_State* L) {
    return getData(L, kEnemyBases, __LINE__);
}
int dataEnemyBaseSetData(lua_State* L) {
    return setData(L, kEnemyBases, __LINE__);
}

int dataGetEncountIndex(lua_State* L) {
    return LUA_pushCode(L, findRow(kEncounts, ENCOUNT_INDEX, lookupId(L)));
}
int dataGetEncountData(lua_State* L) {
    return getData(L, kEncounts, __LINE__);
}
int dataSetEncountData(lua_State* L) {
    return setData(L, kEncounts, __LINE__);
}

int dataGetJobIndex(lua_State* L) {
    return LUA_pushCode(L, findRow(kJobs, JOBS_ID, fieldZeroId(L)));
}
int dataGetJobData(lua_State* L) {
    return getData(L, kJobs, __LINE__);
}
int dataSetJobData(lua_State* L) {
    return setData(L, kJobs, __LINE__);
}

int dataGetJobAncestryIndex(lua_State* L) {
    return LUA_pushCode(L, findRow(kAncestries, JOBS_ANCESTRY_ID, fieldZeroId(L)));
}
int dataGetJobAncestryData(lua_State* L) {
    return getData(L, kAncestries, __LINE__);
}
int dataSetJobAncestryData(lua_State* L) {
    return setData(L, kAncestries, __LINE__);
}

int dataGetEncountGroupIndex(lua_State* L) {
    return LUA_pushCode(L, findRow(kGroups, ENCOUNT_GROUP_ID, fieldZeroId(L)));
}
int dataGetEncountGroupData(lua_State* L) {
    return getData(L, kGroups, __LINE__);
}
int dataSetEncountGroupData(lua_State* L) {
    return setData(L, kGroups, __LINE__);
}

}  // namespace

int LUA_setTribeRate(lua_State* L) {
    LUA_checkArgCount(L, 3);
    for (int i = 1; i <= 3; ++i)
        if (!lua_isnumber(L, i)) LUA_scriptError(L, LUA_MSG_BADARG);
    const int tribe1 = LUA_toIntClamped(L, 1);
    const int tribe2 = LUA_toIntClamped(L, 2);
    if (tribe1 < 0 || tribe1 > 255) LUA_scriptError(L, LUA_MSG_BADARG1);
    if (tribe2 < 0 || tribe2 > 255) LUA_scriptError(L, LUA_MSG_BADARG2);
    BATTLE_setTribeRate(tribe1, tribe2, LUA_toIntClamped(L, 3));
    return 1;  // the top of the stack: the script's own rate
}

const luaL_Reg LuaModule_Data[] = {
    {"SetMessage", LUA_GUARD(dataSetMessage)},
    {"GetMessage", LUA_GUARD(dataGetMessage)},
    {"ItemsetGetIndex", LUA_GUARD(dataItemsetGetIndex)},
    {"ItemsetGetData", LUA_GUARD(dataItemsetGetData)},
    {"ItemsetSetData", LUA_GUARD(dataItemsetSetData)},
    {"EnemyGetDataIndex", LUA_GUARD(dataEnemyGetDataIndex)},
    {"EnemyGetData", LUA_GUARD(dataEnemyGetData)},
    {"EnemySetData", LUA_GUARD(dataEnemySetData)},
    {"EnemyBaseGetDataIndex", LUA_GUARD(dataEnemyBaseGetDataIndex)},
    {"EnemyBaseGetData", LUA_GUARD(dataEnemyBaseGetData)},
    {"EnemyBaseSetData", LUA_GUARD(dataEnemyBaseSetData)},
    {"GetEncountIndex", LUA_GUARD(dataGetEncountIndex)},
    {"GetEncountData", LUA_GUARD(dataGetEncountData)},
    {"SetEncountData", LUA_GUARD(dataSetEncountData)},
    {"GetJobIndex", LUA_GUARD(dataGetJobIndex)},
    {"GetJobData", LUA_GUARD(dataGetJobData)},
    {"SetJobData", LUA_GUARD(dataSetJobData)},
    {"GetJobAncestryIndex", LUA_GUARD(dataGetJobAncestryIndex)},
    {"GetJobAncestryData", LUA_GUARD(dataGetJobAncestryData)},
    {"SetJobAncestryData", LUA_GUARD(dataSetJobAncestryData)},
    {"GetEncountGroupIndex", LUA_GUARD(dataGetEncountGroupIndex)},
    {"GetEncountGroupData", LUA_GUARD(dataGetEncountGroupData)},
    {"SetEncountGroupData", LUA_GUARD(dataSetEncountGroupData)},
    {"SetTribeMapValue", LUA_GUARD(LUA_setTribeRate)},
    {nullptr, nullptr},
};
