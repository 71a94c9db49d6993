#pragma once
// What the tactical techniques share with the monster skills (the routines themselves are declared
// in battle/battle_action.h).

struct Chara;

// 1 when one of the character's equipment slots holds an equipped thief's tool (special effect 9)
// that is not worn out, else 0.
int BATTLE_wearsThiefTool(Chara* chara);
