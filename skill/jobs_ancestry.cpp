// The job lineage table and its look-ups by job id.

#include "skill/jobs_ancestry.h"

#include <algorithm>
#include <cstdint>

#include "core/alloc.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "skill/data_rows.h"
#include "skill/skill_services.h"

// Reads the lineage file into an array and finds lineages by the job ids they list or by their own
// id. Searches run from the first row, so when an id occurs twice the earlier line of the file
// wins. Reading checks job ids against the job table, which therefore has to be loaded beforehand.
// Look-ups by job id report a miss on the console, while those by lineage id stay silent.
JobsAncestryRecord* JOBS_ancestryArray = nullptr;
int JOBS_ancestryNum = 0;

namespace {

// Column 1 is the name, columns 2-17 the fields 0-15; columns 3-7 are the job ids of ranks 1-5,
// the ones checked against the job table.
constexpr int kColName = 1, kColFirstField = 2, kColumns = 17;
constexpr int kCheckedRanks = 5;

// The -1 marks a rank without a job, which both the check while reading and the search by job id
// rely on.
void setDefaults(JobsAncestryRecord* r) {
    std::fill(std::begin(r->data), std::end(r->data), -1);
    r->name[0] = '\0';
}

void reportNotFound(int jobId) {
    CONSOLE_printf("%s:%d not found jobs_ancestry from jobsid [%d]", __FILE__, __LINE__, jobId);
}

}  // namespace

void JOBS_ANCESTRY_freeTable() {
    if (JOBS_ancestryArray) MYFREE(JOBS_ancestryArray);
    JOBS_ancestryArray = nullptr;
    JOBS_ancestryNum = 0;
}

// With an empty job table every job id checked here would be reported as not found, though the
// lineages would still load. A failed table start returns 0 and leaves no lineages.
int JOBS_ANCESTRY_readFile() {
    JOBS_ANCESTRY_freeTable();
    const char* path = SetupConfig.jobs_ancestryfile;
    DataFile file(path);
    int lines = 0;
    JOBS_ancestryArray = DATA_startTable(file, &lines, {DataNoMemory::CantAllocate}, setDefaults);
    if (!JOBS_ancestryArray) return 0;

    int rows = 0;
    // Only complete lines advance the row, so a short line leaves no gap and is not counted.
    while (rows < lines && file.nextDataLine()) {
        const DataColumns cols(file.line());
        JobsAncestryRecord* r = &JOBS_ancestryArray[rows];
        if (!cols.has(kColumns)) {
            CONSOLE_warnTag();
            CONSOLE_printf("%s:%d ", __FILE__, __LINE__);
            CONSOLE_msg(9, path, file.lineNumber());
            setDefaults(r);  // the row is taken by the next line
            continue;
        }
        DATA_copyText(r->name, sizeof r->name, cols.at(kColName));
        for (int f = 0; f < JOBS_ANCESTRY_DATAINTNUM; ++f)
            r->data[f] = DATA_parseInt(cols.at(kColFirstField + f), -1);
        for (int rank = 0; rank < kCheckedRanks; ++rank) {
            const int jobId = r->data[JOBS_ANCESTRY_JOBSID1 + rank];
            // Reported, but kept: the lineage may name a job the job file lacks.
            if (jobId != -1 && JOB_getJobArrayIndex(jobId) == -1)
                CONSOLE_printf("%s:%d not found jobsid. line[%d] jobsid[%d]\n", __FILE__, __LINE__,
                               file.lineNumber(), jobId);
        }
        ++rows;
    }
    JOBS_ancestryNum = rows;
    CONSOLE_msg(307, rows);
    return 1;
}

// A -1 may mean a bad row or field, or a field that holds -1 itself.
int JOB_getAncestryInt(int row, int field) {
    if (!JOBS_ancestryArray || row < 0 || row >= JOBS_ancestryNum) return -1;
    if (field < 0 || field >= JOBS_ANCESTRY_DATAINTNUM) return -1;
    return JOBS_ancestryArray[row].data[field];
}

// Gives the row and, when asked, the rank counted from 1: a match in the third job field sets rank
// to 3. On a miss rank is left untouched, so callers must test the row first. A negative id skips
// the search but is still reported.
int JOBS_ANCESTRY_findByJobsId(int jobId, int* rank) {
    // Unused ranks hold -1: no negative id names a job.
    for (int row = 0; row < JOBS_ancestryNum && jobId >= 0; ++row) {
        for (int r = 0; r < JOBS_ANCESTRY_JOBSEND; ++r) {
            if (JOBS_ancestryArray[row].data[JOBS_ANCESTRY_JOBSID1 + r] != jobId) continue;
            if (rank) *rank = r + 1;
            return row;
        }
    }
    reportNotFound(jobId);
    return -1;
}

// Returns the lineage's id field, not its row; this is the value JOBS_applyChosenJob stores as the
// player's job class.
int JOBS_ANCESTRY_getIdByJobsId(int jobId) {
    const int row = JOBS_ANCESTRY_findByJobsId(jobId, nullptr);
    return row < 0 ? -1 : JOBS_ancestryArray[row].data[JOBS_ANCESTRY_ID];
}

// A miss gives an empty string, never null, unlike JOB_getJobName. A found name points into the
// table and lasts until the table is freed.
const char* JOBS_ANCESTRY_getNameById(int id) {
    for (int i = 0; JOBS_ancestryArray && i < JOBS_ancestryNum; ++i)
        if (JOBS_ancestryArray[i].data[JOBS_ANCESTRY_ID] == id) return JOBS_ancestryArray[i].name;
    return "";
}

// Turns a lineage id into the row that JOB_getAncestryInt expects, or -1 when no row has that id.
int JOBS_ANCESTRY_findById(int ancestryId) {
    for (int i = 0; JOBS_ancestryArray && i < JOBS_ancestryNum; ++i)
        if (JOBS_ancestryArray[i].data[JOBS_ANCESTRY_ID] == ancestryId) return i;
    return -1;
}
