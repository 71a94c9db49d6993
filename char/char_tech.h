#pragma once
// The techniques of a player's skill slots, derived from the technique table by each skill's level
// and the highest level the player's job allows for it, and the accessor of a slot's first
// technique. CHAR_checkJobSkills, which fits the skills to the job, is declared in
// skill/skill_services.h.

struct Chara;

// Renews the technique places of every skill slot, tells the player each technique lost and gained
// and sends the changed slots' technique lists; the number of skill slots visited (0 for a
// character that is not a player).
int CHAR_renewTech(Chara* chara);
// The same without notices (the parameter recalculation, job changes, battles).
int CHAR_renewTech2(Chara* chara);
// The same, with the notices only when `notify` is non-zero.
int CHAR_renewTech3(Chara* chara, int notify);
// A player's technique at place 0 of skill slot `slot`, or a pet's technique in its cell `slot`;
// -1 for another kind or a bad character or slot (the lines name this place and the caller's).
int CHAR_getSlotTechId(const char* file, int line, Chara* chara, int slot);
// The name of the technique in cell `cell` (0-9) of a pet; "" for a free cell, an id outside the
// technique table, a cell outside 0-9 or a character without technique cells.
const char* CHAR_getPetTechName(const Chara* pet, int cell);
