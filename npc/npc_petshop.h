#pragma once
// The pet shop NPC type's price rule, shared by its handlers and the tests.

struct Chara;

// The gold a pet shop pays for a pet of that level, level when caught and grade: 10 x (level^2 -
// caught^2) + level x factor x (1, 2 or 5 for grade 0, 1, 2; else 1) + 50, the factor being the first
// argument field (10 for an empty argument, 0 for an empty first field). Worked out in 64 bits and
// held within 32 bits; the seller counts a negative price as 0.
int NPC_PetshopPetPrice(Chara* npc, int level, int caughtLevel, int grade);
