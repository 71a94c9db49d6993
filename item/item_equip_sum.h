#pragma once
// What a character's worn (and a few carried) items add to its parameters: flat and percentage
// modifiers, attributes and special effects, each kept within its limits; the share a rider takes
// from its pet's equipment; the effective level that limits which items count; the weakening of
// worn-down items; and the cost of judging or repairing an item with a technique.

struct Chara;

// Adds the character's items into its parameters; with `send` non-zero an item slot whose item
// stops counting is resent.
void ITEM_sumEquipParameter(Chara* chara, int send);
// Adds the modifiers of the equipment worn by `pet` (items 0-7 marked equipped and not worn out)
// into `rider`.
void ITEM_sumEquipModifier(Chara* rider, Chara* pet);
// Sets the effective equipment level (slot 568) from the level and the worn level-capping items;
// returns its previous value.
int ITEM_calcEquipLevelCap(Chara* chara);
// A modifier as weakened by wear: below half durability good values shrink and bad ones grow.
int ITEM_scaleByDurability(int itemIndex, int value);
// The crystal wear (one in ten) and the force-point cost of a judging or repairing technique.
void TECH_chargeItemTechCost(Chara* chara, int itemIndex, Chara* worker);
