// The skill table, the experience rows and the per-job skill limits, and the experience arithmetic
// of level-ups and crafting actions.

#include "skill/skill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_skill_send.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/index_map.h"
#include "core/log.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "core/yaml_tables.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "lua/lua_item_events.h"
#include "skill/data_rows.h"
#include "skill/jobs.h"

SkillRecord* SKILL_skillArray = nullptr;
int SKILL_skillNum = 0;
int SkillJobListSize = 0;
SkillExpRow* SKILL_expArray = nullptr;
int SKILL_expNum = 0;

namespace {

IndexMap SkillIdMap;
int64_t SkillIdMapSize = 0;        // highest id + 1, which need not fit an int
int32_t* SkillJobLists = nullptr;  // the job and level lists of every row, one block
// Characters counted with the daily population figures; nothing delivers it yet, so it counts as 1.
int SkillPopulationTotal = 0;

// Skill line: column 1 the name, columns 2-19 the fields 0-17.
constexpr int kColName = 1, kColFirstField = 2, kSkillColumns = 19;
// Level line: a free number, the skill id, the job id and the highest level.
constexpr int kLvColSkill = 2, kLvColJob = 3, kLvColLevel = 4, kLvColumns = 4;

// Stamina, dexterity and intelligence grow from the level-up to 5 on, for ranked jobs.
constexpr int kStatGainFromLevel = 3;
constexpr int kStatMax = 100;
constexpr int kCharmMax = 100;
constexpr int kStatusMaskSkill = 0x200000;
constexpr int kStatus2MaskSkill = 2048;

constexpr int kOperationRecipe = 0;
constexpr int kOperationItem15a = 1, kOperationItem15b = 2, kOperationItem = 3;
constexpr double kItemOperationScale = 15;
constexpr int kSkillRaisedExp = 217;  // pays half as much again
constexpr int kNoExpFlag = 1;

void setDefaults(SkillRecord* r) {
    std::fill(std::begin(r->data), std::end(r->data), -1);
    r->data[SKILL_RATIOPOPULATION] = 0;
    r->data[SKILL_GETSTAMINA] = 0;
    r->data[SKILL_GETDEX] = 0;
    r->data[SKILL_GETINTELLIGENCE] = 0;
    std::fill(r->jobs, r->jobs + SkillJobListSize, -1);
    std::fill(r->jobLevels, r->jobLevels + SkillJobListSize, -1);
    r->population = 0;
    r->name[0] = '\0';
}

void setExpDefaults(SkillExpRow* r) {
    r->id = -1;
    std::fill(std::begin(r->levels), std::end(r->levels), 0);
}

bool validRow(int row) {
    return SKILL_skillArray && row >= 0 && row < SKILL_skillNum;
}

void reportShortLine(const char* path, int line) {
    CONSOLE_warnTag();
    CONSOLE_printf("%s:%d ", __FILE__, __LINE__);
    CONSOLE_msg(765, path, line);
}

const SkillExpRow* findExpRow(int tableId) {
    for (int i = 0; i < SKILL_expNum; ++i)
        if (SKILL_expArray[i].id == tableId) return &SKILL_expArray[i];
    return nullptr;
}

int expLevels() {
    return std::clamp(GameRules.maxskilllevel, 0, SKILL_EXPROW_LEVELS);
}

// Cuts a gain so that the stat stays within 0 to 100, adds it and returns it (the gain reported
// within the int range even for a stat far outside 0 to 100).
int addStat(Chara* chara, int slot, int gain) {
    const int64_t current = chara->data[slot];
    const int64_t next = std::clamp<int64_t>(current + gain, 0, kStatMax);
    chara->data[slot] = static_cast<int>(next);
    return static_cast<int>(std::clamp<int64_t>(next - current, INT32_MIN, INT32_MAX));
}

// The skill log's name of a skill id: 0 for an id without an entry, else 1 and the name ("" when the
// entry's row is out of range).
int logSkillName(int skillId, const char** name) {
    if (skillId < 0 || skillId >= SkillIdMapSize) return 0;
    const int row = SkillIdMap.get(skillId);
    if (row < 0) return 0;
    *name = validRow(row) ? SKILL_skillArray[row].name : "";
    return 1;
}

// The level of the item a recipe makes, 0 when the item is unknown.
int recipeItemLevel(const ItemRecipe& r) {
    return std::max(ITEM_getLevelById(r.data[ITEM_RECIPE_ITEMID]), 0);
}

}  // namespace

