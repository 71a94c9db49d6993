// A character's item slots: the free-slot search, giving an item, the equip rules, the general
// slot-to-slot move, expiry of time-limited items and carried-item effects.

#include "char/char_item.h"

#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/log.h"
#include "core/server.h"
#include "core/strhash.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_custom.h"
#include "item/item_place.h"
#include "item/item_services.h"
#include "item/item_status.h"
#include "lua/lua_item_events.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"
#include "skill/skill_services.h"

namespace {

// Moves items between a character's worn places (the slots below CHAR_ITEMSLOT_BAG) and its bag,
// keeping the item records, the client's view and the character's derived values in step.
// CHAR_moveItem is the general entry: it sorts a request by the side of the bag boundary each slot
// lies on, hands it to bagToBag, unequip, equipFromBag or a plain swap, and then does the
// recomputing and sending those helpers leave to it. Slots hold indexes into ITEM_itemArray, which
// the moves read through liveItem so that a dead index counts as empty. Scripts can run in the
// middle of a move, so slots are read again after them before they are written.
constexpr const char* kSrc = "char/char_item";

// Catalogue texts of the slot rules.
constexpr int kMsgCannotSwap = 514;      // "无法交换这两个物品。"
constexpr int kMsgTooWeak = 515;         // "能力不足以装备此物品。"
constexpr int kMsgCannotEquip = 516;     // "无法装备此物品。"
constexpr int kMsgSameKind = 517;        // "无法同时装备两个同种类的物品。"
constexpr int kMsgNotJudged = 522;       // "无法装备未经鉴定之物品。"
constexpr int kMsgExpired = 557;         // "%s 已经过期。"
constexpr int kMsgExpiredLog = 558;      // "(%d个) npc_event:TIMELIMIT"
constexpr int kMsgNoScriptState = 1523;  // "Script_Lua is NULL\n"

constexpr int kSpecialEffectJobClass = 10;  // the item may be worn by two job classes only
constexpr int kTypeAccessoryExtra = 55;     // an accessory outside the 15-21 run
constexpr int kTypeAccessoryLevelRow = 17;  // whose job equipment level is that of type 17
constexpr int kSkillRiding = 1009;          // its technique list depends on the crystal grade

// Status masks sent after the worn items changed and after a carried item's effect.
constexpr int kStatusMaskEquip = 0x7bf1ffe;
constexpr int kStatusMaskCarried = 0x7ff1c1e;

// What a move did, for the steps that follow it.
enum class MoveKind { None, Equip, HandSwap, Bag };

// The live item of a slot below the slot limit, -1 for an empty slot or one holding an index that
// is not a live item (reported by the item check for an index outside the table).
int liveItem(Chara* c, int slot) {
    // The range test comes before the array read, so callers may pass a slot they have not checked
    // themselves.
    if (slot < 0 || slot >= CHAR_itemSlotNum()) return -1;
    const int index = c->data[CHAR_ITEMINDEX + slot];
    // A negative index is an ordinary empty slot and returns before the item check, which would
    // otherwise be asked about every empty slot.
    if (index < 0) return -1;
    return ITEM_CHECKINDEX(kSrc, __LINE__, index) ? index : -1;
}

// Does no checking: the index must already have passed liveItem or ITEM_CHECKINDEX.
int field(int itemIndex, int f) {
    return ITEM_itemArray[itemIndex].part.data[f];
}

void refuse(Chara* c, int msg, int loud) {
    if (loud) CHAR_sendSystemMessage(c, TRANSLATE_getText(msg));
}

bool isPlayer(const Chara* c) {
    return CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// A negative skillId matches every skill slot in use; a slot whose first value is -1 is empty and
// is skipped. The character pointer must already be checked, since its type is read at once.
void sendTechListsOfSkill(Chara* c, int skillId) {
    CharaPlayerExt* ext = c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER ? CHAR_getPlayerExt(c) : nullptr;
    if (!ext) return;
    const int slots = CHAR_skillSlotNum();
    for (int s = 0; s < slots; ++s)
        if (ext->skills[s][0] != -1 && (skillId < 0 || ext->skills[s][0] == skillId)) CHAR_sendTechList(c, s);
}

// After an equip or unequip: the titles depend on what is worn.
void checkTitles(Chara* c) {
    if (TITLE_checkTitles(c, 1)) CHAR_sendTitles(c);
}

// The costume-set bonus and every skill slot's technique list, which depend on what is worn.
void renewWornEffects(Chara* c) {
    CHAR_calcSuitBonus(c);
    sendTechListsOfSkill(c, -1);
}

// All worn places are sent, not just the one aimed at, because an equip may land in the other hand
// or clear it.
void sendSlotAndEquipment(Chara* c, int slot) {
    CHAR_sendItemDataOne(c, slot);
    for (int s = 0; s < CHAR_EQUIPPLACENUM; ++s) CHAR_sendItemDataOne(c, s);
}

// Asks the general attach event first and then the item's own Lua function; a negative answer from
// either refuses the equip, and a refusal by the first means the second is not called.
bool attachVetoed(Chara* c, int itemIndex) {
    if (NPC_Lua_GetEventFunc(LuaEvent::ItemAttachEvent) && NPC_Lua_NL_ItemAttachCallBack(c, itemIndex) < 0)
        return true;
    char function[HASH_ITEM_LUA_NAME_SIZE];
    // The buffer is used only when the lookup returns 0; an item whose attach text gives no Lua
    // function is not vetoed here.
    if (HASH_getItemLuaFunction(ITEM_itemArray[itemIndex].part.str[ITEMSET_ATTACHFUNC], function) == 0 &&
        NPC_Lua_NL_ItemStringAttachCallBack(function, c, itemIndex) < 0)
        return true;
    return false;
}

void runAttachHandler(Chara* c, int itemIndex) {
    const ItemPart& part = ITEM_itemArray[itemIndex].part;
    const FunctionNameRow* row = FUNCTION_getRowByName(part.str[ITEMSET_ATTACHFUNC]);
    // The handler array starts at ITEMSET_INITFUNC, so the text field's number minus that start
    // gives the matching handler.
    ItemFunction resolved = part.handlers[ITEMSET_ATTACHFUNC - ITEMSET_INITFUNC];
    // The cast is valid only for a handler taking a character and an item, so the stored pointer
    // must equal the one registered under its name and that row must have the CharaItem form.
    if (resolved && row && row->handler == resolved && row->form == ItemHandlerForm::CharaItem)
        reinterpret_cast<ItemCharaItemHandler*>(resolved)(c, itemIndex);
}

// The item leaves the worn places: no longer counted, and its detach handling runs.
void takeOff(Chara* c, int itemIndex) {
    // Leaves the slots alone: callers have already moved the item out of its worn place when the
    // detach handlers run.
    ITEM_itemArray[itemIndex].part.equipped = 0;
    ITEM_runDetachHandlers(c, itemIndex);
}

// Exchanges two slots' contents (either may be empty) and tells the client.
void swapSlots(Chara* c, int a, int b) {
    // Both slots are read before either is written, so neither index is lost; an empty side is
    // carried across as -1.
    const int itemA = liveItem(c, a);
    const int itemB = liveItem(c, b);
    CHAR_setItemIndex(kSrc, __LINE__, c, b, itemA);
    CHAR_setItemIndex(kSrc, __LINE__, c, a, itemB);
    ITEM_sendSlotSwap(c, a, b);
}

// The equip from the bag; *changed is set when a slot changed although the equip was then refused
// (the other hand's item went to the bag for a two-handed one before a script vetoed it).
int equipFromBag(Chara* chara, int bagSlot, int equipSlot, bool* changed);

// Unequip from worn place e into bag slot b (b empty), or the exchange with the bag item of b.
int unequip(Chara* c, int e, int b, bool* changed) {
    const int worn = liveItem(c, e);
    if (worn < 0) return 0;
    // An occupied bag slot makes this an exchange, so it goes through equipFromBag and the bag
    // item must pass the full equip test before the worn one comes off.
    if (liveItem(c, b) >= 0) return equipFromBag(c, b, e, changed);
    // The worn place is emptied before the bag slot is filled, so the same index does not stand in
    // two slots.
    CHAR_unsetItem(kSrc, __LINE__, c, e);
    CHAR_setItemIndex(kSrc, __LINE__, c, b, worn);
    takeOff(c, worn);
    ITEM_sendSlotSwap(c, e, b);
    renewWornEffects(c);
    sendSlotAndEquipment(c, b);
    return 1;
}

bool inPair(int a, int b, int x, int y) {
    return (a == x && b == y) || (a == y && b == x);
}

// Bag to bag: the script's veto, the stack merge, the move or swap, and the split.
// *scriptTook is set when the script took the move over.
int bagToBag(Chara* c, int from, int to, int amount, bool whole, bool* scriptTook) {
    // The caller guarantees that the source slot holds a live item; f is used as an array index
    // without another test.
    const int f = liveItem(c, from);
    const int t = liveItem(c, to);
    if (t >= 0 && NPC_Lua_GetEventFunc(LuaEvent::ItemOverLapEvent)) {
        if (!Script_Lua) {
            CONSOLE_printf("%s", TRANSLATE_getText(kMsgNoScriptState));
            return 0;
        }
        // The script is told how many units are meant to move, and at least 1 even when the item's
        // unit count is 0.
        int count = whole ? field(f, ITEMSET_REMAIN) : amount;
        if (count < 1) count = 1;
        const int def = 0;
        // An answer of 1 means the script did the move itself and a negative one forbids it; both
        // return 0, but the first sets *scriptTook so that CHAR_moveItem still refreshes the
        // character. Other answers let the normal move go on.
        const int r = NPC_Lua_CallEvent4(Script_Lua, LuaEvent::ItemOverLapEvent, &def, c->data[CHAR_INDEX], f,
                                         t, count);
        if (r == 1 || r < 0) {
            *scriptTook = r == 1;
            return 0;
        }
        // The script may have changed either slot or the units of F: read them again, so that a
        // part is never more than F still holds.
        if (liveItem(c, from) != f) return 0;
        // With 5 units asked for out of 8, a script that leaves only 4 turns the split into a
        // whole move, because 5 < 4 fails.
        whole = !(amount > 0 && amount < field(f, ITEMSET_REMAIN));
    }
    const int target = liveItem(c, to);
    // Stacks merge only with the same item id and the same non-zero ITEMSET_LEAKLEVEL; two
    // unjudged items of one id are swapped instead.
    if (target >= 0 && field(f, ITEMSET_ID) == field(target, ITEMSET_ID) &&
        field(f, ITEMSET_LEAKLEVEL) != 0 && field(f, ITEMSET_LEAKLEVEL) == field(target, ITEMSET_LEAKLEVEL)) {
        int32_t* fromData = ITEM_itemArray[f].part.data;
        int32_t* toData = ITEM_itemArray[target].part.data;
        // With a full stack on either side a merge has nothing to gain: 20 of 20 dropped on 5 of
        // 20 would end as 5 and 20, which is what the swap gives. The whole stacks change places
        // even when only a part was asked for.
        if (toData[ITEMSET_REMAIN] >= toData[ITEMSET_MAXREMAIN] ||
            fromData[ITEMSET_REMAIN] >= fromData[ITEMSET_MAXREMAIN]) {
            swapSlots(c, from, to);
            return 1;
        }
        const int k = whole ? fromData[ITEMSET_REMAIN] : amount;
        const int room = toData[ITEMSET_MAXREMAIN] - toData[ITEMSET_REMAIN];
        // Limited by the room left: 8 units dropped whole on 15 of 20 move 5, leaving 3 and 20;
        // with amount 2 they end as 6 and 17.
        const int moved = room < k ? room : k;
        toData[ITEMSET_REMAIN] += moved;
        fromData[ITEMSET_REMAIN] -= moved;
        // A used-up stack leaves its slot before it is deleted, so the slot does not point at a
        // deleted item.
        if (fromData[ITEMSET_REMAIN] <= 0) {
            CHAR_unsetItem(kSrc, __LINE__, c, from);
            ITEM_deleteItem(f, kSrc, __LINE__);
        }
        // No slot pair is given because nothing was exchanged; the two slot sends below carry the
        // new contents.
        ITEM_sendSlotSwap(c, -1, -1);
        CHAR_sendItemDataOne(c, from);
        CHAR_sendItemDataOne(c, to);
        return 1;
    }
    // A partial move onto a different item cannot split, so the whole items are swapped; only a
    // part going to an empty slot passes this point.
    if (whole || target >= 0) {
        swapSlots(c, from, to);
        return 1;
    }
    // A split onto an empty slot: the new stack is a copy of the old one with `amount` units.
    const int made = ITEM_splitItem(f, amount);
    if (made < 0) return 0;
    c->data[CHAR_ITEMINDEX + to] = made;
    ITEM_itemArray[made].part.owner = c;
    ITEM_sendSlotSwap(c, -1, -1);
    CHAR_sendItemDataOne(c, from);
    CHAR_sendItemDataOne(c, to);
    return 1;
}

}  // namespace

int CHAR_usableItemSlots(const Chara* chara) {
    const int limit = CHAR_itemSlotNum();
    const int own = chara->data[CHAR_ITEMLIMIT];
    return own < limit ? own : limit;
}

int CHAR_openBagPage(const Chara* chara) {
    const int page = chara->data[CHAR_SHOWNBAGPAGE];
    return page > 0 ? page : 0;
}

// Tests the raw index for -1, so unlike liveItem it does not offer a slot that holds a dead index.
int CHAR_findEmptyItemBox(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return -1;
    const int n = CHAR_usableItemSlots(chara);
    const int page = chara->data[CHAR_SHOWNBAGPAGE];
    if (page >= 0) {
        // Page 1 starts at 20 * 1 + 8 = 28. A negative page skips this pass, since its start would
        // fall before the bag: page -1 gives -12.
        for (int s = CHAR_BAGPAGE_SLOTS * page + CHAR_ITEMSLOT_BAG; s < n; ++s)
            if (chara->data[CHAR_ITEMINDEX + s] == -1) return s;
    }
    // The second pass reaches the pages before the shown one; it also repeats the later ones,
    // which are already known to be full.
    for (int s = CHAR_ITEMSLOT_BAG; s < n; ++s)
        if (chara->data[CHAR_ITEMINDEX + s] == -1) return s;
    return -1;
}

int CHAR_addItemToItemBox(const char* file, int line, Chara* chara, int itemIndex) {
    if (!CHAR_CheckCharPointer(chara)) return -1;
    if (!ITEM_CHECKINDEX(file, line, itemIndex)) return -1;
    const int slot = CHAR_findEmptyItemBox(chara);
    // A full bag gives the slot limit, not a negative number, so a result of 0 or more does not by
    // itself mean the item was placed.
    if (slot < 0) return CHAR_itemSlotNum();
    CHAR_setItemIndex(file, line, chara, slot, itemIndex);
    // The item is now carried, so its link to a map object is cleared; ITEM_putItemOnMap sets that
    // link. The object itself is not removed here.
    ITEM_setWorkObjIndex(itemIndex, -1);
    return slot;
}

// Only tests and reports, changing no slot. The first rule that fails decides the message; a
// character that is not a player is refused without one.
int CHAR_canEquipItem(Chara* chara, int itemIndex, int loud) {
    if (!isPlayer(chara)) return 0;
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, itemIndex)) return 0;
    if (field(itemIndex, ITEMSET_LEAKLEVEL) == 0) {
        refuse(chara, kMsgNotJudged, loud);
        return 0;
    }
    if (ITEM_getEquipPlace(itemIndex) < 0) {
        refuse(chara, kMsgCannotEquip, loud);
        return 0;
    }
    if (field(itemIndex, ITEMSET_SPECIALEFFECT) == kSpecialEffectJobClass) {
        const int jobClass = chara->data[CHAR_JOBANCESTRY];
        // A character whose CHAR_JOBANCESTRY is 0 is refused even if one of the item's two values
        // is 0 as well.
        if (jobClass == 0 || (jobClass != field(itemIndex, ITEMSET_SPECIALEFFECTVALUE) &&
                              jobClass != field(itemIndex, ITEMSET_SPECIALEFFECTVALUE2))) {
            refuse(chara, kMsgCannotEquip, loud);
            return 0;
        }
    }
    const int level = field(itemIndex, ITEMSET_LEVEL);
    const int row = JOB_getJobArrayIndex(chara->data[CHAR_MAINJOB]);
    // A job without a table row skips the job's equipment level, but the CHAR_LEVELCAP test below
    // still applies.
    if (row >= 0) {
        const int type = field(itemIndex, ITEMSET_TYPE);
        // Starts at -1 so that a negative item type, which neither branch looks up, refuses even
        // an item of level 0.
        int allowed = -1;
        if (type > ITEM_BUILTIN_TYPE_MAX)
            allowed = ITEM_getCustomTypeEquipLevel(row, type);
        else if (type >= 0)
            allowed = JOB_getEquipLevel(row, type == kTypeAccessoryExtra ? kTypeAccessoryLevelRow : type);
        if (allowed < level) {
            refuse(chara, kMsgTooWeak, loud);
            return 0;
        }
    }
    if (level > 0) {
        // Level 1 needs 1, level 2 needs 10, level 3 needs 20 and level 5 needs 40; items of level
        // 0 or below have no such need.
        const int need = level == 1 ? 1 : 10 * level - 10;
        if (chara->data[CHAR_LEVELCAP] < need) {
            refuse(chara, kMsgTooWeak, loud);
            return 0;
        }
    }
    return 1;
}

