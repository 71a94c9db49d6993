#pragma once
// The return of a logged-in player to the state of a fresh login, which the connection layer installs,
// and the option switches its client shows.

struct Chara;

// The connection layer's return to the login point (leaves battle, party and fever, clears the
// session switches and the pets' battle marks, recomputes and sends the state, saves and places the
// player at its login point): 1 when done.
using CharLoginReturn = int (*)(Chara* chara);
void CHAR_setLoginReturn(CharLoginReturn fn);

// The installed return for a player in use: its answer (1). 0 for no valid character or when no
// return is installed.
int CHAR_resetLoginState(Chara* chara);
// The option switches ("SkBD") of the player as they stand, to its client.
void CHAR_sendOptionFlags(Chara* chara);
