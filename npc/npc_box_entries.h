#pragma once
// The entries of the box windows (item box and food box): the "|"-ended fields and the six fields of
// one item slot, shared so that both windows show an item the same way.

#include <cstdint>
#include <string>

// Number of fields of one item slot of a box window.
constexpr int NPC_BOX_ITEM_FIELDS = 6;

// One field, then "|".
void NPC_BoxAddField(std::string& out, const std::string& field);
void NPC_BoxAddInt(std::string& out, int64_t v);
// Drops the last "|" of a window text.
void NPC_BoxTrimLast(std::string& text);
// The six fields of an item slot holding `index` (an item in use), or six empty fields for -1. The
// name is the true name when `trueName`, else the first name; the callers decide from the item's state.
void NPC_BoxAddItemEntry(std::string& out, int index, bool trueName);
