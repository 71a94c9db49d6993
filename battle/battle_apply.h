#pragma once
// Applying the damage of a hit: what the defender's side barrier, its reflection, absorption or
// nullification barrier, a rebirth form, a special or magic guard and a dummy doll do to it; every
// resulting number passes "DamageCalculateEvent"; the new HP is written and a big enough blow
// reports that the fighter is blown out of the battle.

#include <cstdint>

struct Chara;

// Flag word of a physical hit, in: consult only the rebirth immunity.
constexpr int BATTLE_DAMAGEFLAG_IMMUNITY_ONLY = -1;
// In: the hit only breaks an entry barrier. Out: a hit with -2 met no barrier.
constexpr int BATTLE_DAMAGEFLAG_BREAK_ONLY = -2;
// In: a barrier hit neither heals the defender nor hurts the attacker.
constexpr int BATTLE_DAMAGEFLAG_NO_BARRIER_EFFECT = -3;
// Out flags besides the barrier flags of battle/battle_roll.h.
constexpr int BATTLE_DAMAGEFLAG_PARRY = 0x400;          // special guard
constexpr int BATTLE_DAMAGEFLAG_MAGICGUARD = 0x800;     // magic guard
constexpr int BATTLE_DAMAGEFLAG_SIDETECH = 0x20000000;  // the barrier over the defender's side

// Results of the two damage routines.
constexpr int BATTLE_DAMAGE_APPLIED = 0;
constexpr int BATTLE_DAMAGE_BLOWN = 1;       // knocked out by accumulated overkill
constexpr int BATTLE_DAMAGE_BLOWN_HARD = 2;  // knocked out by one big blow (or always-blown fighter)
constexpr int BATTLE_DAMAGE_BADBATTLE = 7;

// Physical hit types.
constexpr int BATTLE_PHYSICAL_ATTACK = 0;
constexpr int BATTLE_PHYSICAL_COUNTER = 1;
constexpr int BATTLE_PHYSICAL_COMBINATION2 = 2;  // second form of a combination
// Magic hit types.
constexpr int BATTLE_MAGIC_NORMAL = 0;
constexpr int BATTLE_MAGIC_CALLER_REFLECTS = 1;  // the caller applies the reflection itself
constexpr int BATTLE_MAGIC_DRAIN = 2;

// Dummy doll kinds.
constexpr int BATTLE_DUMMYDOLL_PHYSICAL = 1;
constexpr int BATTLE_DUMMYDOLL_MAGIC = 2;

// Applies a weapon or technique hit of `attacker` on `defender`. `damage` in: the rolled damage,
// out: the damage dealt. `flag` in/out: see the BATTLE_DAMAGEFLAG_ values and the barrier flags.
// `type` a BATTLE_PHYSICAL_ value, `combination` 1 inside a combination attack. Answers 0, 1 or 2
// (blown away when the fighter's HP is below 1 afterwards) or 7 for a bad battle index.
int BATTLE_calcPhysicalDamage(Chara* attacker, Chara* defender, int* damage, int* flag, int type,
                              int combination);
// The same for attack magic and drain: `type` a BATTLE_MAGIC_ value, `critical` 1 for a critical
// spell. A flag with bit 3 set in makes the routine return at once.
int BATTLE_calcMagicDamage(Chara* attacker, Chara* defender, int* damage, int* flag, int type, int critical);
// Writes `newHp` as the HP of the fighter that took a blow of `amount` (kept within 0 and its max
// HP; a guild monster keeps 1 and its amount comes back one less), counts the blow taken and answers
// how far it was knocked: BATTLE_DAMAGE_APPLIED, BATTLE_DAMAGE_BLOWN (the overkill reached its limit)
// or BATTLE_DAMAGE_BLOWN_HARD, as the two routines above do when they land a hit: a blow at or past
// 1.2 x maximum HP + 20, or the overkill gathered to that bound, blows the fighter away. The ride
// pool follows the HP. For routines that work out the new HP themselves.
int BATTLE_applyHitHp(Chara* chara, int64_t newHp, int* amount);
// The same for the shares of the earthquake, the bomb and the sacrifices, which know neither the
// guild monster's last HP point nor the always-blown fighter.
int BATTLE_applyPlainHitHp(Chara* chara, int64_t newHp, int amount);
// 1 when a dummy doll of `kind` in the defender's bag saved it from a lethal `damage`, else 0.
int BATTLE_checkDummyDoll(Chara* defender, int damage, int kind);
// The barrier strength (BATTLE_ENTRY_MAGICDAMAGE) of the character's own entry; 0 without one.
int BATTLE_getEntryMagicDamage(int battle, Chara* chara);
void BATTLE_setEntryMagicDamage(int battle, Chara* chara, int value);
// The barrier block of the character's own entry ends: the six barrier turns and the strength.
void BATTLE_clearBarrierBlock(int battle, Chara* chara);
// A nullification barrier takes one more hit: its strength falls by one, and with the last one the
// whole block ends.
void BATTLE_wearNullification(int battle, Chara* chara);
