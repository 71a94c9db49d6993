// The least form of the item handlers until the item code lands: each one does nothing, so names
// bind and items can be made (init succeeds) and picked up (pre-pick-up does not refuse).
#include "item/item_handlers.h"

#define ITEM_NOOP_INIT(name) \
    int name(ItemRecord*) {  \
        return 1;            \
    }
#define ITEM_NOOP_WATCH(name) \
    void name(int, int, int, int, int, int, int*, int, const char*) {}
#define ITEM_NOOP_USE(name) \
    void name(Chara*, Chara*, int, int) {}
#define ITEM_NOOP_CHARAITEM(name) \
    void name(Chara*, int) {}
#define ITEM_NOOP_PREPICKUP(name) \
    int name(Chara*, int) {       \
        return 0;                 \
    }

ITEM_NOOP_USE(ITEM_useSeal)         // PENDING(battle): the seal card's capture attempt
ITEM_NOOP_USE(ITEM_useMagicAttack)  // PENDING(battle): the attack-magic item
ITEM_NOOP_USE(ITEM_guildmon)        // PENDING(battle): the guild-monster call item
ITEM_NOOP_WATCH(core_PetWatch)      // PENDING(skill)
