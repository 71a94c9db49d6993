// Least forms of the skill, technique and job readers that start-up calls, until the skills are
// built: the readers succeed without reading and the tables stay empty.

#include "skill/skill_services.h"

TechAreaRecord* TechAreaTable = nullptr;
int TechAreaNum = 0;

int JOBS_readJobsFile() {
    return 1;
}  // PENDING(skill)
int SKILL_readSkillFile() {
    return 1;
}  // PENDING(skill)
int SKILL_readRebirthFile() {
    return 1;
}  // PENDING(skill)
int SKILL_readBattleRebirthFile() {
    return 1;
}  // PENDING(skill)
int TECH_readRidePetFile() {
    return 1;
}  // PENDING(skill)
int SKILL_readSkillExpFile() {
    return 1;
}  // PENDING(skill)
int JOBS_ANCESTRY_readFile() {
    return 1;
}  // PENDING(skill)
int SKILL_readSkillLvFile() {
    return 1;
}  // PENDING(skill)
int TECH_readTechFile() {
    return 1;
}  // PENDING(skill)
int TECH_AREA_readFile(const char*) {  // PENDING(skill)
    TechAreaNum = 0;
    return 1;
}

int SKILL_getSkillIndex(int) {
    return -1;
}  // PENDING(skill)
void SKILL_setPopulation(int, int) {}  // PENDING(skill)
