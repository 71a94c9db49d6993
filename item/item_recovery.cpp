// Recovery items: HP, FP, charm, loyalty, injury, lost souls and food, used through the target list
// outside battle and through the healing action inside it.

#include "item/item_handlers.h"
#include "item/item_use.h"

void ITEM_useRecovery(Chara*, Chara*, int, int) {}    // PENDING(item): being written
void ITEM_useRecoveryOnField(Chara*, Chara*, int) {}  // PENDING(item): being written
