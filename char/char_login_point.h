#pragma once
// Where a player enters the world: the login point of its login-point key (new characters use the
// "init" list), as a script may redirect it.

struct Chara;

// 1 with the point written to the four outputs for a valid player character; 0 and nothing
// written otherwise.
int CHAR_getLoginPoint(Chara* chara, int* mapSet, int* floor, int* x, int* y);

// Slot of the character's own login-point key (对象_登陆点).
constexpr int CHAR_LOGINPOINT_SLOT = 258;
