#pragma once
// The target finders and the worker the game masters' warp, follow, disconnect and mail commands
// share.

struct Chara;

// The words of the movement commands: blank- or tab-separated, at most 99 bytes each.
constexpr int CHATWARP_WORD_MAX = 99;
constexpr int CHATWARP_WORD_SIZE = 128;  // the buffer CHATMAGIC_getNthToken fills
// The n-th word of `args` (from 1) into `dst` (CHATWARP_WORD_SIZE bytes); its length, 0 when missing.
int CHATWARP_getWord(const char* args, int n, char* dst);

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
