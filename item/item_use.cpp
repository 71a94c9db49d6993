// The steps item handlers share: using up units of an item, the drop dispatch and the script
// functions bound to an item's handler names.

#include "item/item_use.h"

#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/log.h"
#include "core/strhash.h"
#include "core/translate.h"
#include "lua/lua_item_events.h"
#include "item/item.h"
#include "lua/lua_nl.h"
#include "lua/npc_lua.h"

namespace {

constexpr int kMsgNoScript = 1523;  // "Script_Lua is NULL\n"
constexpr int kMsgVanished = 1350;  // "%s消失了。"

// The switch of NL.RegItemString that covers each handler-name field (the watch field has none).
int itemStringKindOf(int field) {
    switch (field) {
        case ITEMSET_INITFUNC:
            return ITEMSTRING_INIT;
        case ITEMSET_USEFUNC:
            return ITEMSTRING_USE;
        case ITEMSET_ATTACHFUNC:
            return ITEMSTRING_ATTACH;
        case ITEMSET_DETACHFUNC:
            return ITEMSTRING_DETACH;
        case ITEMSET_DROPFUNC:
            return ITEMSTRING_DROP;
        case ITEMSET_PREPICKUPFUNC:
            return ITEMSTRING_PREPICK;
        case ITEMSET_PICKUPFUNC:
            return ITEMSTRING_PICK;
        default:
            return -1;
    }
}

// Units left after taking n of them; 64 bits, so a large count from a script cannot wrap around.
int64_t unitsAfter(int itemIndex, int64_t n) {
    return static_cast<int64_t>(ITEM_getInt(itemIndex, ITEMSET_REMAIN)) - n;
}

// Empties, and sends, the slots of a character that hold the item, except that `unsentSlot` is
// left to the caller to send.
void unsetSlotsOf(Chara* holder, int itemIndex, int unsentSlot) {
    const int slots = CHAR_itemSlotNum();
    for (int s = 0; s < slots; ++s) {
        if (holder->data[CHAR_ITEMINDEX + s] != itemIndex) continue;
        CHAR_unsetItem(__FILE__, __LINE__, holder, s);
        if (s != unsentSlot) CHAR_sendItemDataOne(holder, s);
    }
}

// No slot may keep an index that is about to be freed: a handler or script may have moved the item
// to another slot, named it twice or handed it to someone else meanwhile. Every slot of the
// character and of the item's holder that holds it is emptied.
void unsetEverywhere(Chara* chara, int itemIndex, int unsentSlot) {
    if (CHAR_CheckCharPointer(chara)) unsetSlotsOf(chara, itemIndex, unsentSlot);
    Chara* holder = ITEM_itemArray[itemIndex].part.owner;
    if (holder && holder != chara && CHAR_CheckCharPointer(holder)) unsetSlotsOf(holder, itemIndex, -1);
}

void removeAndDelete(Chara* chara, int itemIndex) {
    unsetEverywhere(chara, itemIndex, -1);
    ITEM_deleteItem(itemIndex, __FILE__, __LINE__);
}

}  // namespace

bool ITEM_getItemStringFunction(int itemIndex, int field, char* out) {
    const int kind = itemStringKindOf(field);
    if (kind < 0 || !ItemStringEnabled[kind]) return false;
    const char* name = ITEM_getChar(itemIndex, field);
    if (!name || !name[0]) return false;
    return HASH_getItemLuaFunction(name, out) == 0;
}

void ITEM_useOneUnit(Chara* chara, int slot, int itemIndex) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return;
    const int64_t left = unitsAfter(itemIndex, 1);
    if (left > 0) {
        ITEM_setInt(itemIndex, ITEMSET_REMAIN, static_cast<int>(left));
        CHAR_sendItemDataOne(chara, slot);
        return;
    }
    removeAndDelete(chara, itemIndex);
}

void ITEM_consumeItem(Chara* chara, int slot, int itemIndex) {
    if (!CHAR_CheckCharPointer(chara) || !ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return;
    const int one = 1;
    const int n = NPC_Lua_CallEvent4(Script_Lua, LuaEvent::ItemConsumeEvent, &one, chara->data[CHAR_INDEX],
                                     itemIndex, slot, 1);
    if (n < 1) return;
    const int64_t left = unitsAfter(itemIndex, n);
    if (left > 0) {
        ITEM_setInt(itemIndex, ITEMSET_REMAIN, static_cast<int>(left));
        CHAR_sendItemDataOne(chara, slot);
        return;
    }
    removeAndDelete(chara, itemIndex);
}

int ITEM_dispatchDrop(int itemIndex, Chara* chara, int slot) {
    if (ITEM_isLive(itemIndex)) {
        auto* drop =
            reinterpret_cast<ItemCharaItemHandler*>(ITEM_getFunctionPointer(itemIndex, ITEMSET_DROPFUNC));
        if (drop) drop(chara, itemIndex);
    }
    if (NPC_Lua_GetEventFunc(LuaEvent::ItemDropEvent) && CHAR_CheckCharPointer(chara) &&
        chara->data[CHAR_INDEX] >= 0) {
        if (!Script_Lua) {
            CONSOLE_printf("%s", TRANSLATE_getText(kMsgNoScript));
        } else {
            const int zero = 0;
            NPC_Lua_CallEvent2(Script_Lua, LuaEvent::ItemDropEvent, &zero, chara->data[CHAR_INDEX],
                               itemIndex);
        }
    }
    // The handler or the event may have ended the item; a name is read only from a live one.
    char function[HASH_ITEM_LUA_NAME_SIZE];
    if (ITEM_isLive(itemIndex) && ITEM_getItemStringFunction(itemIndex, ITEMSET_DROPFUNC, function))
        NPC_Lua_NL_ItemStringDropCallBack(function, chara, itemIndex);
    if (!ITEM_isLive(itemIndex) || ITEM_getInt(itemIndex, ITEMSET_VANISHATDROP) != 1) return 0;
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgVanished, ITEM_getNamePtrByJudge(itemIndex));
    CHAR_sendSystemMessage(chara, text);
    if (CHAR_CheckCharPointer(chara))
        LOG_item(CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(chara, CHAR_NAME),
                 ITEM_getInt(itemIndex, ITEMSET_ID), "Drop&Delete", chara->data[CHAR_MAPID],
                 chara->data[CHAR_FLOOR], chara->data[CHAR_X], chara->data[CHAR_Y]);
    // Every slot that still holds the item gives it up, wherever a script moved it meanwhile; the
    // caller sends the dropped slot.
    unsetEverywhere(chara, itemIndex, slot);
    ITEM_deleteItem(itemIndex, __FILE__, __LINE__);
    return 1;
}
