#pragma once
// The job table read at start-up: costs, requirements and per-item-type equipment levels of each
// job, and the job-side rules that use it (crafting fame, applying a chosen job).

#include <cstdint>

#include "skill/skill_services.h"

enum JobsField : int {
    JOBS_ID = 0,
    JOBS_WHICHASSORT = 1,
    JOBS_COST = 2,
    JOBS_REQUIREFAME = 3,
    JOBS_REQUIRESKILL1 = 4,
    JOBS_REQUIRESKILL2 = 5,
    JOBS_REQUIRESKILL3 = 6,
    JOBS_REQUIRESKILL4 = 7,
    JOBS_REQUIRESKILL5 = 8,
    JOBS_DATAINTNUM = 9,
};
constexpr int JOBS_NAME = 4000;
constexpr int JOBS_SYSTEMNAME = 4001;
// Built-in item types with an equipment level per job; the job file fills types 0-22.
constexpr int JOBS_ITEMTYPENUM = 62;
constexpr int JOBS_FILEITEMTYPES = 23;
constexpr int JOBS_REQUIRESKILLNUM = 5;

struct JobsRecord {
    int32_t data[JOBS_DATAINTNUM];
    int32_t equipLevel[JOBS_ITEMTYPENUM];
    int32_t requireSkillLevel[JOBS_REQUIRESKILLNUM];
    char name[64];        // JOBS_NAME
    char systemName[64];  // JOBS_SYSTEMNAME
};

extern JobsRecord* JOBS_jobsArray;
extern int JOBS_jobsNum;

// A field 0-8 of a job row, -1 for a bad row or field.
int JOB_getInt(int row, int field);
// JOBS_NAME or JOBS_SYSTEMNAME of a job row, null for a bad row or field.
const char* JOB_getChar(int row, int field);
// The level required in JOBS_REQUIRESKILL1 + n (n 0-4), -1 for a bad row or n.
int JOB_getRequireSkillLevel(int row, int n);
// Fame for a judging or repairing action: the amount given (60 or 50), or 1.
int JOB_addCraftFame(Chara* chara, int success);
// The job master's answer to its job window (302): applies the job row kept in the player's window
// slot. 1 when a job was applied.
int JOBS_applyChosenJob(Chara* npc, Chara* player);
// Frees the job table (tests and a second read).
void JOBS_freeTable();
