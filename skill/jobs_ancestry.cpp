// The job lineage table and its look-ups by job id.

#include "skill/jobs_ancestry.h"

#include "skill/skill_services.h"

JobsAncestryRecord* JOBS_ancestryArray = nullptr;
int JOBS_ancestryNum = 0;

int JOBS_ANCESTRY_readFile() {
    return 1;
}
int JOB_getAncestryInt(int, int) {
    return -1;
}
int JOBS_ANCESTRY_findByJobsId(int, int*) {
    return -1;
}
int JOBS_ANCESTRY_getIdByJobsId(int) {
    return -1;
}
void JOBS_ANCESTRY_freeTable() {}
