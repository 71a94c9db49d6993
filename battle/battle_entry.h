#pragma once
// Entries and targets: the character standing in an entry, the entry a character occupies, and the
// expansion of target codes into lists of entry numbers (cross patterns, columns, swept rows, whole
// sides, repeated hits spread over a side). Target lists end with -1.

#include "battle/battle_services.h"

// The cross pattern around each slot of a side, -1 = no fighter.
extern const int BATTLE_crossPattern[10][4];
// Each row of a side from one end to the other: positions 0-4 the row 0-4, 5-9 the row 5-9.
extern const int BATTLE_rowOrder[10];

// The character in entry n (0-19; 50 and 51 the extra slots, as stored), or null. A player riding a
// valid pet is answered by the pet.
Chara* BATTLE_getEntryChara(int battle, int entryNo);
// The slot that answers to entry number n (0-19 by position number, 50 and 51 the extra slots), or
// null.
BattleEntry* BATTLE_getEntryByNo(int battle, int entryNo);
// The character's own entry, checked against its own side of its own battle; null otherwise (a
// cached pointer outside that side is forgotten).
BattleEntry* BATTLE_getCharaEntry(Chara* chara);
// Sets the first 11 numbers of a list to -1.
void BATTLE_resetTargetList(int* list);
// The active entries a target code names; a single entry that is not active is replaced when bit 0
// of `retarget` is set.
void BATTLE_expandTargetCode(int battle, int actorEntry, int code, int* list, int retarget);
// The present entries (knocked-out ones included) a target code names.
void BATTLE_expandPresentTargets(int battle, int actorEntry, int code, int* list);
// The present entries of the cross of code 20-39: their number, or -1 when none.
int BATTLE_selectLivingRowTargets(int battle, int code, int* list);
// A column attack on list[0]: 1, or -1 when nobody of the column can be hit (list[0] keeps the
// target when neither can be hit).
int BATTLE_makeColumnTargets(int battle, int actorEntry, int* list);
// A row sweep from list[0], or the whole opposing side for the Madmax technique.
void BATTLE_makeTargetList(int battle, int actorEntry, int* list);
// Sweeps the row of list[0]: 0, or 1 when the actor stands in the swept row.
int BATTLE_sweepRowTargets(int battle, int actorEntry, int* list);
// Moves repeated targets of a multi-hit list to other standing entries of the target side.
void BATTLE_spreadRepeatedTargets(int battle, int count, int* list, int first);
// Moves a random one of the first count numbers to the front; the place it was taken from.
int* BATTLE_pickRandomFirst(int* list, int count);
