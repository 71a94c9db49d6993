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

ITEM_NOOP_USE(ITEM_useMap)              // PENDING(item)
ITEM_NOOP_USE(ITEM_useWarp)             // PENDING(item)
ITEM_NOOP_INIT(ITEM_initMasterKey)      // PENDING(item)
ITEM_NOOP_USE(ITEM_useMasterKey)        // PENDING(item)
ITEM_NOOP_USE(ITEM_useProfileCard)      // PENDING(item)
ITEM_NOOP_USE(ChangeItem)               // PENDING(item)
ITEM_NOOP_USE(UseShowWindow)            // PENDING(item)
ITEM_NOOP_PREPICKUP(PickupShowWindow)   // PENDING(item)
ITEM_NOOP_INIT(ITEM_initSacrifice)      // PENDING(item)
ITEM_NOOP_USE(ITEM_useTimecard)         // PENDING(item)
ITEM_NOOP_USE(ITEM_useResetStatus)      // PENDING(item)
ITEM_NOOP_USE(ITEM_useSeal)             // PENDING(item)
ITEM_NOOP_USE(ITEM_useMagicAttack)      // PENDING(item)
ITEM_NOOP_USE(ITEM_useTohelos)          // PENDING(item)
ITEM_NOOP_USE(ITEM_useCashTohelos)      // PENDING(item)
ITEM_NOOP_USE(ITEM_useInverseTohelos)   // PENDING(item)
ITEM_NOOP_USE(ITEM_useCashInTohelos)    // PENDING(item)
ITEM_NOOP_USE(ITEM_useMystery)          // PENDING(item)
ITEM_NOOP_INIT(ITEM_initLotteryGold)    // PENDING(item)
ITEM_NOOP_USE(ITEM_useLotteryGold)      // PENDING(item)
ITEM_NOOP_INIT(ITEM_initLotteryPet)     // PENDING(item)
ITEM_NOOP_USE(ITEM_useLotteryPet)       // PENDING(item)
ITEM_NOOP_INIT(ITEM_initLotteryItem)    // PENDING(item)
ITEM_NOOP_USE(ITEM_useLotteryItem)      // PENDING(item)
ITEM_NOOP_USE(ITEM_useChangeStatus)     // PENDING(item)
ITEM_NOOP_USE(ITEM_useChangeImage)      // PENDING(item)
ITEM_NOOP_USE(ITEM_guildmon)            // PENDING(item)
ITEM_NOOP_USE(ITEM_useSkillExpUp)       // PENDING(item)
ITEM_NOOP_INIT(ITEM_initStampItem)      // PENDING(item)
ITEM_NOOP_USE(ITEM_useBomb)             // PENDING(item)
ITEM_NOOP_USE(ITEM_useFame)             // PENDING(item)
ITEM_NOOP_USE(ITEM_useChangePetStatus)  // PENDING(item)
ITEM_NOOP_USE(ITEM_useMetamorphosis)    // PENDING(item)
ITEM_NOOP_WATCH(core_PetWatch)          // PENDING(skill)
ITEM_NOOP_USE(ITEM_useIuBA)             // PENDING(item)
ITEM_NOOP_USE(ITEM_useIuPE)             // PENDING(item)
