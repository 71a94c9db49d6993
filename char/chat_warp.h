#pragma once
// The target finders and the worker the game masters' warp, follow, disconnect and mail commands
// share.

struct Chara;

// The character on the cell in front of `gm` (one step in its facing direction) whose display name is
// `name` exactly: the first in the cell's list, characters in use only; null when the cell is off
// the floor, the floor does not exist or nobody there has the name.
Chara* CHAR_getFrontCharByName(Chara* gm, const char* name);
// The first player on the map (in use, a player, in the world, active), in table order, whose
// account id equals `cdkey` over 32 bytes; null when none.
Chara* CHATMAGIC_findPlayerByCdkey(const char* cdkey);
// The worker of warpplayer, warpplayergroup, warpuser and warpusergroup: the target named by field 1
// (its display name in front of `gm`, or with `byAccount` its account id) is warped to fields 2-5; a
// non-group warp takes it out of its party first. Answers the misses; empty arguments are left to
// the caller.
void CHATMAGIC_warpOther(Chara* gm, const char* args, bool byAccount, bool group);