void SKILL_freeTables() {
    if (SKILL_skillArray) MYFREE(SKILL_skillArray);
    if (SkillJobLists) MYFREE(SkillJobLists);
    if (SKILL_expArray) MYFREE(SKILL_expArray);
    SKILL_skillArray = nullptr;
    SkillJobLists = nullptr;
    SKILL_expArray = nullptr;
    SKILL_skillNum = 0;
    SKILL_expNum = 0;
    SkillJobListSize = 0;
    SkillIdMap.clear();
    SkillIdMapSize = 0;
}

int SKILL_readSkillFile() {
    if (SKILL_skillArray) MYFREE(SKILL_skillArray);
    if (SkillJobLists) MYFREE(SkillJobLists);
    SKILL_skillArray = nullptr;
    SkillJobLists = nullptr;
    SKILL_skillNum = 0;
    SkillIdMap.clear();
    SkillIdMapSize = 0;

    const char* path = SetupConfig.skillfile;
    DataFile file(path);
    int lines = 0;
    SKILL_skillArray =
        DATA_startTable<SkillRecord>(file, &lines, {DataNoMemory::Message764, "skill file open error"});
    if (!SKILL_skillArray) return 0;
    // Each row lists one job id and level per job row.
    SkillJobListSize = JOBS_jobsNum;
    const int64_t listBytes =
        DATA_tableBytes(static_cast<int64_t>(sizeof(int32_t)) * 2 * std::max(SkillJobListSize, 1), lines);
    SkillJobLists = static_cast<int32_t*>(DATA_allocTable(listBytes));
    if (!SkillJobLists) {
        CONSOLE_msg(764, DATA_reportedBytes(listBytes));
        SKILL_freeTables();
        return 0;
    }
    for (int i = 0; i < lines; ++i) {
        SKILL_skillArray[i].jobs = SkillJobLists + static_cast<size_t>(i) * 2 * SkillJobListSize;
        SKILL_skillArray[i].jobLevels = SKILL_skillArray[i].jobs + SkillJobListSize;
        setDefaults(&SKILL_skillArray[i]);
    }

    int rows = 0;
    while (rows < lines && file.nextDataLine()) {
        const DataColumns cols(file.line());
        SkillRecord* r = &SKILL_skillArray[rows];
        if (!cols.has(kSkillColumns)) {
            reportShortLine(path, file.lineNumber());
            setDefaults(r);  // the row is taken by the next line
            continue;
        }
        DATA_copyText(r->name, sizeof r->name, cols.at(kColName));
        for (int f = 0; f < SKILL_DATAINTNUM; ++f)
            r->data[f] = DATA_parseInt(cols.at(kColFirstField + f), r->data[f]);
        ++rows;
    }
    SKILL_skillNum = rows;

    if (!DATA_buildIdMap(SkillIdMap, &SkillIdMapSize, SKILL_skillArray, rows, SKILL_ID)) {
        SKILL_freeTables();
        return 0;
    }
    CONSOLE_msg(295, rows);
    LOG_setSkillNameLookup(logSkillName);
    return 1;
}

int SKILL_readSkillExpFile() {
    if (SKILL_expArray) MYFREE(SKILL_expArray);
    SKILL_expArray = nullptr;
    SKILL_expNum = 0;

    const char* path = SetupConfig.skillexpfile;
    DataFile file(path);
    int lines = 0;
    SKILL_expArray = DATA_startTable(file, &lines, {DataNoMemory::CantAllocate}, setExpDefaults);
    if (!SKILL_expArray) return 0;
    const int levels = expLevels();
    int rows = 0;
    while (rows < lines && file.nextDataLine()) {
        const DataColumns cols(file.line());
        SkillExpRow* r = &SKILL_expArray[rows];
        if (!cols.has(1 + levels)) {
            CONSOLE_errorTag();
            CONSOLE_msg(765, path, file.lineNumber());
            setExpDefaults(r);  // the row is taken by the next line
            continue;
        }
        r->id = DATA_parseInt(cols.at(1), 0);
        for (int l = 0; l < levels; ++l) r->levels[l] = DATA_parseInt(cols.at(2 + l), 0);
        ++rows;
    }
    SKILL_expNum = rows;
    return 1;
}

