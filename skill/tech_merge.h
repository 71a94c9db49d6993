#pragma once
// What merging does to an item that the jewel setting shares: a material's field changes.

struct Chara;

// Applies the material row the additive names for the item's type to the item's fields (with
// rebirthScaled and the character's rebirth flag, each change scaled by its rebirth rate), then fills
// the item's durability to its maximum. Nothing for an item or additive that is not live.
void TECH_applyMergeMaterial(Chara* chara, int itemIndex, int additiveIndex, int rebirthScaled);
