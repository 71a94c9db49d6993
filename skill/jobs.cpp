// The job table and the job-side rules that use it: names, equipment levels per item type, and the
// fame a judging or repairing action gives.

#include "skill/jobs.h"

#include <algorithm>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_fever.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/index_map.h"
#include "core/setup_config.h"
#include "skill/data_rows.h"

// Loads the job file into a row array, indexes the rows by job id and answers look-ups from them.
// Callers holding a job id go through JobIdMap to reach a row, while the accessors that take a row
// index the array directly, so ids and rows must not be mixed up. The array, its row count and the
// id map describe one load and are replaced or emptied together. Crafting fame and applying a
// chosen job work on the character's data, the latter also using the lineage table.
JobsRecord* JOBS_jobsArray = nullptr;
int JOBS_jobsNum = 0;

namespace {

IndexMap JobIdMap;
int64_t JobIdMapSize = 0;  // highest id + 1, which need not fit an int

// Item type 55 (ornaments) takes the equipment level of type 17.
constexpr int kOrnamentType = 55;
constexpr int kOrnamentLevelType = 17;
// The job of a new character, which never gains crafting fame.
constexpr int kFirstJob = 1;
constexpr int kCraftFame = 60;
constexpr int kCraftFameLow = 50;
// Compared with the lineage id in CHAR_JOBANCESTRY, not with the job id in CHAR_MAINJOB.
constexpr int kLowFameClassA = 390;
constexpr int kLowFameClassB = 400;

// Columns of a job line.
constexpr int kColName = 1, kColSystemName = 2, kColId = 3, kColFirstEquip = 12, kColFirstReqLevel = 35;
constexpr int kColumns = 39;

void setDefaults(JobsRecord* r) {
    std::fill(std::begin(r->data), std::end(r->data), -1);
    std::fill(std::begin(r->equipLevel), std::end(r->equipLevel), 0);
    std::fill(std::begin(r->requireSkillLevel), std::end(r->requireSkillLevel), 0);
    r->name[0] = '\0';
    r->systemName[0] = '\0';
}

bool validRow(int row) {
    return JOBS_jobsArray && row >= 0 && row < JOBS_jobsNum;
}

}  // namespace

// The id map goes with the array, so no id can lead to a row of a freed table. Pointers handed out
// by the name getters dangle after this call.
void JOBS_freeTable() {
    if (JOBS_jobsArray) MYFREE(JOBS_jobsArray);
    JOBS_jobsArray = nullptr;
    JOBS_jobsNum = 0;
    JobIdMap.clear();
    JobIdMapSize = 0;
}

// The old table is dropped first, so a failed read leaves an empty table rather than the previous
// one. Returns 1 on success and 0 on failure.
int JOBS_readJobsFile() {
    JOBS_freeTable();
    const char* path = SetupConfig.jobsfile;
    DataFile file(path);
    int lines = 0;
    JOBS_jobsArray = DATA_startTable(file, &lines, {DataNoMemory::CantAllocate}, setDefaults);
    if (!JOBS_jobsArray) return 0;

    int rows = 0;
    // A rejected line does not advance the row, which keeps the stored rows contiguous: three
    // lines with a short second one fill rows 0 and 1, and the count becomes 2.
    while (rows < lines && file.nextDataLine()) {
        const DataColumns cols(file.line());
        if (!cols.has(kColumns)) {
            CONSOLE_warnTag();
            CONSOLE_printf("%s:%d ", __FILE__, __LINE__);
            CONSOLE_msg(9, path, file.lineNumber());
            setDefaults(&JOBS_jobsArray[rows]);  // the row is taken by the next line
            continue;
        }
        JobsRecord* r = &JOBS_jobsArray[rows];
        DATA_copyText(r->name, sizeof r->name, cols.at(kColName));
        DATA_copyText(r->systemName, sizeof r->systemName, cols.at(kColSystemName));
        for (int f = 0; f < JOBS_DATAINTNUM; ++f) r->data[f] = DATA_parseInt(cols.at(kColId + f), r->data[f]);
        // Types 0-22 come from columns 12-34; the types above them keep the 0 set by setDefaults.
        for (int t = 0; t < JOBS_FILEITEMTYPES; ++t)
            r->equipLevel[t] = DATA_parseInt(cols.at(kColFirstEquip + t), r->equipLevel[t]);
        for (int n = 0; n < JOBS_REQUIRESKILLNUM; ++n)
            r->requireSkillLevel[n] = DATA_parseInt(cols.at(kColFirstReqLevel + n), r->requireSkillLevel[n]);
        ++rows;
    }
    JOBS_jobsNum = rows;

    // Without the map no id could be resolved, so a failure here discards the rows already read.
    if (!DATA_buildIdMap(JobIdMap, &JobIdMapSize, JOBS_jobsArray, rows, JOBS_ID)) {
        JOBS_freeTable();
        return 0;
    }
    CONSOLE_msg(293, rows);
    return 1;
}