int SKILL_readSkillLvFile() {
    const char* path = SetupConfig.skilllvfile;
    DataFile file(path);
    if (!file.isOpen()) {
        CONSOLE_printf("file open error\n");
        return 0;
    }
    while (file.nextDataLine()) {
        const DataColumns cols(file.line());
        if (!cols.has(kLvColumns)) {
            reportShortLine(path, file.lineNumber());
            continue;
        }
        const int skillId = DATA_parseInt(cols.at(kLvColSkill), 0);
        const int jobId = DATA_parseInt(cols.at(kLvColJob), 0);
        const int level = DATA_parseInt(cols.at(kLvColLevel), 0);
        SkillRecord* r = nullptr;
        for (int i = 0; i < SKILL_skillNum && !r; ++i)
            if (SKILL_skillArray[i].data[SKILL_ID] == skillId) r = &SKILL_skillArray[i];
        if (!r) continue;
        if (std::find(r->jobs, r->jobs + SkillJobListSize, jobId) != r->jobs + SkillJobListSize) {
            CONSOLE_printf("%s:%d [%s] already exist same jobsid data .line[%d]\n", __FILE__, __LINE__, path,
                           file.lineNumber());
            continue;
        }
        int32_t* free = std::find(r->jobs, r->jobs + SkillJobListSize, -1);
        if (free == r->jobs + SkillJobListSize) {
            CONSOLE_msg(766, path, file.lineNumber());
            continue;
        }
        *free = jobId;
        r->jobLevels[free - r->jobs] = level;
    }
    return 1;
}

int SKILL_getSkillNum() {
    return SKILL_skillNum;
}

int SKILL_getSkillIndex(int skillId) {
    if (skillId < 0 || skillId >= SkillIdMapSize) return -1;
    const int row = SkillIdMap.get(skillId);
    return validRow(row) ? row : -1;
}

int SKILL_getInt(int row, int field) {
    if (!validRow(row) || field < 0 || field >= SKILL_DATAINTNUM) return -1;
    return SKILL_skillArray[row].data[field];
}

const char* SKILL_getName(int row) {
    return validRow(row) ? SKILL_skillArray[row].name : "";
}

int SKILL_setInt(int row, int field, int value) {
    if (!validRow(row) || field < 0 || field >= SKILL_DATAINTNUM) return 0;
    SKILL_skillArray[row].data[field] = value;
    return 1;
}

int SKILL_setName(int row, const char* name) {
    if (!validRow(row) || !name) return 0;
    UTIL_strncpyDbcs(SKILL_skillArray[row].name, name, sizeof SKILL_skillArray[row].name, 1);
    return 1;
}

int SKILL_getMaxLevelForJob(int row, int jobId) {
    if (row < 0 || jobId < 0 || !validRow(row)) return 0;
    if (JOB_getJobArrayIndex(jobId) < 0) return 0;
    const SkillRecord& r = SKILL_skillArray[row];
    for (int i = 0; i < SkillJobListSize; ++i)
        if (r.jobs[i] == jobId) return r.jobLevels[i];
    return r.data[SKILL_DEFAULTMAXLEVEL];
}

int SKILL_getLevelExp(int tableId, int level) {
    const SkillExpRow* r = findExpRow(tableId);
    if (!r || level < 1 || level > expLevels()) return -1;
    return r->levels[level - 1];
}

