#pragma once
// The return of a logged-in player to the state of a fresh login, without leaving the world.

struct Chara;

// Leaves any battle, recomputes the parameters, clears the temporary switches and the pets' battle
// marks and sends the option switches again. 1.
int CHAR_resetLoginState(Chara* chara);
// The option switches ("SkBD") of the player as they stand, to its client.
void CHAR_sendOptionFlags(Chara* chara);
