#pragma once
// The random-encounter start (walking and the encounter command call it) and the duel candidates a
// challenge found, which the answer to the choice window reads back.

struct Chara;

// Starts a random encounter of the connection's character at (x, y): a battle against the enemies of
// the cell's encounter area, or "dAgg" (0, 0) and a system line when none starts.
void CHAR_encountByFd(int fd, int x, int y);
// Candidate n (0-based) of the player's last duel challenge, or null.
Chara* CHAR_getDuelCandidate(const Chara* chara, int n);
// A party member is challenged through its leader: the leader, the character itself when it is no
// member, or null when the member's leader is gone.
Chara* CHAR_duelStandIn(Chara* c);
