// Least forms of the crafting techniques not built yet (merging, appending jewels): each refuses, so
// using one changes nothing.

#include "skill/tech.h"

int TECH_MergeItem(Chara*, int, int, int, int, const char*) {  // PENDING(skill): item merging
    return 0;
}
int TECH_AppendJewel(Chara*, int, int, int, int, const char*) {  // PENDING(skill): appending jewels
    return 0;
}
