// Least forms of the item readers, the item table and the item-box steps that start-up and the
// main loop call, until the items are built: the readers succeed without reading.

#include <cstring>

#include "core/alloc.h"
#include "core/console.h"
#include "item/item_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/server.h"
#include "map/map_object.h"

int ITEM_initRankTable() {  // PENDING(item)
    return 1;
}
int ITEM_readItemAutoFile() {  // PENDING(item)
    return 1;
}
int ITEM_readRecipeFile() {  // PENDING(item)
    return 1;
}
int ITEM_readMaterialFile() {  // PENDING(item)
    return 1;
}
int ITEMBOX_init() {  // PENDING(item)
    ITEMBOX_existCount = 0;
    ITEMBOX_maxCount = 0;
    return 1;
}

int ITEM_isCustomType(int) {  // PENDING(item): custom item types come with the Item script functions
    return 0;
}

int ITEMBOX_generateLoop(int) {  // PENDING(item)
    return 0;
}
int ITEMBOX_countEntriesInUse() {  // PENDING(item): the item-box entry table
    return 0;
}
int ITEMBOX_addDungeonEntry(int, int, int) {  // PENDING(item): the item-box entry table keeps nothing
    return 1;
}
int ITEM_getRandomPilotItem() {  // PENDING(item): the pilot item list
    return 19010;
}

void CHAR_calcSuitBonus(Chara*) {}  // PENDING(char)
