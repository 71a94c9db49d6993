// The skill table, the experience rows and the per-job skill limits, and the experience arithmetic.

#include "skill/skill.h"

SkillRecord* SKILL_skillArray = nullptr;
int SKILL_skillNum = 0;
int SkillJobListSize = 0;
SkillExpRow* SKILL_expArray = nullptr;
int SKILL_expNum = 0;

int SKILL_readSkillFile() {
    return 1;
}
int SKILL_readSkillExpFile() {
    return 1;
}
int SKILL_readSkillLvFile() {
    return 1;
}
int SKILL_getSkillIndex(int) {
    return -1;
}
int SKILL_getInt(int, int) {
    return -1;
}
const char* SKILL_getName(int) {
    return "";
}
int SKILL_getMaxLevelForJob(int, int) {
    return 0;
}
int SKILL_getLevelExp(int, int) {
    return -1;
}
int SKILL_addSkillExp(Chara*, int, int, int, int* a, int* b, int* c) {
    *a = *b = *c = 0;
    return 0;
}
int SKILL_calcProductExp(Chara*, int, int, int, int) {
    return 0;
}
int SKILL_isJobSkill(int jobClass, int) {
    return jobClass == -1;
}
int SKILL_checkInGroup(int, int) {
    return 0;
}
void SKILL_setPopulation(int, int) {}
int SKILL_getPopulation(int) {
    return 0;
}
void SKILL_freeTables() {}