// The size is 0 while no table is loaded, which turns down every id. The row from the map is
// checked again, so an id inside the range that has no valid row also gives -1.
int JOB_getJobArrayIndex(int jobId) {
    if (jobId < 0 || jobId >= JobIdMapSize) return -1;
    const int row = JobIdMap.get(jobId);
    return validRow(row) ? row : -1;
}

int JOB_getJobAssort(int jobId) {
    const int row = JOB_getJobArrayIndex(jobId);
    return row < 0 ? -1 : JOBS_jobsArray[row].data[JOBS_WHICHASSORT];
}

const char* JOB_getJobName(int jobId) {
    const int row = JOB_getJobArrayIndex(jobId);
    return row < 0 ? nullptr : JOBS_jobsArray[row].name;
}

// Takes a table row, not a job id. A type 55 query passes the range check and then reads entry 17,
// so whatever the job has for type 17 applies; -1 means a bad row or type.
int JOB_getEquipLevel(int jobRow, int itemType) {
    if (!validRow(jobRow) || itemType < 0 || itemType >= JOBS_ITEMTYPENUM) return -1;
    if (itemType == kOrnamentType) itemType = kOrnamentLevelType;
    return JOBS_jobsArray[jobRow].equipLevel[itemType];
}

int JOB_getInt(int row, int field) {
    if (!validRow(row) || field < 0 || field >= JOBS_DATAINTNUM) return -1;
    return JOBS_jobsArray[row].data[field];
}

// JOBS_NAME and JOBS_SYSTEMNAME are 4000 and 4001, selectors rather than indexes into data. The
// result points into the table.
const char* JOB_getChar(int row, int field) {
    if (!validRow(row)) return nullptr;
    if (field == JOBS_NAME) return JOBS_jobsArray[row].name;
    if (field == JOBS_SYSTEMNAME) return JOBS_jobsArray[row].systemName;
    return nullptr;
}

int JOB_getRequireSkillLevel(int row, int n) {
    if (!validRow(row) || n < 0 || n >= JOBS_REQUIRESKILLNUM) return -1;
    return JOBS_jobsArray[row].requireSkillLevel[n];
}

// The 1 returned when nothing is given is not an amount of fame. An unsuccessful action gains
// nothing but still passes through the two limits at the end.
int JOB_addCraftFame(Chara* chara, int success) {
    if (!CHAR_CheckCharPointer(chara)) return 1;
    if (chara->data[CHAR_MAINJOB] == kFirstJob) return 1;
    int result = 1;
    if (success) {
        const int jobClass = chara->data[CHAR_JOBANCESTRY];
        const int amount =
            (jobClass == kLowFameClassA || jobClass == kLowFameClassB) ? kCraftFameLow : kCraftFame;
        // Above the job's ceiling the fame has just been lowered to it, and nothing is added.
        if (CHAR_getJobValue(chara) == 0 || chara->data[CHAR_FAMEGETVALUE] <= 0) return 1;
        // The full amount is given even when less is left to gain: with 30 left and an amount of
        // 60, fame rises by 60 and the remainder goes to -30, then to 0 below. The returned amount
        // is not reduced when maxfame cuts the fame.
        chara->data[CHAR_FAMEGETVALUE] -= amount;
        chara->data[CHAR_FAME] += amount;
        result = amount;
    }
    if (chara->data[CHAR_FAME] > GameRules.maxfame) chara->data[CHAR_FAME] = GameRules.maxfame;
    if (chara->data[CHAR_FAMEGETVALUE] < 0) chara->data[CHAR_FAMEGETVALUE] = 0;
    return result;
}

int JOB_getJobRowNum() {
    return JOBS_jobsArray ? JOBS_jobsNum : 0;
}

// CHAR_WINDOWBUFFER1 must hold a row of the job table, not a job id. A bad row changes nothing; a
// job without a lineage is still applied, with -1 as its job class.
int JOBS_applyChosenJob(Chara*, Chara* player) {
    if (!CHAR_CheckCharPointer(player)) return 0;
    const int row = player->data[CHAR_WINDOWBUFFER1];
    if (!validRow(row)) return 0;
    const int jobId = JOBS_jobsArray[row].data[JOBS_ID];
    player->data[CHAR_MAINJOB] = jobId;
    // The lookup prints its own line when no lineage lists the job.
    player->data[CHAR_JOBANCESTRY] = JOBS_ANCESTRY_getIdByJobsId(jobId);
    CHAR_sendJob(player);
    return 1;
}
