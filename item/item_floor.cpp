// Items lying on floors: removal at first sight, expiry after their time, and the dice that show a
// face while they lie.

#include "item/item_handlers.h"

void ITEM_DeleteByWatched(int, int, int, int, int, int, int*, int, const char*) {}    // PENDING(item)
void ITEM_DeleteTimeWatched(int, int, int, int, int, int, int*, int, const char*) {}  // PENDING(item)
void ITEM_pickupDice(Chara*, int) {}                                                  // PENDING(item)
void ITEM_dropDice(Chara*, int) {}                                                    // PENDING(item)
