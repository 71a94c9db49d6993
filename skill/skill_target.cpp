// Which character of a player's target list a technique or an item may act on.

#include "skill/skill_services.h"

Chara* TECH_getTargetChara(Chara*, int) {
    return nullptr;
}
