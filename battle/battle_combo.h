#pragma once
// Combination attacks: the routine that resolves the hits of a combination. The forming of the
// groups, the group check and the combination itself are declared with the turn
// (battle/battle_turn.h).

// Resolves the hits of one combination attack: `members` holds the members' entry numbers, the first
// member first, ended by -1; `lead` is the index of the member that leads the hits.
using BattleComboHits = int (*)(int battle, int* members, int target, int lead);
// The routine combinations use. While it is null no combination starts (no starter is drawn); tests
// install their own. BATTLE_comboAttack, the combination's hits, installs itself here once it is
// built: setting this pointer is all it takes to switch combinations on.
extern BattleComboHits BATTLE_comboHits;
