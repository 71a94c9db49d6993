#pragma once
// What merging does to an item: the material changes the jewel setting shares, and the stat bonus.

struct Chara;

// Applies the material row the additive names for the item's type to the item's fields (with
// rebirthScaled and the character's rebirth flag, each change scaled by its rebirth rate), then fills
// the item's durability to its maximum. Nothing for an item or additive that is not live.
void TECH_applyMergeMaterial(Chara* chara, int itemIndex, int additiveIndex, int rebirthScaled);

// The crafter's stamina, dexterity and intelligence (and a helping pet) shape a product made by the
// skill: smiths' attack or defence grows with a factor, the two brewing skills may add one unit to the
// stack; other skills change nothing.
void TECH_mergeStatBonus(Chara* chara, int skillId, int itemIndex, int petHelped);
