#pragma once
// Combination attacks: the routine that resolves the hits of a combination. The forming of the
// groups, the group check and the combination itself are declared with the turn
// (battle/battle_turn.h).

// Resolves the hits of one combination attack: `members` holds the members' entry numbers, the first
// member first, ended by -1; `lead` is the index of the member that leads the hits.
using BattleComboHits = void (*)(int battle, int* members, int target, int lead);
// The routine combinations use: BATTLE_comboAttack (battle/battle_attack.h) unless a test installs
// its own. While it is null no combination starts (no starter is drawn).
extern BattleComboHits BATTLE_comboHits;
