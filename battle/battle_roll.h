#pragma once
// Hit, dodge and critical rolls of physical hits: whether the defender dodges, whether a body guard
// steps in, whether the hit is critical, and how guarding, rebirth, barriers and the action's damage
// rate shape the raw damage. Also the barrier flags the turn movie shows and the equipment effects.

struct Chara;

// ---- values of the action in progress (overwritten by the next action) ------------------------------
constexpr int BATTLE_ACTIONHITS_NUM = 20;
// Damage-up factor of the acting entry, set before each action by the turn.
extern float BATTLE_actionDamageUpRate;
// Result of the latest BATTLE_rollHit (BattleHitResult).
extern int BATTLE_lastHitResult;
// Dodge rate of the latest roll in 1/100 percent; 100 when no roll was made.
extern float BATTLE_lastDodgeRate;
// Hits aimed at each entry number 0-19 in the current action (cleared before each action).
extern int BATTLE_actionHits[BATTLE_ACTIONHITS_NUM];

enum BattleHitResult : int {
    BATTLE_HIT_NORMAL = 0,
    BATTLE_HIT_CRITICAL = 1,
    BATTLE_HIT_GLANCE = 2,  // a hit whose damage rolled to nothing
    BATTLE_HIT_DODGED = 3,
    BATTLE_HIT_GUARD_GLANCE = 4,  // the same on a guarding defender
};
// The guard argument of BATTLE_rollHit: no body guard may step in.
constexpr int BATTLE_GUARD_FORBIDDEN = -2;
// Roll mode of combination attacks: no dodge roll.
constexpr int BATTLE_ROLLMODE_COMBINATION = 11;

// Barrier flags (also the hit's flag in the turn movie).
constexpr int BATTLE_BARRIER_ATKREFLECT = 0x2000;
constexpr int BATTLE_BARRIER_ATKABSORB = 0x4000;
constexpr int BATTLE_BARRIER_ATKNULLIFY = 0x8000;
constexpr int BATTLE_BARRIER_MAGREFLECT = 0x10000;
constexpr int BATTLE_BARRIER_MAGABSORB = 0x20000;
constexpr int BATTLE_BARRIER_MAGNULLIFY = 0x40000;
constexpr int BATTLE_BARRIER_REBIRTH = 0x10000000;  // rebirth form 2: immune

// Equipment effect bits (special effect 13 of an equipped item).
constexpr int BATTLE_EQUIPEFFECT_BIT0 = 1 << 0;
constexpr int BATTLE_EQUIPEFFECT_FULLGUARD = 1 << 1;  // its body guarding counts as full body guard
constexpr int BATTLE_EQUIPEFFECT_BIT2 = 1 << 2;
constexpr int BATTLE_EQUIPEFFECT_DODGECONCENTRATE = 1 << 3;  // dodges while concentrating
constexpr int BATTLE_EQUIPEFFECT_BIT4 = 1 << 4;

// One physical hit of `attacker` on `defender` in roll `mode` (11: combination, no dodge roll).
// `damage` receives the damage. `guard`: -2 forbids a body guard; any other value is the entry that
// must not guard (-1 none) and receives the guard chosen (-1 none); callers pass the same variable
// for every hit of one attack and treat a chosen guard as the defender. Answers BattleHitResult,
// also kept in BATTLE_lastHitResult.
int BATTLE_rollHit(Chara* attacker, Chara* defender, int* damage, int* guard, int mode);
// A player's critical rate on `defender` in 1/10,000, after "CalcCriticalRateEvent".
int BATTLE_criticalRoll(Chara* attacker, Chara* defender);
// The critical chance of a spell of `caster` on `target` in 1/10,000: the player's roll, or for any
// other caster "CalcCriticalRateEvent" on its critical slots (4 instead of 1 for a pet), then scaled by
// `magiccritrate`: left as it is at `unchangedRate`, halved by a shift at 50, else rate / 100 of it.
int BATTLE_spellCriticalChance(Chara* caster, Chara* target, int unchangedRate);
// The critical roll of a physical hit and its raw damage (critical damage by `criticaldmgmode`) into
// `damage`: 1 for a critical hit, else 0. BATTLE_rollHit makes it after the dodge and body-guard
// steps; the Madmax follow-ups make it alone.
int BATTLE_rollCriticalDamage(Chara* attacker, Chara* defender, int* damage);
// The entry number of the fighter of the defender's side that steps in for it, or -1; `excluded`
// is an entry number that is never chosen (-1 none).
int BATTLE_findBodyGuard(Chara* attacker, Chara* defender, int excluded);
// A percent from the battle rebirth rate table: row `rebirthLevel` (1-based), column pair `column`
// (base at the even column, spread at the odd one).
int BATTLE_rollRateTable(int rebirthLevel, int column);
// 0x10000000 for rebirth form 2; else reflect, absorb, nullify of the character's entry (the first
// whose turns are above 0); 0 none.
int BATTLE_getPhysicalBarrierFlag(Chara* chara);
int BATTLE_getMagicBarrierFlag(Chara* chara);
// The bit set of the equipment effects of a character (0 for pets and invalid characters).
int BATTLE_getEquipEffectBits(Chara* chara);

// ---- options of the fighter's current technique (their least forms: battle/battle_pending.cpp; "DD:"
// is BATTLE_getTechOptionDD of battle/battle_services.h) ----
// A value between "RS:" and "RE:": -1 for an item command or no technique id, 0 without the keys.
int BATTLE_getTechOptionRSRE(Chara* chara);
// 1 when the barrier technique over the target's side stops the acting entry's action, else 0.
int BATTLE_sideTechApplies(int battle, int actorEntry, int targetEntry);
