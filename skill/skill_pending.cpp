// Least forms of the skill, technique and job readers that start-up calls, until the skills are
// built: the readers succeed without reading and the tables stay empty.

#include <cstdio>

#include "battle/battle_services.h"
#include "core/console.h"
#include "char/char_base.h"
#include "item/item_handlers.h"
#include "skill/skill_services.h"

int TECH_getFpConsume(Chara* chara) {  // PENDING(skill): the per-turn cache; the price is asked each time
    if (!chara || !CHAR_CheckCharPointer(chara)) return 0;
    return BATTLE_calcTechFpCost(chara, chara->data[CHAR_BATTLECOM3]);
}
int TECH_useTech(Chara*, int, int, int, const char*) {  // PENDING(skill): techniques enter no command yet
    return 0;
}
// Until the owner's skill-71 technique is read, the pet pays the full price.
int TECH_getPetRateFromOwner(Chara*) {  // PENDING(skill): the owner's pet-rate technique
    return 1000;
}

// The pet watch handler that the item data binds by name.
void core_PetWatch(int, int, int, int, int, int, int*, int, const char*) {}  // PENDING(skill)
