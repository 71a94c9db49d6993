// Equipment places by item type, the shield test, the images of items not judged yet, the handlers
// that run when an item is taken off, and the head-cover look of worn items.

#include "item/item_place.h"

#include <cstring>

#include "char/char_base.h"
#include "core/console.h"
#include "core/explist.h"
#include "core/game_rules.h"
#include "core/strhash.h"
#include "core/function_table.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "lua/lua_item_events.h"
#include "lua/lua_nl.h"
#include "lua/npc_lua.h"

namespace {

// Item types are turned into an equipment place, a shield answer and an image: built-in types
// through fixed ranges and a table, custom types through their definitions.
// ITEM_initTypeImageTable has to fill the image table before the first image lookup. Taking an
// item off runs its native handler, then the script event, then the script function named in its
// detach field. Head covers go from item id to a list index, which is stored on the character
// wearing the item.
constexpr const char* kSrc = "item/item_place";
constexpr int kPetEquipSlots = 5;  // a pet wears items in its first five item slots

// Image per built-in type; -1: the item's own image.
int g_typeImage[ITEM_BUILTIN_TYPE_NUM];

struct TypeImage {
    int type;
    int image;
};
// Type 16 has no row, so its table entry stays -1 and such items show their own image.
constexpr TypeImage kTypeImages[] = {
    {0, 20043},  {1, 20200},  {2, 20440},  {3, 20601},  {4, 20809},  {5, 21003},
    {6, 21200},  {7, 25000},  {8, 21401},  {9, 21442},  {10, 21610}, {11, 21659},
    {12, 21700}, {13, 21800}, {14, 21843}, {15, 25801}, {17, 25601}, {18, 25217},
};

// The built-in head-cover list: the id's position in two runs of ids is its index.
struct HeadCoverRun {
    int firstId;
    int count;
};
// Ids 607700 to 607754 give indexes 0 to 54, and 650100 to 650127 give 55 to 82. Changing the
// length of the first run shifts every index of the second.
constexpr HeadCoverRun kHeadCoverRuns[] = {{607700, 55}, {650100, 28}};

// Null stands for an index out of range, index 0 included, and for a record not in use.
const ItemRecord* usedItem(int index) {
    if (index <= 0 || index >= ITEM_itemNum || !ITEM_itemArray) return nullptr;
    const ItemRecord* r = &ITEM_itemArray[index];
    return r->used ? r : nullptr;
}

// The head-cover index of a listed item id; false when the id is not in the list.
bool headCoverOf(int itemId, int* cover) {
    // With the switch at 1 the loaded list alone decides: its first matching row wins, and an id
    // it lacks is not looked up in the built-in runs.
    if (GameRules.useheadcoverlist == 1) {
        for (int i = 0; i < HeadCoverListNum; ++i) {
            if (HeadCoverList[i].first != itemId) continue;
            *cover = HeadCoverList[i].second;
            return true;
        }
        return false;
    }
    int base = 0;
    for (const HeadCoverRun& run : kHeadCoverRuns) {
        // For id 650103 the first run has raised base to 55, so the cover is 55 + 3 = 58.
        if (itemId >= run.firstId && itemId < run.firstId + run.count) {
            *cover = base + itemId - run.firstId;
            return true;
        }
        base += run.count;
    }
    return false;
}

}  // namespace

int ITEM_getEquipPlaceByType(int type) {
    if (type >= 0 && type <= 7) return ITEM_PLACE_HAND;
    if (type == 8 || type == 9) return ITEM_PLACE_HEAD;
    if (type >= 10 && type <= 12) return ITEM_PLACE_BODY;
    if (type == 13 || type == 14) return ITEM_PLACE_FOOT;
    if ((type >= 15 && type <= 21) || type == 55) return ITEM_PLACE_ACCESSORY;
    if (type == 22) return ITEM_PLACE_CRYSTAL;
    // A custom type takes the place from its definition; without a definition it falls through to
    // no place.
    if (ITEM_isCustomItemType(type)) {
        if (const ItemCustomType* custom = ITEM_getCustomType(type)) return custom->place;
    }
    return ITEM_PLACE_NONE;
}

int ITEM_getEquipPlace(int itemIndex) {
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, itemIndex)) return ITEM_PLACE_NONE;
    return ITEM_getEquipPlaceByType(ITEM_itemArray[itemIndex].part.data[ITEMSET_TYPE]);
}

