#pragma once
// What moves items and gold between characters and the floor, and what starts the use of an item:
// picking up in front, dropping gold or an item around the character, burying and digging with a
// shovel, and counting the items that lie on a floor.

struct Chara;

// Picks up the first thing it can from the cell in front (dir 0-7), then from its own cell; with
// dir below 0 only from its own cell. -1 when a pre-pick-up handler or a pet-slot lookup stopped
// the whole pick-up, otherwise a value of 0 or more that callers ignore.
int CHAR_pickUp(Chara* chara, int dir);
// Puts `amount` gold on a cell around the character (a pile that can take it, or a new one).
void CHAR_dropGold(Chara* chara, int amount);
// Puts the item of a slot on a free cell around the character; 1 when it left the slot, else 0.
// (Also declared for the logout in item/item_services.h.)
int CHAR_dropItem(Chara* chara, int slot);
// Uses the item of an equipment or bag slot: wears what can be worn, runs the use handler of the
// rest. target is a character or null; arg the client's place code (-1 with a character target).
void CHAR_useItem(Chara* chara, Chara* target, int slot, int arg);
// Buries the item of the slot named by slotText (decimal) under the character; the answer to the
// shovel's window.
void ITEM_shovelDrop(Chara* chara, const char* slotText);
// Item objects (buried or not) on the whole floor; 0 for a floor that does not exist.
int ITEM_countFloorItems(int mapSet, int floor);
