#pragma once
// Riding in battle: mounting the battle pet, separating the pair, and the status flag word the pair's
// character records carry. BATTLE_Rider and BATTLE_unmountRider are declared in battle/battle_action.h.

struct Chara;

// The status flag word of a fighter's character record: its kind, ailment, parameter-change,
// attribute and morph bits.
int BATTLE_getEntryFlagWord(Chara* chara);
