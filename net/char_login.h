#pragma once
// The character login sequence, which the database layer's login completion reaches through the reply
// table the network layer installs, with the steps it shares with the logout and the way back to the
// login point.

struct Chara;

// A character loaded from the database enters the world on the connection with `serial` (its place, its
// world object, its items, the client's first state). Without that connection the character is freed
// and its account given back.
void LoginEvent(Chara* chara, int serial, int fd);
// Fame above 99999 loses 2 per whole 2-hour period since the decay time (slot 83), which moves on
// past now; a decay time of 0 starts the count.
void CHAR_fameDecay(Chara* chara);
// A new luck at most once per 2-hour period (slot 40 holds the time of the last one).
void CHAR_rerollLuck(Chara* chara);
// The dungeon group of the floor the character stands on (the dungeon it would come back to).
int CHAR_dungeonGroupOf(const Chara* chara);
// Drops every carried item marked to be dropped when its owner leaves.
void CHAR_dropLogoutItems(Chara* chara);
// Leaves battle, party and fever, drops the logout items, saves and warps the player to its login
// point. Always 1.
int CHAR_returnToLoginPoint(Chara* chara);
