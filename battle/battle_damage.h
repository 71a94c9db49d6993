#pragma once
// Damage formulas of physical attacks: attack against defence with its random spread, the attribute
// cycle, the tribe table with its script overrides and equipment bonuses, the battle's field
// attribute and the per-kind multipliers; and the per-action hit count and taunt damage scaling.

struct Chara;

constexpr int BATTLE_TRIBE_NUM = 12;
// BATTLE_rescueRate, the percent that raises the physical damage of players, is in
// battle/battle_services.h.

// Raw physical damage of `attacker` on `defender`; `critical` non-zero for a critical hit.
int BATTLE_calcBaseDamage(Chara* attacker, Chara* defender, int critical);
// The attribute rate in percent (earth beats water, water fire, fire wind, wind earth); may be
// negative.
int BATTLE_calcAttributeRate(Chara* attacker, Chara* defender);
// The same with `magic` 1 for spells: the magic rules' rate and sum cap (`magicattrrate`,
// `magicmaxsumattr`) instead of the attack rules'.
int BATTLE_calcAttributeRate(Chara* attacker, Chara* defender, int magic);
// `damage` reduced by the battle's field attribute as the defender's attributes meet it.
int BATTLE_applyFieldAttribute(Chara* defender, int damage);
// The raw tribe rate: the 12 x 12 table for tribes 0-11, else the override map (0 when not set).
int BATTLE_getTribeRate(int tribe1, int tribe2);
// BATTLE_setTribeRate, the scripts' writer of the tribe rates, is in battle/battle_services.h.
// The tribe rate in percent of `attacker` on `defender` including equipment.
int BATTLE_calcTribeDmgRate(Chara* attacker, Chara* defender);
// The tribe percent contributed by the attacker's weapon and the defender's armour.
int BATTLE_getEquipTribeRate(Chara* attacker, Chara* defender);
// Scales `damage` when the fighter of entry `entryNumber` is taunted in this turn.
void BATTLE_applyTauntDamageRate(int* damage, int battle, int entryNumber);
// One more hit counted for the character's entry number 0-19 in the current action.
void BATTLE_countHit(int battle, Chara* chara);
