#pragma once
// Claiming a battle record, the lookups from a character to its entry, and the small per-entry
// operations that the turn cycle, the battle actions and the enemy AI share.

#include "battle/battle_services.h"

// Claims a free record (round-robin from the last claim) and resets it: its index, or -1 when every
// record is in use.
int BATTLE_CreateBattle();
// Records the dungeon (sequence number) of the NPC creation entry that made `npc`, the battle's
// starter; -1 for none, a player or pet, or an NPC that no dungeon made.
void BATTLE_recordStarter(int battle, const Chara* npc);
// The slot 0-9 where the character sits, 50 / 51 for the extra slot of side 0 / 1; -1 for a bad
// battle index, an invalid character or one not in the battle.
int BATTLE_getCharaEntryPos(int battle, Chara* chara);
// The entry number: side x 10 + the entry's position number, 50 / 51 for the extra slots; a pet
// ridden by a valid rider is looked up as its rider. -1 as above.
int BATTLE_getCharaEntryNo(int battle, Chara* chara);
// 1 when the entry holds a valid character in battle (mode neither 0 nor 5), not knocked out, with
// HP above 0.
int BATTLE_isEntryActive(int battle, int entryNo);
// Valid characters of the side's ten slots that are not pets and not knocked out; -3 for a bad
// side, -7 for a bad battle index.
int BATTLE_countActiveEntries(int battle, int side);
// The same count without the side and battle checks.
int BATTLE_countActiveEntriesNoCheck(int battle, int side);
// Valid, used, non-pet characters of the side's ten slots whose knock-out flag is clear.
int BATTLE_countStanding(int battle, int side);
// 1 when the character has no entry or neither of the two blocking states holds it.
int BATTLE_canSelectCommand(Chara* chara);
// Clears the status block of the character's entry (ints 56-59 and 61-74) and bit 2 of its battle
// flags: the entry, or null.
BattleEntry* BATTLE_clearEntryStatus(Chara* chara);
// Ends the damage raise in every slot of the character's side that holds it (a ridden pet stands for
// its rider).
void BATTLE_clearDamageUp(int battle, Chara* chara);
// The name the turn and the actions know it by.
void BATTLE_clearEntryLinksTo(int battle, Chara* chara);
// Puts a slot into its empty state before a character is placed in it.
void BATTLE_resetEntry(BattleEntry* entry);
// The name the turn and the actions know it by.
void BATTLE_clearEntry(BattleEntry* entry);
// The record of a battle index in use, or null.
BattleRecord* BATTLE_getRecord(int battle);
// True for a battle index inside the table.
bool BATTLE_checkIndex(int battle);
