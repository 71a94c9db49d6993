#pragma once
// The worn crystal of crafters and gatherers: its element, the pet that may help with a work, and the
// wear of every use.

struct Chara;

// 0-3 (earth, water, fire, wind) for a crystal in equipment slot 7, -1 when there is none.
int TECH_getCrystalElement(Chara* chara);
// The first of the player's five pets that may help with a work of `level` in `mode`, or null.
Chara* TECH_findHelpPet(Chara* chara, int level, int mode);
// The first pet that may help with gathering: every test of TECH_findHelpPet but the work's level
// and the force-point price.
Chara* TECH_findGatherHelpPet(Chara* chara);
// Whether the player asked its pets to help with its works.
bool TECH_petHelpAsked(const Chara* chara);
// Wears the worn crystal by `amount`; it breaks when that reaches its durability.
void TECH_damageCrystal(Chara* chara, int amount);
