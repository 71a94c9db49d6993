#pragma once
// One physical hit of one attacker on one target entry, with the status effects a hit can carry.

#include <cstdint>

struct Chara;

// Hit results the attack loops act on.
enum BattleAttackResult : int {
    BATTLE_ATTACK_NOTARGET = -1,  // could not be made: the caller aims again
    BATTLE_ATTACK_DONE = 0,
    BATTLE_ATTACK_GUARDED = 2,  // a body guard took the hit
    BATTLE_ATTACK_BROKE = 3,    // the hit broke equipment (flag 0x800000)
};

// Resolves one hit of attacker entry on target entry with the record form of `hitType` (0-6).
int BATTLE_NormalAttack(int battle, int attackerEntry, int targetEntry, int hitType);
// Inflicts status type 0-5 with `rate` percent for `turns` against the defender's resistances:
// 1 when it took hold, else 0.
int BATTLE_tryStatusAttack(Chara* attacker, Chara* defender, int statusType, int rate, int turns);
// The resistance in percent of the character's first resistance technique for the status type,
// with the slot it was found in and its "AC:" turn modifier; 0 when there is none.
int BATTLE_getStatusResistSkill(Chara* chara, int statusType, int* slot, int* turnModifier);
// The skills amnesia makes the character forget: a bit per skill slot (players) or technique slot
// (pets); for an enemy one tactics slot number 1-10; 0 when nothing can be forgotten.
int BATTLE_pickForgottenSkills(Chara* chara);
// Cancels the character's command when its technique belongs to a forgotten skill.
void BATTLE_cancelForgottenCommand(int battle, Chara* chara, int forgottenSet, int flags);

// ---- steps of a hit that the other attacks and techniques share ---------------------------------------
// The hit character fell to a hit of `hitter`: fame, then at no HP the blow-away (`blown` non-zero),
// the defeat bookkeeping (only with `bookDefeat`), the fall, the end of its rebirth and copy link, its
// image and injury, and the knocked-out or blown-away routine. Answers the record's bits (0x20, 0x40,
// 0x200000); nothing but the fame when the fame left it standing.
uint32_t BATTLE_knockOutHit(int battle, Chara* hitter, Chara* hit, int blown, int bookDefeat);
// A hit wakes its character from sleep: BATTLE_HITFLG_WAKEUP when it slept, else 0.
uint32_t BATTLE_wakeByHit(Chara* hit);
// 1 when a hit the barrier reflected counts against its attacker: a close-combat attack that is not
// one of the area shots (spiracle shot, blast wave); else 0.
int BATTLE_reflectReachesAttacker(Chara* attacker);
// 1 when a physical hit's barrier kind turned it away from the hit character's HP (reflected,
// absorbed, nullified, the rebirth form or the side's barrier): such a hit wakes no one and wears
// nothing; else 0.
int BATTLE_hitTurnedAway(int kind);
// The debug line of a physical hit of `hitter` on `hit` by the roll's outcome (BATTLE_HIT_DODGED,
// BATTLE_HIT_CRITICAL, else a plain hit): both names, the damage, the hitter's attack, the hit
// character's defence and the last dodge rate; nothing for a glancing hit on a guard.
void BATTLE_debugHitLine(int battle, int outcome, Chara* hitter, Chara* hit, int damage);
// The BATTLE log line of a hit between two fighters of one side (outside player-against-player
// battles).
void BATTLE_logSameSideHit(int battle, Chara* attacker, int attackerEntry, Chara* target, int targetEntry);
// The flag bits of a miss by the dodger's technique: 0x100 (skill 9), 0x8000008 (skill 115), else 0x8.
uint32_t BATTLE_missFlags(Chara* dodger);

// The hits of the attack techniques that take FP, gold (a pet's from its owner) or experience instead
// of HP (battle/battle_tech_attack.cpp), each in the record form of the loop's `mode`: -1 (nothing
// written, aim again), 2 a body guard took the hit, else 0.
int BATTLE_Forcecut(int battle, int attackerEntry, int targetEntry, int mode);
int BATTLE_GoldAttack(int battle, int attackerEntry, int targetEntry, int mode);
int BATTLE_EnergyDrain(int battle, int attackerEntry, int targetEntry, int mode);

// ---- the other hit routines and follow-ups the loops call; each answers like BATTLE_NormalAttack ----
// The blood attack (battle/battle_blood_attack.cpp): a hit whose attacker draws part of the damage
// as HP, written with a "b%X|" field of the HP drawn.
int BATTLE_BloodAttack(int battle, int attackerEntry, int targetEntry, int hitType);
// The double attack, the Madmax follow-ups and the combination's hits (battle/battle_multi_attack.cpp).
// The double attack: a hit on the target and, on a target of the back row, one more on the entry in
// front of it; 2 when a body guard took the first hit.
int BATTLE_Wattack(int battle, int attackerEntry, int targetEntry);
// Madmax: the attacker hits itself, unless a body guard of its side that the action did not strike
// (among the first `count` of `hitTargets`) takes the blow.
void BATTLE_doMadmax(int battle, int attackerEntry, int count, const int* hitTargets);
// The extended Madmax: the attacker hits every other standing member of its row.
void BATTLE_MadmaxEx(int battle, int attackerEntry);
// The hits of a combination attack on `target`: `members` holds the members' entry numbers ended by
// -1 (at most 10 read), `lead` the index of the member that leads; the members' damage is pooled and
// dealt by the last member. Installed as BATTLE_comboHits (battle/battle_combo.h).
void BATTLE_comboAttack(int battle, int* members, int target, int lead);
// 1 a counter was made and the character it hit still stands, else 0.
int BATTLE_CounterAttack(int battle, int countererEntry, int counteredEntry);
// 0 when at least one character was injured, -1 none.
int BATTLE_applyInjury(Chara* victim, Chara* attacker, int mode, int level);
// Equipment wear of a hit: wear the character's equipment, the break flags of the target, and the
// break messages and removals.
void BATTLE_wearEquipmentOf(Chara* chara);
int BATTLE_rollEquipmentBreak(Chara* actor, Chara* target);
void BATTLE_applyEquipmentBreak(Chara* actor, Chara* target);
