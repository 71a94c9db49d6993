#pragma once
// What a knock-out is worth and what becomes of the fighter: fame by event kind, duel points
// shared out in duel-point battles, experience and spoils of a defeated enemy, and the fighter
// that stays knocked out or is blown out of the battle (lost souls, the way home).

struct Chara;

// Fame event kinds.
enum BattleFameKind : int {
    BATTLE_FAME_ATTACK = 0,      // starting an attack on a player or pet
    BATTLE_FAME_ACTONENEMY = 1,  // an action of a player on an enemy
    BATTLE_FAME_HITENEMY = 2,    // a hit or knock-out of an enemy by a player
    BATTLE_FAME_UNUSED3 = 3,
    BATTLE_FAME_UNUSED4 = 4,
    BATTLE_FAME_KNOCKEDOUT = 5,  // a player is knocked out (the fame goes to that player)
    BATTLE_FAME_LEAVE = 6,       // a player escapes or leaves a battle
    BATTLE_FAME_SUPPORT = 7,     // healing, revival, barriers, support
    BATTLE_FAME_CAPTURE = 8,     // capturing a pet
    BATTLE_FAME_BATTLEEND = 9,   // the end of a battle, dance steps
    BATTLE_FAME_STEAL = 10,      // stealing
    BATTLE_FAME_MAGIC = 11,      // attack magic
};

// Books fame for the actor (entry number `actor`) of an event on `other`: -1 when no fame applies
// to the actor (invalid, knocked out, or job 1), else 0.
int BATTLE_addFame(int battle, int actor, int other, int kind);
// The knock-out bookkeeping of one action: duel points in a duel-point battle (the attackers'
// entry numbers end with -1, at most 10 read), else the enemy's experience and its items.
void BATTLE_handleDefeat(int battle, Chara* attacker, Chara* defeated, const int* attackers);
// The same for attack magic and combination attacks: the enemy's experience divided by `sharers`
// (at least 1); mode 2 books the experience only.
void BATTLE_shareKillRewards(int battle, Chara* killer, Chara* defeated, int sharers, int mode);
// 1 when no player character holds the item, else 0 after a console line; 0 (nothing to delete)
// for an index that is not an item in use.
int BATTLE_checkSpoilOwner(int itemIndex);
// Adds `delta` to the battle booking (slot 478) of the side's fighters that are not pets and not
// knocked out.
void BATTLE_addDuelPointToSide(int battle, int side, int delta);

// The marks a hit leaves on the fighter it knocks out, before the routines below: the knock-out
// flag, the end of its rebirth form, of a player's copy link when `endLink` is non-zero, and its
// image again.
void BATTLE_markFallen(Chara* fallen, int endLink);
// The marks of a fighter blown out of the battle: blown off, in its final mode, and a pet leaves its
// owner's battle-pet slot.
void BATTLE_markBlownOff(Chara* blown);
// A pet that leaves the field for good leaves its owner's battle-pet slot and the owner is told;
// nothing for any other fighter or a pet without a valid owner.
void BATTLE_takePetFromOwner(Chara* pet);

// A fighter knocked out that stays on the field (an enemy outside a duel leaves at once).
void BATTLE_onCharaDefeated(int battle, Chara* attacker, Chara* defeated);
// A fighter blown out of the battle (attacker may be null).
void BATTLE_onCharaDown(int battle, Chara* attacker, Chara* defeated);
// The same for dance steps: no fame, loyalty, pet-death or charm changes.
void BATTLE_onCharaDownDance(int battle, Chara* dancer, Chara* defeated);
// 1 when the knocked-out player keeps its souls this time, 0 when it loses one.
int BATTLE_resistSoulLoss(Chara* player);
