#pragma once
// The weapon image table: the look of a player's base image with a weapon class in hand.

// The image the row of `baseImage` gives for weapon class 0-4 (sword, axe, spear, staff, bow); -1
// when no row holds that base image or the class has no look.
int CHAR_weaponImageOf(int baseImage, int weaponClass);
