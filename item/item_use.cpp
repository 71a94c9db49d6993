// The steps item handlers share: using up units of an item and the drop dispatch.

#include "item/item_use.h"

void ITEM_useOneUnit(Chara*, int, int) {}   // PENDING(item): being written
void ITEM_consumeItem(Chara*, int, int) {}  // PENDING(item): being written
int ITEM_dispatchDrop(int, Chara*, int) {   // PENDING(item): being written
    return 0;
}
