#pragma once
// What start-up, the main loop and shutdown call of the skills, techniques and jobs: the data-file
// readers, the technique-area table that shutdown writes back, and the daily skill population that
// the main loop queues and a database completion applies.

#include <cstdint>

// ---- start-up readers (1 on success, 0 stops start-up) ----------------------------------------
int JOBS_readJobsFile();
int SKILL_readSkillFile();
int SKILL_readRebirthFile();
int SKILL_readBattleRebirthFile();
int TECH_readRidePetFile();
int SKILL_readSkillExpFile();
int JOBS_ANCESTRY_readFile();
int SKILL_readSkillLvFile();
int TECH_readTechFile();
int TECH_AREA_readFile(const char* path);

// ---- technique (gathering) areas ------------------------------------------------------------------
constexpr int TECH_AREA_DATANUM = 35;
enum TechAreaField : int {
    TECH_AREA_USE = 0,
    TECH_AREA_ENABLE = 1,
    TECH_AREA_ID = 2,
    TECH_AREA_SKILLID = 3,
    TECH_AREA_CFGID = 4,
    TECH_AREA_SEQNO = 5,
    TECH_AREA_MAPID = 6,
    TECH_AREA_FLOOR = 7,
    TECH_AREA_NEED_ITEM = 34,
};
struct TechAreaRecord {
    int32_t data[TECH_AREA_DATANUM];
    char name[64];  // TECH_AREA_NAME
    int32_t rectX, rectY, rectWidth, rectHeight;
};
// Shutdown writes the areas in use of map set 1 back to `tech_areafile`.
extern TechAreaRecord* TechAreaTable;
extern int TechAreaNum;

// ---- skills ------------------------------------------------------------------------------------
// The skill's row in the skill table, -1 when there is no such skill.
int SKILL_getSkillIndex(int skillId);
// Stores the population count of a skill row (the daily skill-population job).
void SKILL_setPopulation(int row, int count);
// Main loop, once a day at `getskillpopulationtime`: queues the skill-population job (no
// requesting connection).
void SKILL_queuePopulationCount();
// The skill-population job with no requesting connection, queued in DB_addQue's mode (start-up uses 2
// and runs it at once). The job number, or -1.
int SKILL_addPopulationJob(int mode);

// ---- job, skill, technique and fever steps of the login and logout ------------------------------------
struct Chara;
// Drops or fixes the skills the character may not keep under its job.
void CHAR_checkJobSkills(Chara* chara);
void CHAR_sendJob(Chara* chara);
void CHAR_sendSkillDataAll(Chara* chara);
// Sends the techniques of one skill slot.
void CHAR_sendTechList(Chara* chara, int skillSlot);
// 1 when the pet knows the technique that lets it walk beside its owner.
int PET_hasWalkTech(Chara* pet);
// Adds the daily fever allowance for the days passed; the allowance added.
int CHAR_refreshFeverTime(Chara* chara);
// Starts the fever from the stored seconds (flag 8 set) / stores the remaining seconds (capped at
// `fevermax` hours) in slot 260 and clears flag 8; both send MTg.
void CHAR_feverStart(Chara* chara);
void CHAR_feverStop(Chara* chara);

// ---- techniques and items acting on a chosen character ---------------------------------------------
// The character at place `position` (0-9) of the player's target list when it may receive a
// technique or an item now (the user itself always), else null.
Chara* TECH_getTargetChara(Chara* chara, int position);
