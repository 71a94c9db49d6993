#pragma once
// The job table read at start-up: costs, requirements and per-item-type equipment levels of each
// job, and the job-side rules that use it (crafting fame, applying a chosen job).

#include <cstdint>

#include "skill/skill_services.h"

constexpr int JOBS_NAME = 4000;
constexpr int JOBS_SYSTEMNAME = 4001;
// Built-in item types with an equipment level per job; the job file fills types 0-22.
constexpr int JOBS_ITEMTYPENUM = 62;
constexpr int JOBS_FILEITEMTYPES = 23;

struct JobsRecord {
    int32_t data[JOBS_DATAINTNUM];
    int32_t equipLevel[JOBS_ITEMTYPENUM];
    int32_t requireSkillLevel[JOBS_REQUIRESKILLNUM];
    char name[64];        // JOBS_NAME
    char systemName[64];  // JOBS_SYSTEMNAME
};

extern JobsRecord* JOBS_jobsArray;
extern int JOBS_jobsNum;

// JOBS_NAME or JOBS_SYSTEMNAME of a job row, null for a bad row or field.
const char* JOB_getChar(int row, int field);
// Fame for a judging or repairing action: the amount given (60 or 50), or 1.
int JOB_addCraftFame(Chara* chara, int success);
// Frees the job table (tests and a second read).
void JOBS_freeTable();
