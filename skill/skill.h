#pragma once
// The skill table, the skill experience rows and the per-job skill level limits read at start-up.

#include <cstdint>

#include "skill/skill_services.h"

// Levels an experience row can hold; only the first `maxskilllevel` are read and used.
constexpr int SKILL_EXPROW_LEVELS = 128;

struct SkillRecord {
    int32_t data[SKILL_DATAINTNUM];
    // One entry per job-table row (SkillJobListSize): a job id and the highest level beside it.
    int32_t* jobs;
    int32_t* jobLevels;
    int32_t population;  // characters holding the skill, set once a day
    char name[64];       // SKILL_NAME
};

// A row of cumulative experience per level: levels[0] is level 1.
struct SkillExpRow {
    int32_t id;
    int32_t levels[SKILL_EXPROW_LEVELS];
};

extern SkillRecord* SKILL_skillArray;
extern int SKILL_skillNum;
// Entries of each skill's job list (the job rows when the skill file was read).
extern int SkillJobListSize;
extern SkillExpRow* SKILL_expArray;
extern int SKILL_expNum;

// The population count of a skill row, 0 for a bad row.
int SKILL_getPopulation(int row);
// The characters counted with the daily population figures (0 until a count delivered it).
int SKILL_getPopulationTotal();
// Frees the three tables (tests and a second read).
void SKILL_freeTables();
