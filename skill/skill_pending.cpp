// Least forms of the skill, technique and job readers that start-up calls, until the skills are
// built: the readers succeed without reading and the tables stay empty.

#include "skill/skill_services.h"

TechAreaRecord* TechAreaTable = nullptr;
int TechAreaNum = 0;

int TECH_AREA_readFile(const char*) {  // PENDING(skill)
    TechAreaNum = 0;
    return 1;
}

void CHAR_checkJobSkills(Chara*) {}     // PENDING(skill)
void CHAR_sendJob(Chara*) {}            // PENDING(skill)
void CHAR_sendSkillDataAll(Chara*) {}   // PENDING(skill)
void CHAR_sendTechList(Chara*, int) {}  // PENDING(skill)
// Until the technique tables exist a pet keeps the walk its owner chose: refusing would clear the
// saved wish of every pet at its next login.
int PET_hasWalkTech(Chara*) {  // PENDING(skill): the walking technique of the pet's technique slots
    return 1;
}
