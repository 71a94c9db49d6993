#pragma once
// What the game masters' skill commands share with the rest of the server: the slot that follows a
// skill in the client's display order.

struct Chara;

// The skill slot whose sequence number a move of `slot` one place down the display order swaps with:
// the skill right after it, or the one right before when it is last. -1 for a bad or empty slot or
// when no other slot holds a skill.
int CHAR_findSkillSortPartner(Chara* chara, int slot);
