// Least forms of the crafting techniques (merging, judging, marking, repairing) and of
// the speed check they share until they are built: each technique refuses, so using one changes
// nothing, and the check blocks nothing.

#include "skill/tech.h"
#include "skill/tech_pethelp.h"

int TECH_MergeItem(Chara*, int, int, int, int, const char*) {  // PENDING(skill): item merging
    return 0;
}
int TECH_JudgeItem(Chara*, int, int, int, int, const char*) {  // PENDING(skill): judging items
    return 0;
}
int TECH_MarkItem(Chara*, int, int, int, int, const char*) {  // PENDING(skill): marking items
    return 0;
}
int TECH_RepairItem(Chara*, int, int, int, int, const char*) {  // PENDING(skill): repairing items
    return 0;
}
int TECH_checkActionSpeed(Chara*) {  // PENDING(skill): the crafting time the client announced with "IPy"
    return 0;
}
int TECH_getCrystalElement(Chara*) {  // PENDING(skill): the element of the worn crystal
    return -1;
}
Chara* TECH_findHelpPet(Chara*, int, int) {  // PENDING(skill): the pet that helps with a work
    return nullptr;
}
Chara* TECH_findGatherHelpPet(Chara*) {  // PENDING(skill): the pet that helps a gatherer
    return nullptr;
}
void TECH_damageCrystal(Chara*, int) {}  // PENDING(skill): the wear of the worn crystal
