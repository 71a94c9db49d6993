#pragma once
// One physical hit of one attacker on one target entry, with the status effects a hit can carry.

struct Chara;

// Hit results the attack loops act on.
enum BattleHitResult : int {
    BATTLE_HIT_NOTARGET = -1,  // could not be made: the caller aims again
    BATTLE_HIT_DONE = 0,
    BATTLE_HIT_GUARDED = 2,  // a body guard took the hit
    BATTLE_HIT_BROKE = 3,    // the hit broke equipment (flag 0x800000)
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
