// Pick-up, drop and use: items and gold between characters and the floor, the shovel, and the
// start of an item's use.

#include "char/char_item_floor.h"

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/server.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "map/map_object.h"

int CHAR_pickUp(Chara*, int) {  // PENDING(item): being written
    return 0;
}
void CHAR_dropGold(Chara*, int) {}                // PENDING(item): being written
void CHAR_useItem(Chara*, Chara*, int, int) {}    // PENDING(item): being written
void ITEM_shovelDrop(Chara*, const char*) {}      // PENDING(item): being written
void ITEM_useShovel(Chara*, Chara*, int, int) {}  // PENDING(item): being written
int ITEM_countFloorItems(int, int) {              // PENDING(item): being written
    return 0;
}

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
