#pragma once
// The magic missile: a spell that sweeps a row, the harder the fewer stand in it, and that physical as
// well as magic barriers stop or send back. BATTLE_MagicMissile (the action) is declared in
// battle/battle_action.h.

struct Chara;

// The outcome that asks BATTLE_magicMissileHit to land the gathered reflection on the caster itself.
constexpr int BATTLE_MISSILE_SELF = -1;

// Lands one missile hit of `damage` on `target`: `damage` out the damage dealt, `outcome` out 0, a
// guard (4, 1024, 2048) or the barrier that took the hit (0x2000-0x40000, 0x10000000 rebirth form,
// 0x20000000 the side's barrier). Answers 0, or 1 and 2 for a fighter knocked out and blown away.
int BATTLE_magicMissileHit(int battle, Chara* caster, Chara* target, int* damage, int* outcome);
