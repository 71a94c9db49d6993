#pragma once
// Writing the places of a player's bank item pool, keeping each pooled item owned by its player.

struct Chara;

// Stores `itemIndex` (a live item, or -1 to empty the place) at pool place `place` of the player and
// answers the index the place held before, or -1. The stored item gets the player as its owner, the one
// taken out loses its owner. A character not in use, a place outside the pool, a character that is no
// player or an index that names no live item changes nothing, prints its error line and answers -1.
int CHAR_setPoolItemIndex(int callerLine, Chara* chara, int place, int itemIndex);
