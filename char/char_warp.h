#pragma once
// Warping: a character (or a whole party) moved at once to any cell of any floor, with the script
// events that watch and redirect warps.

struct Chara;

// 1 when the character was moved, 0 when not (no world object, or a target off every floor's grid).
// The caller's file and line appear only in the error lines.
int CHAR_warp(const char* callerFile, int callerLine, Chara* chara, int mapSet, int floor, int x, int y);
#define CHAR_WARP(chara, mapSet, floor, x, y) \
    CHAR_warp(__FILE__, __LINE__, (chara), (mapSet), (floor), (x), (y))
// 1 when every member was moved, 0 when one warp failed (that member goes back to its own cell).
int CHAR_warpWithParty(Chara* chara, int mapSet, int floor, int x, int y);
