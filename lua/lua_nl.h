#pragma once
// What the NL script module keeps for the rest of the server: the item-function switches.

#include <string>

#include "core/strhash.h"

// One switch per item-function tag kind, in this order; 1 once scripts registered a function of it.
enum ItemStringKind {
    ITEMSTRING_INIT,     // "LUA_init"
    ITEMSTRING_USE,      // "LUA_use"
    ITEMSTRING_ATTACH,   // "LUA_att"
    ITEMSTRING_DETACH,   // "LUA_det"
    ITEMSTRING_DROP,     // "LUA_drop"
    ITEMSTRING_PREPICK,  // "LUA_prepick"
    ITEMSTRING_PICK,     // "LUA_pick"
    ITEMSTRING_KINDS
};
extern int ItemStringEnabled[ITEMSTRING_KINDS];

// Inserts or replaces the script function name registered for an item-function tag.
void HASH_setItemLuaFunction(ItemLuaFunctionMapType& map, const std::string& tag,
                             const std::string& function);

// The version NL.Version reports.
constexpr int NL_VERSION = 20260517;
