#pragma once
// Targets, weapons and hit lists: a replacement target when an action's target is gone, the cross
// around an entry, a fighter's weapon type, range and attack class, the hits its weapons give, and
// the hit list and damage factor of an attack by the kind of its command.

struct Chara;

// Weapon types are item types: 0 sword, 1 axe, 2 spear, 3 staff, 4 bow, 5 knife, 6 boomerang.
constexpr int BATTLE_WEAPON_BOW = 4;
constexpr int BATTLE_WEAPON_KNIFE = 5;
constexpr int BATTLE_WEAPON_BOOMERANG = 6;
// Flags of a script-made item type that put it in the bow, knife and boomerang class.
constexpr int BATTLE_CUSTOM_BOW = 0x10;
constexpr int BATTLE_CUSTOM_KNIFE = 0x20;
constexpr int BATTLE_CUSTOM_BOOMERANG = 0x40;
// Room of a hit list: 40 hits and the end marker.
constexpr int BATTLE_HITLIST_MAX = 40;

// A new target entry 0-19 drawn among the usable ones, the actor's own entry number when it may
// aim at itself, or -1 when there is none (also for a bad battle index or a target outside 0-19).
int BATTLE_adjustTarget(int battle, int actorEntry, int targetEntry);
// The active entries of the cross named by code 20-29 (side 0) or 30-39 (side 1) into `targets`,
// ended by -1: their number, or -1 when none. `flags` has no effect here.
int BATTLE_selectRowTargets(int battle, int actorEntry, int code, int* targets, int flags);
// Weapon type 0-6, a script-made weapon type, or -1 (no weapon, or not a player, enemy or pet).
int BATTLE_getWeaponType(Chara* chara);
// 1 when the character attacks at range, else 0.
int BATTLE_isLongRangeAttack(Chara* chara);
// The attack class (4 bow, 5 knife, 6 boomerang, else the weapon type); sets the action's motion
// class (3, 1, 2) for the three ranged classes.
int BATTLE_getAttackClass(Chara* chara);
// The name the turn and the actions know it by.
inline int BATTLE_getRangedWeaponClass(Chara* chara) {
    return BATTLE_getAttackClass(chara);
}
// Hits of one attack with the weapons held, 1-40; -1 when the entry holds no valid character.
int BATTLE_getWeaponHitCount(int battle, int entry);
// Prepares the hit list of an attack by the actor's command kind: `targets` holds the first target
// on entry and the hit list (room for 40 hits and -1) on return; `form` gets the technique token
// kind (5 or 6) with which each hit is announced. 1, the hit count, 0 (nobody to hit) or -1.
int BATTLE_prepareAttackHits(int battle, int count, int actorEntry, int* targets, int* form);
