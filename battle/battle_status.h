#pragma once
// Battle status texts: the entry status line "A|", the technique tokens of an action's header, the
// field attribute's wiping out of a spell, and the per-turn status tick of one entry.

#include "battle/battle_services.h"

// Builds "A|%X|%X|" (decided entries, turn) and sends it to the players and the viewers.
void BATTLE_sendEntryStatus(int battle);
// Appends the technique token of `kind` 0-6: 100 after a token was appended or dropped (kind 4 also
// when the target had to be replaced), the target for kind 4 when it is still valid, -1 when no
// target is left.
int BATTLE_appendSkillToken(int battle, int targetEntry, int actorEntry, int kind);
// The name the attack actions know it by.
int BATTLE_writeAttackLead(int battle, int targetEntry, int actorEntry, int hitType);
// 1 when the entry's character may cast; 0 when the field attribute wipes the spell out (tokens
// appended) or the character is not valid.
int BATTLE_checkFieldMagicBlock(int battle, int entryNo);
// Counts down the entry's battle states, heals or damages it: 0 when the character is not valid or a
// blocking state held it this turn, else 1.
int BATTLE_tickEntryStatus(int battle, int entryNo);
// The name the turn knows it by.
int BATTLE_statusBeforeAction(int battle, int entryNo);
