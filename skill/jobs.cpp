// The job table and the job-side rules that use it.

#include "skill/jobs.h"

JobsRecord* JOBS_jobsArray = nullptr;
int JOBS_jobsNum = 0;

int JOBS_readJobsFile() {
    return 1;
}
int JOB_getJobArrayIndex(int) {
    return -1;
}
const char* JOB_getJobName(int) {
    return nullptr;
}
int JOB_getEquipLevel(int, int) {
    return -1;
}
int JOB_getInt(int, int) {
    return -1;
}
const char* JOB_getChar(int, int) {
    return nullptr;
}
int JOB_getRequireSkillLevel(int, int) {
    return -1;
}
int JOB_addCraftFame(Chara*, int) {
    return 1;
}
int JOBS_applyChosenJob(Chara*, Chara*) {
    return 0;
}
void JOBS_freeTable() {}