int ITEM_isShield(int itemIndex) {
    const ItemRecord* r = usedItem(itemIndex);
    if (!r) return 0;
    const int type = r->part.data[ITEMSET_TYPE];
    if (type == 7) return 1;
    // A custom type counts as a shield when it goes in the hand and is not a weapon type.
    if (type > ITEM_BUILTIN_TYPE_MAX && ITEM_isCustomItemType(type) &&
        ITEM_getEquipPlaceByType(type) == ITEM_PLACE_HAND && !ITEM_isCustomWeaponType(type))
        return 1;
    return 0;
}

int ITEM_initTypeImageTable() {
    // Entries start as 0, which would pass for a real image number, so all are set to -1 before
    // the known types are filled in.
    for (int& image : g_typeImage) image = -1;
    for (const TypeImage& t : kTypeImages) g_typeImage[t.type] = t.image;
    return 1;
}

int ITEM_getImageNumber(int itemIndex) {
    const ItemRecord* r = usedItem(itemIndex);
    if (!r) {
        CONSOLE_printf("%s:%d err invalid item type\n", kSrc, __LINE__);
        return -1;
    }
    const int own = r->part.data[ITEMSET_BASEIMAGENUMBER];
    const int type = r->part.data[ITEMSET_TYPE];
    // Type 3 shows 20601 whatever image the item carries.
    if (type >= 0 && type <= ITEM_BUILTIN_TYPE_MAX) return g_typeImage[type] != -1 ? g_typeImage[type] : own;
    if (ITEM_isCustomItemType(type)) {
        const ItemCustomType* custom = ITEM_getCustomType(type);
        return custom && custom->image != -1 ? custom->image : own;
    }
    // An unknown type is reported but still gets the item's own image; -1 is returned for an item
    // that is not in use.
    CONSOLE_printf("%s:%d err invalid item type\n", kSrc, __LINE__);
    return own;
}

void ITEM_runDetachHandlers(Chara* chara, int itemIndex) {
    if (const ItemRecord* r = usedItem(itemIndex)) {
        const FunctionNameRow* row = FUNCTION_getRowByName(r->part.str[ITEMSET_DETACHFUNC]);
        ItemFunction resolved = r->part.handlers[ITEMSET_DETACHFUNC - ITEMSET_INITFUNC];
        // The stored handler runs only if the name still resolves to the same function and its
        // form matches the cast.
        if (resolved && row && row->handler == resolved && row->form == ItemHandlerForm::CharaItem)
            reinterpret_cast<ItemCharaItemHandler*>(resolved)(chara, itemIndex);
    }
    if (itemIndex <= 0 || itemIndex >= ITEM_itemNum) return;
    if (NPC_Lua_GetEventFunc(LuaEvent::ItemDetachEvent)) NPC_Lua_NL_ItemDetachCallBack(chara, itemIndex);
    if (ItemStringEnabled[ITEMSTRING_DETACH]) {
        char function[HASH_ITEM_LUA_NAME_SIZE];
        // Only a detach tag: a use or attach tag named in the detach field must not run here.
        const char* name = ITEM_itemArray[itemIndex].part.str[ITEMSET_DETACHFUNC];
        if (std::strncmp(name, "LUA_det", 7) == 0 && HASH_getItemLuaFunction(name, function) == 0)
            NPC_Lua_NL_ItemStringDetachCallBack(function, chara, itemIndex);
    }
}

int ITEM_getHeadCoverIndex(int itemId) {
    int cover = -1;
    // A miss leaves cover untouched, so the preset -1 is the answer and the result needs no test.
    headCoverOf(itemId, &cover);
    return cover;
}

int ITEM_getEquipEffectIndex(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return -1;
    const int kind = chara->data[CHAR_WHICHTYPE];
    int slot;
    int places;
    if (kind == CHAR_TYPEPLAYER) {
        slot = CHAR_HEADIMAGE;
        places = CHAR_EQUIPPLACENUM;
    } else if (kind == CHAR_TYPEPET) {
        slot = CHAR_PET_HEADIMAGE;
        places = kPetEquipSlots;
    } else {
        // Other kinds of character are not scanned; their stored value is returned as it stands.
        return chara->data[CHAR_PET_HEADIMAGE];
    }
    // Cleared first, so the look disappears once no worn item has a cover.
    chara->data[slot] = -1;
    for (int i = 0; i < places; ++i) {
        const ItemRecord* r = usedItem(chara->data[CHAR_ITEMINDEX + i]);
        // Only an equipped value of exactly 0 is passed over; the -1 that ITEM_makeItem sets
        // counts as worn.
        if (!r || r->part.equipped == 0) continue;
        int cover = -1;
        if (!headCoverOf(r->part.data[ITEMSET_ID], &cover)) continue;
        // The lowest slot with a listed item wins, and later ones are not looked at.
        chara->data[slot] = cover;
        break;
    }
    return chara->data[slot];
}
