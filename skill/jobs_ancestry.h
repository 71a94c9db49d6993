#pragma once
// The job lineages read at start-up: up to seven job ids, one per rank; a lineage's id is the job
// class stored on a player.

#include <cstdint>

enum JobsAncestryField : int {
    JOBS_ANCESTRY_ID = 0,
    JOBS_ANCESTRY_JOBSID1 = 1,
    JOBS_ANCESTRY_JOBSID7 = 7,
    JOBS_ANCESTRY_RATE1 = 8,
    JOBS_ANCESTRY_RATE7 = 14,
    JOBS_ANCESTRY_FAMELIMIT = 15,
    JOBS_ANCESTRY_DATAINTNUM = 16,
};
constexpr int JOBS_ANCESTRY_JOBSEND = 7;
constexpr int JOBS_ANCESTRY_NAME = 4000;

struct JobsAncestryRecord {
    int32_t data[JOBS_ANCESTRY_DATAINTNUM];
    char name[64];
};

extern JobsAncestryRecord* JOBS_ancestryArray;
extern int JOBS_ancestryNum;

// A field 0-15 of a lineage row, -1 for a bad row or field.
int JOB_getAncestryInt(int row, int field);
// The first lineage row listing the job, with its rank 1-7 in *rank; -1 when none lists it.
int JOBS_ANCESTRY_findByJobsId(int jobId, int* rank);
// The lineage id of the first row listing the job, -1 when none.
int JOBS_ANCESTRY_getIdByJobsId(int jobId);
void JOBS_ANCESTRY_freeTable();
