#pragma once
// What the equipment change in battle decides hands by (the command itself, BATTLE_EquipChange, is
// declared with the other command routines in battle/battle_action.h).

// 1 for an item that may stand in a weapon hand: types 0-6, or a registered custom weapon type whose
// equipment place is the hand; 1 also for no item (-1, an item not in use, or a bad index, which the
// item accessor reports), so an empty hand counts as a weapon hand; 0 otherwise.
int ITEM_isHandWeapon(int itemIndex);
