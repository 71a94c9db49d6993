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
int ITEM_initTypeImageTable() {  // PENDING(item)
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
int ITEMBOX_readGeneBoxRateFile() {  // PENDING(item)
    ITEMBOX_geneBoxRateNum = 0;
    return 1;
}

int ITEM_isCustomType(int) {  // PENDING(item): custom item types come with the Item script functions
    return 0;
}

int ITEMBOX_generateLoop(int) {  // PENDING(item)
    return 0;
}

void ITEM_resetStampAtLogin(int) {}                     // PENDING(item)
void CHAR_calcSuitBonus(Chara*) {}                      // PENDING(item)
void CHAR_recalcStatus(Chara*, int) {}                  // PENDING(item)
void CHAR_sendItemDataList(Chara*, const int*, int) {}  // PENDING(item)

// The drop as far as the logout needs it: the item leaves its slot and lies on the character's cell
// as a world object, and the client learns that the slot is empty.
int CHAR_dropItem(Chara* chara, int slot) {  // PENDING(item): drop handler, script event, stacking, item log
    if (!CHAR_CheckCharPointer(chara) || slot < 0 || slot >= CHAR_itemSlotNum()) return 0;
    const int index = chara->data[CHAR_ITEMINDEX + slot];
    if (index <= 0 || index >= ITEM_itemNum || !ITEM_itemArray[index].used) return 0;
    ItemPart& part = ITEM_itemArray[index].part;
    chara->data[CHAR_ITEMINDEX + slot] = -1;
    part.owner = nullptr;
    part.equipped = 0;
    if (part.data[ITEMSET_VANISHATDROP]) {
        ITEM_deleteItem(index, __FILE__, __LINE__);
        CHAR_sendItemDataOne(chara, slot);
        return 1;
    }
    ObjectRecord templ{};
    templ.type = OBJTYPE_ITEM;
    templ.index = index;
    templ.mapid = chara->data[CHAR_MAPID];
    templ.floor = chara->data[CHAR_FLOOR];
    templ.x = chara->data[CHAR_X];
    templ.y = chara->data[CHAR_Y];
    templ.deltime = NowTime.sec;
    const int obj = OBJECT_addObject(&templ);
    if (obj < 0) {
        // No room on the floor: the item stays where it was.
        chara->data[CHAR_ITEMINDEX + slot] = index;
        part.owner = chara;
        return 0;
    }
    part.worldObjIndex = obj;
    part.data[ITEMSET_PUTTIME] = NowTime.sec;
    CHAR_sendItemDataOne(chara, slot);
    CHAR_sendObjectToAround(obj);
    return 1;
}
