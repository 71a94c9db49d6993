// The Item functions on one item's fields by field number, the re-sending of item slots, the removal
// of an item in battle and the true name of an item template.

#include "lua/lua_item_data.h"

#include <algorithm>
#include <cstdint>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "core/game_rules.h"
#include "core/util.h"
#include "item/item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"

namespace {

// The place the item index check names in its console line.
constexpr const char* kUnit = "lua/npc_lua_item";
// Field numbers as scripts know them: integers, then strings, then the three marks; nothing past them.
constexpr int kFirstString = 4000;
constexpr int kFirstMark = 6000;
constexpr int kObjIndexField = 6000;
constexpr int kCreatedField = 6001;
constexpr int kEquippedField = 6002;
constexpr int kPastFields = 8000;
// A character that is no player has this many item slots for the slot refresh.
constexpr int kOtherItemSlots = 5;
// The slot refresh of every slot: the worn places and the page of the bag shown.
constexpr int kShownSlots = CHAR_ITEMSLOT_BAG + CHAR_BAGPAGE_SLOTS;
constexpr int kAllSlots = -1;
constexpr const char* kUnknownName = "<Unknown>";

// The argument count and a first argument that is not nil (message `nilMsg`).
void checkCall(lua_State* L, int least, int most, int nilMsg) {
    LUA_checkArgRange(L, least, most);
    LUA_checkNotNil(L, 1, nilMsg);
}

// The item of argument 1 and the field of argument 2 of the two field functions; false when either is
// not a number, the item is refused, or the field number is negative or past the last one.
bool itemField(lua_State* L, int32_t* item, int32_t* field) {
    if (!LUA_checkInt32Arg(L, 1, item) || !LUA_checkInt32Arg(L, 2, field)) return false;
    if (!ITEM_CHECKINDEX(kUnit, __LINE__, *item)) return false;
    return *field >= 0 && *field < kPastFields;
}

int32_t* markOf(ItemPart& part, int field) {
    return field == kCreatedField ? &part.lifeState : &part.equipped;
}

// The text a string field is given: the value as a text, the empty text for nil or none; false for a
// value of another kind.
bool textArg(lua_State* L, int arg, const char** text) {
    if (lua_isnoneornil(L, arg)) {
        *text = "";
        return true;
    }
    const int type = lua_type(L, arg);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    *text = lua_tostring(L, arg);
    return true;
}

// The slots a character has for the slot refresh: 5 for one that is no player, else the smaller of the
// table's slots and those the player may use.
int slotLimit(const Chara* c) {
    if (c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return kOtherItemSlots;
    return std::min(CHAR_itemSlotNum(), c->data[CHAR_ITEMLIMIT]);
}

// The worn places and the shown bag page's slots, in one message.
void sendShownSlots(Chara* c) {
    const int page = std::clamp(c->data[CHAR_SHOWNBAGPAGE], 0, GameRules.extbagpage);
    int slots[kShownSlots];
    for (int s = 0; s < CHAR_ITEMSLOT_BAG; ++s) slots[s] = s;
    for (int s = 0; s < CHAR_BAGPAGE_SLOTS; ++s)
        slots[CHAR_ITEMSLOT_BAG + s] = CHAR_ITEMSLOT_BAG + CHAR_BAGPAGE_SLOTS * page + s;
    CHAR_sendItemDataList(c, slots, kShownSlots);
}

}  // namespace

// (item, field) -> the field's value; nil for a bad argument or a field number outside the fields
int LUA_itemGetData(lua_State* L) {
    checkCall(L, 2, 2, LUA_MSG_NILITEM);
    int32_t item = 0, field = 0;
    if (!itemField(L, &item, &field)) {
        lua_pushnil(L);
        return 1;
    }
    ItemPart& part = ITEM_itemArray[item].part;
    if (field < kFirstString) return LUA_pushDone(L, ITEM_getInt(item, field));
    if (field < kFirstMark) {
        LastScriptError[0] = '\0';
        lua_pushstring(L, ITEM_getChar(item, field - kFirstString));
        return 1;
    }
    if (field == kObjIndexField) return LUA_pushDone(L, part.worldObjIndex);
    if (field == kCreatedField || field == kEquippedField) return LUA_pushDone(L, *markOf(part, field));
    return LUA_pushDone(L, -1);
}

// (item, field, value) -> integers and marks the old value, strings true when stored, 0 for the world
// object index that scripts may not move, -1 for the unused numbers; nil for a bad argument
int LUA_itemSetData(lua_State* L) {
    checkCall(L, 2, 3, LUA_MSG_NILITEM);
    int32_t item = 0, field = 0;
    if (!itemField(L, &item, &field)) {
        lua_pushnil(L);
        return 1;
    }
    ItemPart& part = ITEM_itemArray[item].part;
    if (field >= kFirstString && field < kFirstMark) {
        const char* text = nullptr;
        if (!textArg(L, 3, &text)) {
            lua_pushnil(L);
            return 1;
        }
        const int string = field - kFirstString;
        const bool stored = string < ITEM_DATACHARNUM;
        if (stored) strcpysafe("item/item", __LINE__, part.str[string], ITEM_STRLEN, text);
        LastScriptError[0] = '\0';
        lua_pushboolean(L, stored);
        return 1;
    }
    if (field == kObjIndexField) return LUA_pushDone(L, 0);
    if (field > kEquippedField) return LUA_pushDone(L, -1);
    int32_t value = 0;
    if (!LUA_checkInt32Arg(L, 3, &value)) {
        lua_pushnil(L);
        return 1;
    }
    if (field < kFirstString) return LUA_pushDone(L, ITEM_setInt(item, field, value));
    int32_t* mark = markOf(part, field);
    const int old = *mark;
    *mark = value;
    return LUA_pushDone(L, old);
}

// (character, slot) -> 0 sent; -1 an argument is no number, -2 no usable character, -3 slot outside
// the character's slots; slot -1 sends the worn places and the bag page shown
int LUA_itemUpItem(lua_State* L) {
    checkCall(L, 2, 2, LUA_MSG_NILCHAR);
    int32_t index = 0, slot = 0;
    if (!LUA_checkInt32Arg(L, 1, &index) || !LUA_checkInt32Arg(L, 2, &slot)) return LUA_pushCode(L, -1);
    Chara* c = LUA_charAt(index, __FILE__, __LINE__);
    if (!c || !CHAR_CheckCharPointer(c)) return LUA_pushCode(L, -2);
    if (slot == kAllSlots) {
        sendShownSlots(c);
        return LUA_pushDone(L, 0);
    }
    if (slot < 0 || slot >= slotLimit(c)) return LUA_pushCode(L, -3);
    CHAR_sendItemDataOne(c, slot);
    return LUA_pushDone(L, 0);
}

// (character, item, slot) -> 1 removed (or, for an item that may not break, its use counter emptied),
// 0 when the slot does not hold that item; -1 an argument is no number, -2 no usable character,
// -3 the item is refused, -4 slot outside the item slots
int LUA_itemKill(lua_State* L) {
    checkCall(L, 3, 3, LUA_MSG_NILCHAR);
    int32_t index = 0, item = 0, slot = 0;
    if (!LUA_checkInt32Arg(L, 1, &index) || !LUA_checkInt32Arg(L, 2, &item) ||
        !LUA_checkInt32Arg(L, 3, &slot))
        return LUA_pushCode(L, -1);
    Chara* c = LUA_charAt(index, __FILE__, __LINE__);
    if (!c || !CHAR_CheckCharPointer(c)) return LUA_pushCode(L, -2);
    if (!ITEM_CHECKINDEX(kUnit, __LINE__, item)) return LUA_pushCode(L, -3);
    if (slot < 0 || slot >= CHAR_itemSlotNum()) return LUA_pushCode(L, -4);
    return LUA_pushDone(L, BATTLE_deleteBattleItem(c, item, slot));
}

// (item id) -> the true name of the item template, "<Unknown>" for none; nil for no number
int LUA_itemGetNameFromNumber(lua_State* L) {
    checkCall(L, 1, 1, LUA_MSG_NILITEM);
    int32_t id = 0;
    if (!LUA_checkInt32Arg(L, 1, &id)) {
        lua_pushnil(L);
        return 1;
    }
    const char* name = ITEM_getTrueNameById(id);
    LastScriptError[0] = '\0';
    lua_pushstring(L, name ? name : kUnknownName);
    return 1;
}
