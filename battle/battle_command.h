#pragma once
// The command phase of a turn: what each player may do this turn and its request, the usable-skill
// masks, whether a side has chosen, the force-point price of a technique, the passive techniques of
// worn suit sets, and the checked store of every player and pet command.
//
// BATTLE_requestCommands, BATTLE_SetCommand, BATTLE_setDefaultCommand, BATTLE_calcTechFpCost and
// BATTLE_rollPassiveTech are called from outside the battle engine and are declared in
// battle/battle_services.h.

struct Chara;

// Bit i set when skill slot i of the player may be used this turn (weapon, shield, job level, the
// pet-help conditions). 0 for a character that is not a valid player.
int BATTLE_getUsableSkillMask(Chara* chara);
// The mask without the skills a running dance or a special battle forbids: skill id 98 of a
// player's slots, skill ids 9800-9899 of a pet's or enemy's technique slots.
int BATTLE_maskRestrictedSkills(Chara* chara, int battle, int mask, int danceTurns);
// 1 when every fighter of the side has chosen (an enemy side always has), else 0. A fighter in an
// unexpected battle mode is reported (message 670) and removed from the battle.
int BATTLE_isSideCommandComplete(int battle, int side);

// Value of the bypass bits of slot CHAR_COMMANDBYPASS that a passive technique's handler sets while
// it enters a command: 2 skips the item and target checks, 1 the skill-equipment check.
constexpr int BATTLE_BYPASS_EQUIP = 0x1;
constexpr int BATTLE_BYPASS_TARGET = 0x2;

// The player's own (pet 0) or battle pet's (pet 1) skill mask of the last command request, while that
// request is the current one of its battle; 0 otherwise. Skill commands are held to it.
int BATTLE_getRequestedSkillMask(Chara* chara, int pet);