namespace {

// Picks the place the item will really take, asks the scripts, then writes the slots and runs the
// detach and attach handling. Titles, parameters and status are left to CHAR_moveItem.
int equipFromBag(Chara* chara, int bagSlot, int equipSlot, bool* changed) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    const int n = CHAR_usableItemSlots(chara);
    if (bagSlot < CHAR_ITEMSLOT_BAG || bagSlot >= n || equipSlot < 0 || equipSlot >= CHAR_EQUIPPLACENUM)
        return 0;
    const int item = liveItem(chara, bagSlot);
    if (item < 0 || !CHAR_canEquipItem(chara, item, 1)) return 0;
    const int place = ITEM_getEquipPlace(item);
    int cur = liveItem(chara, equipSlot);
    int target = equipSlot;
    if (place == ITEM_PLACE_HAND) {
        if (equipSlot != CHAR_ITEMSLOT_LEFTHAND && equipSlot != CHAR_ITEMSLOT_RIGHTHAND) return 0;
        // The sum of both hand slots minus one gives the other: 2 + 3 - 2 = 3, and 2 + 3 - 3 = 2.
        const int other = CHAR_ITEMSLOT_LEFTHAND + CHAR_ITEMSLOT_RIGHTHAND - equipSlot;
        const int held = liveItem(chara, other);
        const bool onlyOtherHeld = cur < 0 && held >= 0;
        if (field(item, ITEMSET_EQUIPBOTHHAND) == 0) {
            if (cur >= 0 && held >= 0) {
                // With both hands full, a one-handed item dropped on one of the other kind goes to
                // the other hand: a weapon dropped on the shield leaves the shield where it is.
                if ((ITEM_isShield(item) != 0) != (ITEM_isShield(cur) != 0)) target = other;
            } else if (onlyOtherHeld) {
                // Aimed at an empty hand, the item replaces what the other hand holds if that
                // needs both hands or is of the same kind, so a second shield does not join the
                // first. A shield beside a one-handed weapon stays in the empty hand.
                if (field(held, ITEMSET_EQUIPBOTHHAND) != 0 ||
                    (ITEM_isShield(item) != 0) == (ITEM_isShield(held) != 0))
                    target = other;
            }
        } else {
            if (cur >= 0 && held >= 0) {
                // Both hands are needed: the other hand's item goes to the bag first.
                int free = -1;
                // The item's own bag slot is left out because it will receive what the chosen hand
                // holds now.
                for (int s = CHAR_ITEMSLOT_BAG; s < n && free < 0; ++s)
                    if (s != bagSlot && liveItem(chara, s) < 0) free = s;
                if (free < 0) {
                    refuse(chara, kMsgCannotSwap, 1);
                    return 0;
                }
                CHAR_unsetItem(kSrc, __LINE__, chara, other);
                CHAR_setItemIndex(kSrc, __LINE__, chara, free, held);
                *changed = true;
                takeOff(chara, held);
                ITEM_sendSlotSwap(chara, other, free);
            } else if (onlyOtherHeld) {
                // The new item takes the occupied hand, so the old one returns to bagSlot by the
                // exchange and no free slot is needed.
                target = other;
            }
        }
        // cur must follow the changed target: it is compared after the scripts and then written
        // into the bag slot.
        if (target != equipSlot) cur = liveItem(chara, target);
    } else if (place == ITEM_PLACE_ACCESSORY) {
        if (equipSlot != CHAR_ITEMSLOT_ACCESSORY1 && equipSlot != CHAR_ITEMSLOT_ACCESSORY2) return 0;
        const int other = liveItem(chara, CHAR_ITEMSLOT_ACCESSORY1 + CHAR_ITEMSLOT_ACCESSORY2 - equipSlot);
        // Only the other accessory place is compared, so an accessory may replace one of its own
        // type in the same place. The message depends on whether the place aimed at was empty.
        if (other >= 0 && field(other, ITEMSET_TYPE) == field(item, ITEMSET_TYPE)) {
            refuse(chara, cur < 0 ? kMsgSameKind : kMsgCannotSwap, 1);
            return 0;
        }
    } else if (equipSlot != place) {
        return 0;
    }
    if (attachVetoed(chara, item)) return 0;
    // The scripts may have moved items: an item index that left its slot would be written twice.
    if (liveItem(chara, bagSlot) != item || liveItem(chara, target) != cur) return 0;
    // cur was read beforehand, so overwriting the worn place first loses nothing; a cur of -1
    // leaves the bag slot empty.
    CHAR_setItemIndex(kSrc, __LINE__, chara, target, item);
    CHAR_setItemIndex(kSrc, __LINE__, chara, bagSlot, cur);
    // The replaced item's detach handling runs before the new item's attach handling, with both
    // slots already in their final state.
    if (cur >= 0) takeOff(chara, cur);
    runAttachHandler(chara, item);
    ITEM_sendSlotSwap(chara, bagSlot, target);
    // Set after the attach handler so that a change it makes to the flags counts. An item with the
    // disable bit sits in the worn place but is not counted as equipped.
    ITEM_itemArray[item].part.equipped = (field(item, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_DISABLE_BIT) ? 0 : 1;
    renewWornEffects(chara);
    sendSlotAndEquipment(chara, bagSlot);
    return 1;
}

}  // namespace

