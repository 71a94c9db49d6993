// Item creation from a template (random spread, judging, time limit, stack fix-ups), the
// initialisation every loader ends with, and deletion back to the free list.

#include <cstring>

#include "char/char_base.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/random.h"
#include "core/server.h"
#include "core/start_lists.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "lua/lua_event_names.h"
#include "lua/npc_lua.h"

namespace {
// Making an item claims a free index, copies the template row into that record, varies and
// corrects its numbers, then hands over to the initialisation, which marks the record used. A
// failure after the claim gives the index back, so a caller gets either a ready index or -1.
// Deletion clears the used mark and the extra data before it frees the index.
constexpr const char* kSrc = "item/item";
}

int ITEM_makeItem(int itemId) {
    const int index = ITEM_allocItemIndex();
    if (index < 0) return -1;
    const int row = ITEM_getItemSetIndex(itemId);
    if (row < 0) {
        ITEM_releaseItemIndex(kSrc, __LINE__, index);
        return -1;
    }
    const ItemSet& set = ITEM_itemSetArray[row];
    ItemRecord& r = ITEM_itemArray[index];
    // The copy overwrites the whole part, so the fields that belong to one item rather than its
    // template are reset after it.
    r.part = set.part;
    r.part.worldObjIndex = -1;
    r.part.lifeState = ITEM_LIFE_DEFAULT;
    r.part.equipped = -1;
    r.part.owner = nullptr;
    int32_t* d = r.part.data;
    for (int f = 0; f < ITEM_DATAINTNUM; ++f) {
        // The sign gives the direction: a spread of 5 adds 0 to 5, one of -5 adds -5 to 0.
        const int s = set.spread[f];
        if (s != 0) d[f] += s > 0 ? UTIL_random(0, s) : UTIL_random(s, 0);
    }
    // A probability of 30 gives level 1 on rolls 1 to 30 and level 0 on 31 to 100.
    d[ITEMSET_LEAKLEVEL] = d[ITEMSET_LEAKEDPROB] >= UTIL_random(1, 100) ? 1 : 0;
    d[ITEMSET_CREATETIME] = static_cast<int32_t>(NowTime.sec);
    if (ITEM_getTimeLimit(d[ITEMSET_ID]) >= 1) {
        d[ITEMSET_TIMELIMIT] = 2;
    } else {
        d[ITEMSET_TIMELIMIT] = 0;
        d[ITEMSET_ENDTIME] = 0;
    }
    // This follows the spread, which may have moved either number: 5 left of at most 3 becomes 3.
    if (d[ITEMSET_MAXREMAIN] <= 0) {
        d[ITEMSET_REMAIN] = 1;
        d[ITEMSET_MAXREMAIN] = 1;
    } else if (d[ITEMSET_REMAIN] > d[ITEMSET_MAXREMAIN]) {
        d[ITEMSET_REMAIN] = d[ITEMSET_MAXREMAIN];
    }
    r.part.lifeState = ITEM_LIFE_MADE;
    d[ITEMSET_DURABILITY] = d[ITEMSET_MAXDURABILITY];
    if (!ITEM_initItem(index)) {
        ITEM_releaseItemIndex(kSrc, __LINE__, index);
        return -1;
    }
    return index;
}

int ITEM_initItem(int itemIndex) {
    if (itemIndex <= 0 || itemIndex >= ITEM_itemNum || !ITEM_itemArray) return 0;
    ItemRecord& r = ITEM_itemArray[itemIndex];
    constexpr LuaEvent event = LuaEvent::ItemInitEvent;
    if (NPC_Lua_GetEventFunc(event)) {
        Chara* owner = r.part.owner;
        if (!Script_Lua) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 1523));
        } else if (CHAR_CheckCharPointer(owner) && owner->data[CHAR_INDEX] >= 0) {
            const int zero = 0;
            NPC_Lua_CallEvent2(Script_Lua, event, &zero, owner->data[CHAR_INDEX], itemIndex);
        }
    }
    const char* initName = r.part.str[ITEMSET_INITFUNC];
    if (initName[0]) {
        const FunctionNameRow* row = FUNCTION_getRowByName(initName);
        // The form is checked before the cast because calling through the wrong function type is
        // undefined. An unknown name or another form leaves init null, and the item is still
        // accepted.
        auto* init = row && row->handler && row->form == ItemHandlerForm::Init
                         ? reinterpret_cast<ItemInitHandler*>(row->handler)
                         : nullptr;
        if (init && init(&r) == 0) {
            CONSOLE_printf("%s:%d Error:Can't init item\n", kSrc, __LINE__);
            return 0;
        }
    }
    // The old state is read before it is overwritten: only a loaded item keeps its extra data.
    const int oldLife = r.part.lifeState;
    r.used = 1;
    r.part.lifeState = ITEM_LIFE_MADE;
    if (oldLife != ITEM_LIFE_LOADED) ExtData_clear(r.extData);
    return 1;
}

void ITEM_deleteItem(int index, const char* file, int line) {
    if (index <= 0 || index >= ITEM_itemNum || !ITEM_itemArray) {
        // An index of -1 means no item and passes silently.
        if (index != -1) CONSOLE_red("%s:%d err %s:%d \n", kSrc, __LINE__, file, line);
        return;
    }
    ItemRecord& r = ITEM_itemArray[index];
    // A repeated delete stops here, so the index is not freed twice.
    if (!r.used) return;
    if (CHAR_CheckCharPointer(r.part.owner)) {
        CONSOLE_printf("%s:%d %s", kSrc, __LINE__,
                       TRANSLATE_format(nullptr, 0, 2053, CHAR_getUseName(r.part.owner), file, line));
    }
    r.used = 0;
    ExtData_clear(r.extData);
    ITEM_releaseItemIndex(file, line, index);
}
