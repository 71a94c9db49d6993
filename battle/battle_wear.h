#pragma once
// The durability life of equipment in battle: guard items in the bag that save an item from
// breaking, and the removal of a broken item. (The wear roll, the break flags and the break messages
// of a hit are declared with the attack routines in battle/battle_attack.h.)

struct Chara;

// The first judged guard item (special effect 17) of the character's bag, or of a pet's owner's bag,
// saves the item: its holder hears of it, the guard item loses a use (the last use deletes it) and
// its bag slot is sent. 1 when an item saved it, else 0.
int BATTLE_checkBagGuardItem(Chara* chara, int itemIndex);
// Takes a broken item out of the character's slot and deletes it, then tells the client; an
// immutable or unbreakable item stays where it is, marked as announced. 1 when removed or kept that
// way, 0 for a bad item or one the slot does not hold.
int BATTLE_deleteBattleItem(Chara* chara, int itemIndex, int slot);
