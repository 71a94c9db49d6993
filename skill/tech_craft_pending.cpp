// Least form of item merging until it is built: it refuses, so using it changes nothing.

#include "skill/tech.h"

int TECH_MergeItem(Chara*, int, int, int, int, const char*) {  // PENDING(skill): item merging
    return 0;
}
