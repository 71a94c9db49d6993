// Char.GetData and Char.SetData: the record's slots, texts and flags by one field number, and the slots
// a script may not write because they link the record to the rest of the server.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "char/char_base.h"
#include "char/char_walk.h"
#include "core/console.h"
#include "core/util.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/npc_lua.h"

namespace {

constexpr const char* kUnit = "lua/lua_char";

// ---- who a slot rule speaks for ----------------------------------------------------------------------
enum KindBit : uint8_t {
    KIND_PLAYER = 1,
    KIND_ENEMY = 2,
    KIND_PET = 4,
    KIND_NPC = 8,  // every other kind: the NPC types set their own kind numbers
    KIND_ALL = 15,
};

uint8_t kindBit(const Chara* c) {
    switch (c->data[CHAR_WHICHTYPE]) {
        case CHAR_TYPEPLAYER:
            return KIND_PLAYER;
        case CHAR_TYPEENEMY:
            return KIND_ENEMY;
        case CHAR_TYPEPET:
            return KIND_PET;
        default:
            return KIND_NPC;
    }
}

constexpr uint8_t kindsOf(CharSlotUse use) {
    switch (use) {
        case CharSlotUse::SAVE_COMMON:
        case CharSlotUse::ANY:
            return KIND_ALL;
        case CharSlotUse::SAVE_PLAYER:
        case CharSlotUse::PLAYER:
            return KIND_PLAYER;
        case CharSlotUse::SAVE_PET:
        case CharSlotUse::PET:
            return KIND_PET;
        case CharSlotUse::ENEMY:
            return KIND_ENEMY;
        case CharSlotUse::NPC:
            return KIND_NPC;
        case CharSlotUse::ALIAS:
            return 0;
    }
    return 0;
}

// ---- slots scripts do not write ----------------------------------------------------------------------
// A script that wrote one of these would cut the record loose from what points back at it (the table's
// free lists, the world object, the connection), put an item into two places at once, raise its own
// game-master level, or hand the server a pointer it would follow. Pointer slots are not read either.
struct RefusedSlots {
    int first, last;
    uint8_t kinds;
    bool pointer;  // GetData answers nil as well
    const char* why;
};

constexpr int kStringSlots = CHAR_STRING_LEN / 4 * (CHAR_OWNERCHARANAME + 1);
static_assert(CHAR_STRING_BASE + kStringSlots == CHAR_FLG, "the five texts end where the flags begin");
static_assert(CHAR_ITEMINDEX + CHAR_ITEMSLOT_MAX == CHAR_PLAYEREXT_PTR, "the item slots end at the blocks");

constexpr RefusedSlots kFixedRefusals[] = {
    {CHAR_USE, CHAR_INDEX, KIND_ALL, false, "kept by the character table"},
    {CHAR_DEBUGGER, CHAR_DEBUGGER, KIND_ALL, false, "the game-master level"},
    {CHAR_STRING_BASE, CHAR_STRING_BASE + kStringSlots - 1, KIND_ALL, false, "texts: use fields 4000-4004"},
    {CHAR_ITEMINDEX, CHAR_ITEMINDEX + CHAR_ITEMSLOT_MAX - 1, KIND_ALL, false,
     "item slots: use Char.SetItemIndex"},
    {CHAR_OBJINDEX, CHAR_OBJINDEX, KIND_ALL, false, "the world object"},
    {CHAR_FD, CHAR_FD, KIND_PLAYER, false, "the connection"},
    {CHAR_LISTNODE, CHAR_GUILD_PTR - 1, KIND_ALL, true, "the free-list node"},
    // Integers written over the route text could leave it without its end for the walk to read past.
    {CHAR_WALKQUEUE, CHAR_WALKQUEUE + CHAR_WALKQUEUE_SIZE / 4 - 1, KIND_ALL, false, "the walk route text"},
};

// Every slot list name that ends in "_PTR" is a pointer of the kinds its row names, two slots wide.
struct NamedSlot {
    std::string_view name;
    int slot;
    CharSlotUse use;
};
constexpr NamedSlot kNamedSlots[] = {
#define CHAR_NAMED_SLOT(name, slot, use, key, column, meaning) {#name, slot, CharSlotUse::use},
    CHAR_SLOT_LIST(CHAR_NAMED_SLOT)
#undef CHAR_NAMED_SLOT
};
constexpr int kPointerSlots = static_cast<int>(sizeof(void*) / sizeof(int32_t));

constexpr bool isPointerName(std::string_view name) {
    constexpr std::string_view suffix = "_PTR";
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// Per slot, the kinds for which a script may not write it and those for which it reads nil.
struct SlotRule {
    uint8_t noWrite = 0;
    uint8_t noRead = 0;
};
using SlotRules = std::array<SlotRule, CHAR_DATACHARNUM>;

constexpr void refuse(SlotRules& rules, int first, int last, uint8_t kinds, bool pointer) {
    for (int s = first; s <= last; ++s) {
        rules[static_cast<size_t>(s)].noWrite |= kinds;
        if (pointer) rules[static_cast<size_t>(s)].noRead |= kinds;
    }
}

constexpr SlotRules buildSlotRules() {
    SlotRules rules{};
    for (const RefusedSlots& r : kFixedRefusals) refuse(rules, r.first, r.last, r.kinds, r.pointer);
    for (const NamedSlot& n : kNamedSlots)
        if (isPointerName(n.name)) refuse(rules, n.slot, n.slot + kPointerSlots - 1, kindsOf(n.use), true);
    return rules;
}
constexpr SlotRules kSlotRules = buildSlotRules();
static_assert(kSlotRules[CHAR_PLAYEREXT_PTR].noRead == KIND_ALL && kSlotRules[CHAR_EXTDATA_PTR + 1].noRead);
static_assert(kSlotRules[CHAR_PET_OWNER_PTR].noWrite == KIND_PET, "a player's encounter rate stays open");
static_assert(kSlotRules[CHAR_HP].noWrite == 0 && kSlotRules[CHAR_GOLD].noWrite == 0);

// The reason printed for a refused write.
const char* refusalReason(int slot) {
    for (const RefusedSlots& r : kFixedRefusals)
        if (slot >= r.first && slot <= r.last) return r.why;
    return "a pointer";
}

// ---- field numbers -----------------------------------------------------------------------------------
// MISSING: a slot or text number the record does not have; NONE: below 0 or from 12000 on.
enum class FieldKind { SLOT, STRING, FLAG, WORKFLAG, FLAG_BOOL, NONE, MISSING };
struct FieldRange {
    int first;  // the field number of item 0; the range ends where the next begins
    FieldKind kind;
};
constexpr FieldRange kFieldRanges[] = {
    {0, FieldKind::SLOT},        {4000, FieldKind::STRING},     {6000, FieldKind::FLAG},
    {8000, FieldKind::WORKFLAG}, {10000, FieldKind::FLAG_BOOL}, {12000, FieldKind::NONE},
};

// The range a field number falls in and its item number there (slot, text, flag).
FieldKind fieldOf(int field, int* item) {
    if (field < 0) return FieldKind::NONE;
    const FieldRange* range = &kFieldRanges[0];
    for (const FieldRange& r : kFieldRanges)
        if (field >= r.first) range = &r;
    *item = field - range->first;
    if (range->kind == FieldKind::SLOT && *item >= CHAR_DATACHARNUM) return FieldKind::MISSING;
    if (range->kind == FieldKind::STRING && *item > CHAR_OWNERCHARANAME) return FieldKind::MISSING;
    return range->kind;
}

int nil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

}  // namespace

// (index, field) -> integer, text or nil
// Scripts call it more than any other function: each argument is read once.
int LUA_charGetData(lua_State* L) {
    LUA_checkArgCount(L, 2);
    const int indexType = lua_type(L, 1);
    if (indexType == LUA_TNIL) LUA_argError(L, 1, LUA_MSG_NILCHAR);
    if (indexType != LUA_TNUMBER || lua_type(L, 2) != LUA_TNUMBER) return nil(L);
    Chara* c = LUA_charAt(LUA_clampToInt(lua_tonumber(L, 1)), __FILE__, __LINE__);
    if (!c) return nil(L);
    const int field = LUA_clampToInt(lua_tonumber(L, 2));
    if (field >= 0 && field < CHAR_DATACHARNUM) {  // a slot, the common case
        const uint8_t noRead = kSlotRules[static_cast<size_t>(field)].noRead;
        if (noRead && (noRead & kindBit(c))) return nil(L);
        return LUA_pushDone(L, c->data[field]);
    }
    int item = 0;
    switch (fieldOf(field, &item)) {
        case FieldKind::SLOT:
            break;  // taken above
        case FieldKind::STRING: {
            const char* text = CHAR_getChar(c, item);
            lua_pushlstring(L, text, strnlen(text, CHAR_STRING_LEN));
            LastScriptError[0] = '\0';
            return 1;
        }
        case FieldKind::FLAG:
        case FieldKind::FLAG_BOOL:
            return LUA_pushDone(L, CHAR_getFlg(__FILE__, __LINE__, c, item));
        case FieldKind::WORKFLAG:
            return LUA_pushDone(L, CHAR_getWorkFlg(__FILE__, __LINE__, c, item));
        case FieldKind::NONE:
        case FieldKind::MISSING:
            break;
    }
    return nil(L);
}

// (index, field, value) -> 1, the flag's previous state, or nil
int LUA_charSetData(lua_State* L) {
    LUA_checkArgCount(L, 3);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) return nil(L);
    Chara* c = LUA_CHAR_LOOKUP(L, 1);
    if (!c) return nil(L);
    const int field = LUA_toIntClamped(L, 2);
    int item = 0;
    const FieldKind kind = fieldOf(field, &item);
    switch (kind) {
        case FieldKind::SLOT: {
            if (kSlotRules[static_cast<size_t>(item)].noWrite & kindBit(c)) {
                CONSOLE_yellow("%s:%d Char.SetData(%d, %d) refused: %s\n", kUnit, __LINE__,
                               c->data[CHAR_INDEX], field, refusalReason(item));
                return nil(L);
            }
            const int32_t value = LUA_toIntClamped(L, 3);
            // A changed injury is shown to the players around at the next update.
            if (item == CHAR_INJURY && c->data[item] != value) c->data[CHAR_DISPLAYFLG] |= 1;
            c->data[item] = value;
            return LUA_pushDone(L, 1);
        }
        case FieldKind::STRING:
            // nil stores the empty text; a value without a text form (table, boolean) too, with the
            // copy's own null-source line.
            strcpysafe(__FILE__, __LINE__, CHAR_getChar(c, item), CHAR_STRING_LEN,
                       lua_isnil(L, 3) ? "" : lua_tostring(L, 3));
            return LUA_pushDone(L, 1);
        case FieldKind::FLAG:
        case FieldKind::FLAG_BOOL: {
            const bool on = kind == FieldKind::FLAG ? LUA_toIntClamped(L, 3) != 0 : lua_toboolean(L, 3) != 0;
            // An unknown flag prints the accessor's line once and changes nothing.
            const int previous = CHAR_getFlg(__FILE__, __LINE__, c, item);
            if (item <= CHAR_FLG_GUILD) {
                if (on)
                    CHAR_onFlg(__FILE__, __LINE__, c, item);
                else
                    CHAR_offFlg(__FILE__, __LINE__, c, item);
            }
            return LUA_pushDone(L, previous);
        }
        case FieldKind::WORKFLAG:
            return LUA_pushDone(L, CHAR_setWorkFlg(__FILE__, __LINE__, c, item, LUA_toIntClamped(L, 3) != 0));
        case FieldKind::MISSING:
            CONSOLE_yellow("%s:%d Char.SetData(%d, %d) refused: no such field\n", kUnit, __LINE__,
                           c->data[CHAR_INDEX], field);
            break;
        case FieldKind::NONE:
            break;
    }
    return nil(L);
}
