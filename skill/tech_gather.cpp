// The gathering techniques: one body with the kind of what is gathered (no kind 3).

#include "skill/tech.h"

int TECH_Lumb(Chara* chara, int skillSlot, int, int, int, const char*) {
    return TECH_gatherItem(chara, skillSlot, 0);  // PENDING(skill)
}
int TECH_Hunting(Chara* chara, int skillSlot, int, int, int, const char*) {
    return TECH_gatherItem(chara, skillSlot, 1);  // PENDING(skill)
}
int TECH_Mining(Chara* chara, int skillSlot, int, int, int, const char*) {
    return TECH_gatherItem(chara, skillSlot, 2);  // PENDING(skill)
}
int TECH_Cutting(Chara* chara, int skillSlot, int, int, int, const char*) {
    return TECH_gatherItem(chara, skillSlot, 4);  // PENDING(skill)
}
