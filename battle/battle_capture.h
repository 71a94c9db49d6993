#pragma once
// Capturing an enemy in battle with a seal card: the outcome of an attempt, carried out on the user,
// the target, the battle and the card. The attempt itself is the seal card's item handler
// `ITEM_useSeal` (item/item_handlers.h).

struct Chara;

// The refusals of a capture attempt, the codes "SealEvent" receives in their place.
enum BattleSealRefusal {
    BATTLE_SEAL_NOTENEMY = -1,     // the target is not an enemy: never captured
    BATTLE_SEAL_NOTPET = -2,       // the target may not become a pet, or its enemy base is unknown
    BATTLE_SEAL_PETSFULL = -3,     // all five pet slots of the user hold a pet
    BATTLE_SEAL_LEVEL = -4,        // the target is more than five levels above the user
    BATTLE_SEAL_FORBIDDEN = -5,    // the target's battle flags forbid capture
    BATTLE_SEAL_NOALBUM = -6,      // the user's album lacks the target
    BATTLE_SEAL_NOITEM = -7,       // the item slot holds no valid item
    BATTLE_SEAL_NOTCARD = -8,      // the item is not a seal card
    BATTLE_SEAL_NOARGUMENT = -9,   // the card names no tribe
    BATTLE_SEAL_WRONGTRIBE = -10,  // the card works on another tribe
    BATTLE_SEAL_TRIBE9 = -11,      // no card works on tribe 9
};

// Carries out an attempt of `user` on `target` with the card in `slot`: on `captured` 1 the target
// becomes the user's pet and leaves the battle in one step (a target that is no enemy of the user's
// battle, or that cannot leave it, stays and the outcome is 0); then the "ITM" token with the
// outcome, the skill experience of the capture skill and the spent card.
void BATTLE_sealResult(Chara* user, Chara* target, int slot, int captured);
