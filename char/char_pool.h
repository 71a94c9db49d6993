#pragma once
// The bank's side of a player's record: writing the places of the bank item pool (keeping each pooled
// item owned by its player), storing pets in carried or bank pet places, and closing the bank window.

struct Chara;

// Stores `itemIndex` (a live item, or -1 to empty the place) at pool place `place` of the player and
// answers the index the place held before, or -1. The stored item gets the player as its owner, the one
// taken out loses its owner. A character not in use, a place outside the pool, a character that is no
// player or an index that names no live item changes nothing, prints its error line and answers -1.
int CHAR_setPoolItemIndex(int callerLine, Chara* chara, int place, int itemIndex);

// The bank's pet positions: carried pet slots 0-4, and from CHAR_POOLPET_POSITION on the bank pet
// places of the bank page the player has open.
constexpr int CHAR_POOLPET_POSITION = 100;
// Stores a pet (null empties) at a pet position of a player and answers the pet that was there. A
// carried pet that is overwritten is released first: it stops fighting, walking and being ridden, and
// its state becomes 0. A bad position or a character that is no player prints its line, changes
// nothing and answers null.
Chara* CHAR_setPetOrPoolPet(Chara* player, int position, Chara* pet);
// Releases the carried pet of `slot` that is about to leave it, by its state: a battle pet stops being
// the player's fighting pet, a walking one its walking pet (the players around see the owner again),
// one lying on the floor loses its floor object, a ridden one is recalled; its state becomes 0. The
// slot itself is left as it is.
void CHAR_releaseCarriedPet(Chara* player, int slot, Chara* pet);

// The window number of the bank.
constexpr int CHAR_BANK_WINDOW = 339;
// Forgets the player's open window when it is the bank's: replies to it are dropped until a bank window
// is opened again. The floor change of a warp and the start of a battle call it.
void CHAR_closeBankWindow(Chara* player);
