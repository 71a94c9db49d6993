#pragma once
// One physical hit of one attacker on one target entry, with the status effects a hit can carry.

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

// The hits of the attack techniques that take FP, gold (a pet's from its owner) or experience instead
// of HP (battle/battle_tech_attack.cpp), each in the record form of the loop's `mode`: -1 (nothing
// written, aim again), 2 a body guard took the hit, else 0.
int BATTLE_Forcecut(int battle, int attackerEntry, int targetEntry, int mode);
int BATTLE_GoldAttack(int battle, int attackerEntry, int targetEntry, int mode);
int BATTLE_EnergyDrain(int battle, int attackerEntry, int targetEntry, int mode);

// ---- hit routines and follow-ups of other attacks the loops call (least forms in
// battle/battle_pending.cpp) -------------------------------------------------------------------------
// Each answers like BATTLE_NormalAttack.
int BATTLE_BloodAttack(int battle, int attackerEntry, int targetEntry, int hitType);
int BATTLE_Wattack(int battle, int attackerEntry, int targetEntry);
void BATTLE_doMadmax(int battle, int attackerEntry, int count, const int* hitTargets);
void BATTLE_MadmaxEx(int battle, int attackerEntry);
// 1 a counter was made and the character it hit still stands, else 0.
int BATTLE_CounterAttack(int battle, int countererEntry, int counteredEntry);
// 0 when at least one character was injured, -1 none.
int BATTLE_applyInjury(Chara* victim, Chara* attacker, int mode, int level);
// Equipment wear of a hit: wear the character's equipment, the break flags of the target, and the
// break messages and removals.
void BATTLE_wearEquipmentOf(Chara* chara);
int BATTLE_rollEquipmentBreak(Chara* actor, Chara* target);
void BATTLE_applyEquipmentBreak(Chara* actor, Chara* target);
