#pragma once
// The job lineages read at start-up: up to seven job ids, one per rank; a lineage's id is the job
// class stored on a player.

#include <cstdint>

#include "skill/skill_services.h"

constexpr int JOBS_ANCESTRY_NAME = 4000;

struct JobsAncestryRecord {
    int32_t data[JOBS_ANCESTRY_DATAINTNUM];
    char name[64];
};

extern JobsAncestryRecord* JOBS_ancestryArray;
extern int JOBS_ancestryNum;

void JOBS_ANCESTRY_freeTable();
