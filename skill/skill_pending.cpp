// Least forms of the skill, technique and job readers that start-up calls, until the skills are
// built: the readers succeed without reading and the tables stay empty.

#include "skill/skill_services.h"

TechAreaRecord* TechAreaTable = nullptr;
int TechAreaNum = 0;

int TECH_AREA_readFile(const char*) {  // PENDING(skill)
    TechAreaNum = 0;
    return 1;
}