int SKILL_addSkillExp(Chara* chara, int row, int skillSlot, int exp, int* stamina, int* dex,
                      int* intelligence) {
    int unused[3];
    if (!stamina) stamina = &unused[0];
    if (!dex) dex = &unused[1];
    if (!intelligence) intelligence = &unused[2];
    *stamina = *dex = *intelligence = 0;
    if (exp == 0) return 0;
    if (!CHAR_CheckCharPointer(chara) || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    if (skillSlot < 0 || skillSlot >= std::min(GameRules.maxskillnum, CHAR_MAXSKILLHAVE)) return 0;

    // A level below 0 (the database keeps what it was given) counts as 0.
    const int level = std::max(CHAR_getSkillLevel(__FILE__, __LINE__, chara, skillSlot), 0);
    // A skill at its job's limit gains no experience.
    if (level >= SKILL_getMaxLevelForJob(row, chara->data[CHAR_MAINJOB])) return 0;
    // Experience is cumulative; it stops at the top of 32 bits rather than turning negative.
    const int64_t sum = static_cast<int64_t>(CHAR_getSkillExp(__FILE__, __LINE__, chara, skillSlot)) + exp;
    const int newExp = static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    CHAR_setSkillExp(__FILE__, __LINE__, chara, skillSlot, newExp);

    const SkillExpRow* table = findExpRow(SKILL_getInt(row, SKILL_S_TABLE));
    if (!table || level >= expLevels() || newExp < table->levels[level]) {
        CHAR_sendSkillDataOne(chara, skillSlot);
        return 0;
    }
    // One level per call, however large the surplus.
    CHAR_setSkillLevel(__FILE__, __LINE__, chara, skillSlot, level + 1);
    if (chara->data[CHAR_JOBRANK] > 0 && level > kStatGainFromLevel) {
        *stamina = addStat(chara, CHAR_POWER, SKILL_getInt(row, SKILL_GETSTAMINA));
        *dex = addStat(chara, CHAR_DEX, SKILL_getInt(row, SKILL_GETDEX));
        *intelligence = addStat(chara, CHAR_INTELLIGENCE, SKILL_getInt(row, SKILL_GETINTELLIGENCE));
    }
    chara->data[CHAR_CHARM] = std::min(chara->data[CHAR_CHARM] + 1, kCharmMax);
    CHAR_updateParameters(chara);
    CHAR_sendStatus(chara, kStatusMaskSkill);
    CHAR_sendStatus2(chara, kStatus2MaskSkill);
    CHAR_sendTechList(chara, skillSlot);
    CHAR_sendSkillDataOne(chara, skillSlot);
    return 1;
}

int SKILL_calcProductExp(Chara* chara, int row, int work, int skillLevel, int jobId) {
    if (!CHAR_CheckCharPointer(chara) || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    const int skillId = SKILL_getInt(row, SKILL_ID);
    int slot = -1;
    const int slots = std::min(GameRules.maxskillnum, CHAR_MAXSKILLHAVE);
    for (int i = 0; i < slots && slot < 0 && skillId >= 0; ++i)
        if (CHAR_getSkillId(__FILE__, __LINE__, chara, i) == skillId) slot = i;
    if (slot < 0) return 0;

    // Rare skills pay more, up to the full amount.
    const int total = std::max(SkillPopulationTotal, 1);
    const int population = std::max(SKILL_getPopulation(row), 1);
    const double share =
        static_cast<double>(static_cast<int64_t>(SKILL_getInt(row, SKILL_RATIOPOPULATION) / 1000.0 * total));
    const double factor = std::clamp(share / population, 0.1, 1.0);

    // A slot level below 1 counts as 1: the amounts are shares of the level.
    const double level = std::max(CHAR_getSkillLevel(__FILE__, __LINE__, chara, slot), 1);
    double base = 0;
    switch (SKILL_getInt(row, SKILL_OPERATION)) {
        case kOperationRecipe: {
            const ItemRecipe* r = ITEM_getRecipe(work);
            if (!r) {  // a work value that names no recipe row is worth nothing
                CONSOLE_printf("%s:%d err\n", __FILE__, __LINE__);
                break;
            }
            const int recipe = r->data[ITEM_RECIPE_EXP] < 0 ? 1 : r->data[ITEM_RECIPE_EXP];
            base = std::min<double>(recipeItemLevel(*r), level) * recipe / level;
            break;
        }
        case kOperationItem15a:
        case kOperationItem15b:
            base = std::min<double>(work, level) / level * kItemOperationScale;
            break;
        case kOperationItem:
            base = std::min<double>(work, level) / level;
            break;
        default:
            CONSOLE_printf("%s:%d err\n", __FILE__, __LINE__);
            break;
    }
    const double amount = std::max(GameRules.productskillexprate, 1) * base * factor;
    // A refusal of the callback (no script state: -1) or a negative script answer gives nothing
    // rather than lowering the skill.
    int exp = std::max(NPC_Lua_NL_SkillExpCallBack(chara, row, amount), 0);
    if (skillId == kSkillRaisedExp)
        exp = static_cast<int>(std::min(exp * 1.5, static_cast<double>(INT32_MAX)));
    if (SKILL_getInt(row, SKILL_EXPFLG) == kNoExpFlag) return 0;
    if (skillLevel >= SKILL_getMaxLevelForJob(row, jobId)) return 0;
    return exp;
}

int SKILL_isJobSkill(int jobClass, int row) {
    if (!validRow(row)) return jobClass == -1;
    return SKILL_skillArray[row].data[SKILL_JOBS] == jobClass;
}

int SKILL_checkInGroup(int groupId, int skillId) {
    return SKILLGROUP_contains(groupId, skillId) ? 1 : 0;
}

void SKILL_setPopulation(int row, int count) {
    if (validRow(row)) SKILL_skillArray[row].population = count;
}

int SKILL_getPopulation(int row) {
    return validRow(row) ? SKILL_skillArray[row].population : 0;
}

int SKILL_getPopulationTotal() {
    return SkillPopulationTotal;
}
