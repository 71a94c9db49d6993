#pragma once
// One turn of a battle: the actions of the fighters gathered and ordered fastest first, then run one
// by one, each prepared, announced to scripts, dispatched and closed as a segment of the turn movie;
// the phases before the first action, after each action and at the turn's end.

#include <cstdint>

#include "battle/battle_services.h"

struct Chara;
struct BattleActionContext;
struct lua_State;

// ---- the action items of a turn ------------------------------------------------------------------

constexpr int BATTLE_ACTIONITEM_MAX = 42;
// One action of the turn.
struct BattleActionItem {
    Chara* actor;
    int side;
    int speed;         // ordering key, highest first
    int slot;          // the actor entry's position number (a guild monster: side + 10)
    int comboGroup;    // 0 none, a group number, -1 left its group
    int sideFlags;     // the side's flags at the turn's start (bit 0 surprised)
    int position;      // the entry's row flag
    int actionNumber;  // 0 first command (slots 425-427), 1 second command (428-430)
};

// ---- per-action and per-turn values other routines read or write -----------------------------------

// The damage-up factor of the running action, BATTLE_actionDamageUpRate, is kept with the hit rolls
// (battle/battle_roll.h); BATTLE_getDamageUpRate sets it.
// Per entry number: how many actions of this turn the entry dodged (counted after each action).
constexpr int BATTLE_TURN_ENTRYNUM = 20;
extern int BattleTurnEntryCounts[BATTLE_TURN_ENTRYNUM];
// Per entry number: 1 when the entry dodged during the running action (the dodge roll sets it).
extern int BATTLE_actionDodgeMarks[BATTLE_TURN_ENTRYNUM];
// The two lists of entry numbers that acted in the running action, -1 after the last.
constexpr int BATTLE_ACTEDLIST_MAX = 20;
extern int BATTLE_actedEntries[2][BATTLE_ACTEDLIST_MAX];
extern int BATTLE_actedEntryCount[2];
// Appends an entry number to both acted-entry lists (dropped when full).
void BATTLE_addActedEntry(int entryNo);

// The queue of actions scripts add during the action events is in battle/battle_services.h.

// ---- the turn --------------------------------------------------------------------------------------

// Executes one turn of the battle; nothing for a battle index outside the table.
void BATTLE_processTurn(int battle);
// Runs every queued action through BATTLE_doAction with the running turn's context, the queued
// command standing in for the character's own for that action; then empties the queue.
void BATTLE_runQueuedActions(BattleActionContext& ctx);
// Confusion before an action. Mode 1 acts, mode 2 only tests: 1 the command stands, 0 confused
// (mode 1: the command was replaced). A character without an entry counts as confused.
int BATTLE_confusionAction(int battle, Chara* chara, int mode);
// 1 when the character's weapon suits the skill row (or the row has no weapon mask), else 0.
int BATTLE_checkSkillWeapon(Chara* chara, int skillRow);

// ---- turn phases ----------------------------------------------------------------------------------------

// The FP the character's battle-skill technique costs at the turn's start, "CFP|a%X|d%X|"; a
// character short of FP has its command cancelled.
void BATTLE_sendFpConsume(int battle, Chara* chara);
// The card time a reborn fighter pays (cost kind 8 after an action, 10 after a dodge),
// "BST|a%X|t%X|".
void BATTLE_sendStatusToken(int battle, int entryNo, int costKind);
// Sets BATTLE_actionDamageUpRate for the character in that entry; the answer is not used.
int BATTLE_getDamageUpRate(int battle, int entryNo);
// Ends a player's link to a copied character and shows the release.
void BATTLE_releaseLinkedChara(int battle, int entryNo);

// ---- pet obedience, guild monsters and combination attacks in the turn ---------------------------------
struct GuildRecord;
// A pet's obedience before its own action: -1 it obeys, 1 it disobeys (mode 1: it would), 2 it left.
int BATTLE_PetLeave(int battle, int entryNo, int mode);
// The guild monster's character of `kind` 0-3 called by `guild` (null for kind 3), or null.
Chara* BATTLE_makeGuildMonsterEnemies(int battle, int side, GuildRecord* guild, int kind);
// The called guild monster's own action.
void BATTLE_guildMonsterAction(int battle, int entryNo);
// The slot of `guild` whose living monster answers the call rate of `kind` 0-2 (the same slot), -1 none.
int BATTLE_findGuildMonsterRoom(GuildRecord* guild, int kind);
// Combination attacks: the groups formed on the sorted items (`commandCounter` per entry number 0-19
// tells which command of the entry comes next), the group check before the action of an item whose
// command is 11 (it may become a normal attack), and the combination itself at the first member's
// turn, which may consume the members' items (`itemIndex` moves past them).
void BATTLE_formComboGroups(int battle, BattleActionItem* items, int count, int* commandCounter);
void BATTLE_checkComboGroup(int battle, BattleActionItem* items, int count, int itemIndex);
// The combination answers 1 when the item at `itemIndex` must be taken again from the start of the
// action loop as a normal attack (`itemIndex` then stands one before it), -1 when the battle text is
// full (the overflow printed and the movie cleared: the turn's actions end), else 0 and the
// after-action steps follow.
int BATTLE_runComboAttack(BattleActionContext& ctx, int& itemIndex);
// The second-command promotion of the after-action steps ("ACT|", the second command into the first).
void BATTLE_promoteSecondCommand(int battle, Chara* actor, int entryNo);