// Runs the equip step alone: titles, parameters and status are not refreshed, and a change made
// before a refusal is not reported to the caller.
int CHAR_equipFromBag(Chara* chara, int bagSlot, int equipSlot) {
    bool changed = false;
    return equipFromBag(chara, bagSlot, equipSlot, &changed);
}

int CHAR_moveItem(Chara* chara, int fromSlot, int toSlot, int amount) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    const int n = CHAR_usableItemSlots(chara);
    const int from = fromSlot, to = toSlot;
    const int f = from >= 0 && from < n ? liveItem(chara, from) : -1;
    if (from < 0 || to < 0 || (from > to ? from : to) >= n ||
        CHAR_getFlg(kSrc, __LINE__, chara, CHAR_FLG_DIED) || from == to || f < 0) {
        // A refused request is still answered, here and at the end, with a swap message that names
        // no slots.
        ITEM_sendSlotSwap(chara, -1, -1);
        return 0;
    }
    const int remain = field(f, ITEMSET_REMAIN);
    // Of 10 units, an amount of 3 moves a part, while 0, 10 or 12 moves the whole item.
    const bool whole = !(amount > 0 && amount < remain);
    // Read before the move, because the riding technique list is sent again only when the grade
    // differs afterwards.
    const int gradeBefore = CHAR_getCrystalGrade(chara);
    const bool rebirth = chara->data[CHAR_REBIRTHFLAG] != 0 || chara->data[CHAR_REBIRTHVIEW] != 0;
    const bool fromBag = from >= CHAR_ITEMSLOT_BAG, toBag = to >= CHAR_ITEMSLOT_BAG;
    MoveKind kind = MoveKind::None;
    int result = 0;
    bool scriptTook = false;
    bool changed = false;  // a slot changed although the action was refused
    if (fromBag && toBag) {
        kind = MoveKind::Bag;
        result = bagToBag(chara, from, to, amount, whole, &scriptTook);
    } else if (fromBag) {
        kind = MoveKind::Equip;
        // While either rebirth value is set the crystal place is locked both ways; result stays 0
        // and the move ends as refused.
        if (to != CHAR_ITEMSLOT_CRYSTAL || !rebirth) result = equipFromBag(chara, from, to, &changed);
    } else if (toBag) {
        kind = MoveKind::Equip;
        if (from != CHAR_ITEMSLOT_CRYSTAL || !rebirth) result = unequip(chara, from, to, &changed);
    } else if (inPair(from, to, CHAR_ITEMSLOT_LEFTHAND, CHAR_ITEMSLOT_RIGHTHAND) ||
               inPair(from, to, CHAR_ITEMSLOT_ACCESSORY1, CHAR_ITEMSLOT_ACCESSORY2)) {
        // Worn places exchange only within the hands or within the accessories; other worn pairs
        // keep kind None and are refused. The same items stay worn, so this kind skips the title
        // check and the status sends below.
        kind = MoveKind::HandSwap;
        if (CHAR_canEquipItem(chara, f, 1)) {
            swapSlots(chara, from, to);
            result = 1;
        }
    }
    const bool wornChanged = kind == MoveKind::Equip && (result == 1 || changed);
    if (wornChanged) checkTitles(chara);
    // The refresh also runs when result is 0 but slots may have changed: the script took the move
    // over, or the other hand was emptied before a veto.
    if (result == 1 || scriptTook || changed) {
        if (CHAR_updateParameters(chara)) CHAR_sendObjectToAround(chara->data[CHAR_OBJINDEX]);
        const int grade = CHAR_getCrystalGrade(chara);
        if ((from == CHAR_ITEMSLOT_CRYSTAL || to == CHAR_ITEMSLOT_CRYSTAL) && grade != gradeBefore)
            sendTechListsOfSkill(chara, kSkillRiding);
        // Riding needs a crystal grade above 0, so a move that takes the grade away also recalls
        // the pet.
        if (chara->data[CHAR_RIDEPET] != -1 && grade <= 0) PET_recallWalkingPet(chara);
        if (wornChanged) {
            CHAR_sendStatus(chara, kStatusMaskEquip);
            CHAR_sendStatus2(chara, -1);
            CHAR_sendPartyMembers(chara);
            // Pets are recomputed after a change of worn items, but only outside battle.
            if (chara->data[CHAR_BATTLEMODE] == 0) {
                for (int p = 0; p < CHAR_MAXPETHAVE; ++p) {
                    Chara* pet = CHAR_getPet(chara, p);
                    if (!CHAR_CheckCharPointer(pet)) continue;
                    CHAR_updateParameters(pet);
                    CHAR_sendIsSy(chara, p, -1);
                }
            }
        }
    }
    // A return of 0 does not prove that nothing changed: a move taken over by a script, or an
    // emptied hand followed by a veto, ends here too.
    if (result != 1) {
        ITEM_sendSlotSwap(chara, -1, -1);
        return 0;
    }
    return 1;
}

