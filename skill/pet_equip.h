#pragma once
// Pet equipment: the five item slots a pet wears items in, the fitting checks that guard them, taking
// items off and the sum of what the worn items add to a pet's parameters. The entry points other
// folders call (the move, the client message and the sum) are declared in skill/skill_services.h.

struct Chara;

// Item slots a pet wears items in; slots 3 and 4 never hold two items of one item type.
constexpr int PETEQUIP_SLOTS = 5;

// 1 when the item type may be worn in the pet slot by the script-declared place map.
int PETEQUIP_isPlaceAllowed(int itemType, int petSlot);

// Puts *item on the pet in *petSlot; the pet's previous item *oldItem goes to `other`'s *otherSlot
// (nothing more when *otherSlot is -1). With allowUnequip an item that cannot be worn at all (or no
// item) takes the pet's current item off towards `other` instead. 1 done, 0 refused (nothing moved).
int PETEQUIP_equipItem(Chara* pet, int* item, int* petSlot, Chara* other, int* oldItem, int* otherSlot,
                       int allowUnequip);
// Takes the item (or nothing) off the pet into the receiver's *receiverSlot (its first free bag slot
// when negative) and empties petSlot when that is 0 or more. 1 done, 0 when the receiver has no room.
int PETEQUIP_detachItem(Chara* pet, int item, int petSlot, Chara* receiver, int* receiverSlot);
