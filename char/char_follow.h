#pragma once
// The follow links a game master sets to walk and warp behind a player: the follower is moved after
// each step and each warp of the player it follows. CHAR_clearWatchLinks and CHAR_getWatchFollower
// (char/char_services.h) read and clear the same links.

struct Chara;

// After a walk step of `leader` from (oldX, oldY): its follower walks one step onto that old cell
// when it stands within one cell of it on the same floor, and is warped onto the leader's cell
// otherwise. With `tellFollower` the follower's client gets its new position.
void CHAR_moveFollower(Chara* leader, int oldX, int oldY, bool tellFollower);
// After a warp of `leader`: its follower is warped to the same point.
void CHAR_warpFollower(Chara* leader);
// Links `follower` behind `target`.
void CHAR_setFollowLink(Chara* follower, Chara* target);
// The character `chara` follows, or null.
Chara* CHAR_getFollowTarget(Chara* chara);
