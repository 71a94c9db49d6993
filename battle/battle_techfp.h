#pragma once
// The FP a technique costs in battle, and the battle skill experience a player earns with it.

struct Chara;

// Takes the FP of the character's current technique and grants the skill experience: -2 FP short
// (nothing changed), 1 the skill levelled up in this call, -1 every other outcome.
int BATTLE_consumeTechFp(int battle, Chara* chara);
