#pragma once
// The durability life of equipment in battle: the wear roll of a hit, the state of the hit character's
// equipment after it, the messages that tell of cracked, failing and broken items, guard items in the
// bag that save an item from breaking, and the removal of a broken item. (The three entry points of a
// hit, BATTLE_wearEquipmentOf, BATTLE_rollEquipmentBreak and BATTLE_applyEquipmentBreak, are declared
// with the attack routines in battle/battle_attack.h.)

#include "battle/battle_services.h"

struct Chara;

// (The wear table, DurabilityWearTable with its entries, is declared in battle/battle_services.h, where
// the game-master commands that tune it reach it too.)

// The wear roll over every equipment slot of one character; fires "ItemDurabilityChangedEvent" per
// item and tells the battle of the wears the event marks (result 1).
void BATTLE_wearEquipment(Chara* chara);

// The pieces of the break messages that work on one character: items past their half mark, armour
// past its tenth mark, and the removal of broken items.
void BATTLE_reportCrackedEquipment(Chara* chara);
void BATTLE_reportWornArmor(Chara* chara);
void BATTLE_removeBrokenEquipment(Chara* chara);

// The first judged guard item (special effect 17) of the character's bag, or of a pet's owner's bag,
// saves the item: its holder hears of it, the guard item loses a use (the last use deletes it) and
// its bag slot is sent. 1 when an item saved it, else 0.
int BATTLE_checkBagGuardItem(Chara* chara, int itemIndex);
// (BATTLE_deleteBattleItem, the removal of a broken item from its slot, is declared in
// battle/battle_services.h, where scripts reach it too.)