int CHAR_isEquippingItemId(Chara* chara, int itemId) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    for (int slot = 0; slot < CHAR_EQUIPPLACENUM; ++slot) {
        // The slot alone decides; an item whose equipped mark is 0 because of the disable bit
        // still counts.
        const int item = liveItem(chara, slot);
        if (item >= 0 && field(item, ITEMSET_ID) == itemId) return 1;
    }
    return 0;
}

int CHAR_checkHaveItemEffect(Chara* chara, int itemIndex) {
    if (!CHAR_CheckCharPointer(chara) || !ITEM_CHECKINDEX(kSrc, __LINE__, itemIndex)) return 0;
    if (field(itemIndex, ITEMSET_LEAKLEVEL) == 0 || field(itemIndex, ITEMSET_ABLEEFFECTBETWEENHAVE) == 0)
        return 0;
    // Parameters are recomputed for other character types too, but only a player gets the sends
    // and the result 1.
    CHAR_updateParameters(chara);
    if (chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    CHAR_sendStatus(chara, kStatusMaskCarried);
    CHAR_sendStatus2(chara, -1);
    CHAR_sendPartyMembers(chara);
    return 1;
}

void CHAR_checkItemTimeLimit(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const int limit = CHAR_itemSlotNum();
    for (int s = 0; s < limit; ++s) {
        const int raw = chara->data[CHAR_ITEMINDEX + s];
        if (raw < 0) continue;
        const int item = liveItem(chara, s);
        if (item < 0 || field(item, ITEMSET_TIMELIMIT) != 1) continue;
        // An item is kept through its end second: with an end time of 100 it survives at 100 and
        // goes at 101. Both sides are widened to 64 bits before comparing.
        if (static_cast<int64_t>(field(item, ITEMSET_ENDTIME)) >= static_cast<int64_t>(NowTime.sec)) continue;
        char text[256];
        TRANSLATE_format(text, sizeof text, kMsgExpired, ITEM_getTrueName(item));
        CHAR_sendSystemMessage(chara, text);
        char action[128];
        TRANSLATE_format(action, sizeof action, kMsgExpiredLog, field(item, ITEMSET_REMAIN));
        LOG_item(CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(chara, CHAR_NAME), field(item, ITEMSET_ID),
                 action, chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR], chara->data[CHAR_X],
                 chara->data[CHAR_Y]);
        // The message and log above read the item's name, id and units, so they must come before
        // the deletion; the slot is cleared first so it does not keep a deleted index.
        CHAR_unsetItem(kSrc, __LINE__, chara, s);
        CHAR_sendItemDataOne(chara, s);
        ITEM_deleteItem(item, kSrc, __LINE__);
    }
}

void CHAR_delItemWithMessage(Chara* chara, int slot, const char* text) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const int item = liveItem(chara, slot);
    // An empty slot ends the call without any message, so the text is sent only when an item was
    // really removed.
    if (item < 0) return;
    CHAR_unsetItem(kSrc, __LINE__, chara, slot);
    ITEM_deleteItem(item, kSrc, __LINE__);
    CHAR_sendSystemMessage(chara, text ? text : "");
    CHAR_sendItemDataSlot(chara, &slot);
}

int ITEM_putItemOnMap(int itemIndex, int mapSet, int floor, int x, int y, int show) {
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, itemIndex)) return 0;
    const ObjectRecord templ = OBJECT_makeAt(OBJTYPE_ITEM, itemIndex, mapSet, floor, x, y);
    const int obj = OBJECT_addObject(&templ);
    if (obj < 0) return -1;
    // The link is kept on both sides: the map object carries the item index and the item carries
    // the object index. It is set before the object is shown to anyone around.
    ITEM_setWorkObjIndex(itemIndex, obj);
    if (show) CHAR_sendCharaToAround(obj, CHAR_ACTSTAND, 0);
    return obj;
}
