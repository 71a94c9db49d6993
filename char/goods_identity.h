#pragma once
// What a trade offer or a stall price names in an item or pet slot, and the check that the slot still
// holds exactly that when the goods are about to move.

#include "char/char_base.h"

// The item in the character's item slot now (index, serial, stack count); index -1 for an empty slot.
GoodsIdentity GOODS_noteItem(Chara* chara, int itemSlot);
// The pet in the player's pet slot now (character index, entry serial); index -1 for an empty slot.
GoodsIdentity GOODS_notePet(Chara* player, int petSlot);
// True while the slot holds the noted item with the noted stack count (or the noted pet).
bool GOODS_itemUnchanged(Chara* chara, int itemSlot, const GoodsIdentity& noted);
bool GOODS_petUnchanged(Chara* player, int petSlot, const GoodsIdentity& noted);
