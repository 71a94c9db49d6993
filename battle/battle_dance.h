#pragma once
// The dance: a gamble between two effects of the technique's option text. BATTLE_Dance itself is
// declared with the other action routines in battle/battle_action.h.

// A random entry number of side 0 or 1 that suits the dance effect (valid and not knocked out; for
// damage-up one not yet blessed, for the pet recall a pet), or -1 when none does.
int BATTLE_pickDanceTarget(int battle, int side, int effect);
