#pragma once
// The steps item handlers share (using up units, the drop dispatch, the script functions bound to an
// item's handler names) and the field use of recovery items that the client's target answer reaches.

struct Chara;

// Uses up one unit of the item in the slot: a stack keeps the rest, the last unit empties the slot
// and deletes the item. The slot is sent in both cases.
void ITEM_useOneUnit(Chara* chara, int slot, int itemIndex);
// Uses up as many units as "ItemConsumeEvent" decides (1 without a handler); nothing below 1.
void ITEM_consumeItem(Chara* chara, int slot, int itemIndex);
// Runs the drop handler, "ItemDropEvent", the script drop function and the vanish rule of an item
// that leaves a slot to be put down; 1 when it vanished (nothing is to be placed), else 0.
int ITEM_dispatchDrop(int itemIndex, Chara* chara, int slot);
// The script function that NL.RegItemString bound to the item's handler name of string field
// `field` (ITEMSET_INITFUNC, ITEMSET_USEFUNC .. ITEMSET_PICKUPFUNC), copied into out (at least
// HASH_ITEM_LUA_NAME_SIZE bytes); false when there is none or scripts bound no function of that kind.
bool ITEM_getItemStringFunction(int itemIndex, int field, char* out);
// Applies the recovery item of the user's slot to the target character.
void ITEM_useRecoveryOnField(Chara* user, Chara* target, int slot);
