#pragma once
// The script events of the battle engine: the typed callers that take the battle's own records,
// check them, hand scripts the integers they see and give back the answer in the battle's terms,
// and one caller per plain battle event so the battle code names each event once. Every caller
// answers its default (the computed value) when there is no script, no handler, the handler fails
// (printed as "[LUA] <event> error: <text>") or the answer is not a number.

#include <cstdint>
#include <vector>

struct Chara;
struct lua_State;

// A native function handed to a script handler (the action queue, the script-skill writers).
using LuaNativeFunction = int (*)(lua_State*);

// ---- typed callers ---------------------------------------------------------------------------------
// Without a script state these print "Script_Lua is NULL" and answer their default.

// "BattleExitEvent" (character index, battle index, `mode`: 2 when the character fell in this
// battle, else 1). A battle index outside the battle table or a character that is not a live
// record fires nothing and answers the battle index. Default 0.
int NPC_Lua_NL_BattleExitCallBack(Chara* chara, int battle, int mode);

// "LevelUpEvent" (character index, levels gained). Callers ignore the answer. Default 0.
int NPC_Lua_NL_LevelUpCallBack(Chara* chara, int levels);

// "PetLevelUpEvent" (owner index, pet index, levels gained). A negative own index of either
// answers that index. Default 0.
int NPC_Lua_NL_PetLevelUpCallBack(Chara* owner, Chara* pet, int levels);

// "BattleActionEvent" (character index, kind, target, technique id, `which`: 1 first command,
// 2 second command). Default 0.
int NPC_Lua_NL_BattleActionCallBack(Chara* chara, int kind, int target, int techId, int which);

// "DamageCalculateEvent" with 13 integers: attacker index, defender index, damage, damage again,
// the defender's battle index, the attacker's command kind, target and technique, the defender's
// command kind, target and technique, `kindFlags`, `subKind`. Either character may be null (its
// values are then -1). Answers the damage to deal; default `damage`.
int NPC_Lua_NL_DamageCalculateCallBack(Chara* attacker, Chara* defender, int damage, int kindFlags,
                                       int subKind);

// "BattleHealCalculateEvent": the same 13 integers (healer, target, amount, `kindFlags`, 0).
// Kinds: 0 heal magic and sacrifice, 2 item, 3 revival, 4 concentration. Default `amount`.
int NPC_Lua_NL_BattleHealCalculateCallBack(Chara* healer, Chara* target, int amount, int kindFlags);

// "BattleGetProfitEvent" (battle index, side, position, character index, `kind`, `proposed`):
// the loot place 0-2 with an item index, or -2 with the duel points won. Default `proposed`.
int NPC_Lua_NL_BattleGetProfitCallBack(int battle, int side, int pos, int charIndex, int kind, int proposed);

// "BattleSkillCheckEvent" (character index, battle index, a table of 0/1 flags: bit 0, bit 1 ...
// of `mask`; `maxskillnum` flags for `kind` 1, a player's own skills, else 10). A non-empty table
// answer gives all bits set with bit i taken from the lowest bit of element i + 1 (as far as both
// the flags and the table go); anything else leaves `mask`. Answers the usable-skill mask.
int NPC_Lua_NL_BattleSkillCheckCallBack(Chara* chara, int kind, int battle, int mask);

// "BattleActionTargetEvent" (character index, slots 423, 425, 426, 427, a table of the entries of
// `targets` before its first negative one). `targets` holds up to 40 entry numbers ended by -1 and
// has room for 41. A non-empty table answer whose first element is not negative replaces the list
// (non-numbers read as -1; up to the first negative element, the table's end or 40 elements) and
// -1 ends it. Answers the number of entries in the list afterwards.
constexpr int BATTLE_ACTION_TARGET_MAX = 40;
int NPC_Lua_NL_BattleActionTargetCallBack(Chara* chara, int* targets);

// "EnemyCommandEvent" (battle index, 1, entry slot 0-9, the entry-number filter, kind, target,
// technique). The answer is read and not used.
void NPC_Lua_NL_EnemyCommandCallBack(int battle, int slot, int filter, int kind, int target, int techId);

// The script win function of a battle, called by its name `function`: (battle index, index of the
// character saved with the win event) for a won battle against enemies, (battle index) for a duel.
// No answers are read. A failing call prints catalogue message 1605 or 1758; without a script state
// "Script_Lua is NULL" is printed instead.
void NPC_Lua_PVEWinCallBack(const char* function, int battle, int charIndex);
void NPC_Lua_PVPWinCallBack(const char* function, int battle);

// ---- plain battle events (each answers its default when nothing answers) -----------------------------

// The battle is over (battle index). Answer not used.
void NPC_Lua_FireBattleOverEvent(int battle);
// Before the first step that sees the turn (battle index, turn).
void NPC_Lua_FireBeforeBattleTurnEvent(int battle, int turn);
// Right before the turn is executed (battle index, turn).
void NPC_Lua_FireBeforeBattleTurnStartEvent(int battle, int turn);
// Right after the turn and the win test (battle index, turn before it is raised).
void NPC_Lua_FireAfterBattleTurnEvent(int battle, int turn);
// The next wave chosen by script (battle index, next-battle argument): the answer table as ints
// (non-numbers -1) into `out`; empty without a handler, on a call error (printed) or when the
// answer is no table. True when a handler was called.
bool NPC_Lua_FireBattleNextEnemyEvent(int battle, int argument, std::vector<int32_t>& out);
// A next wave has entered (battle index, encounter index or -1, -1 or the next-battle argument).
void NPC_Lua_FireBattleNextEnemyInitEvent(int battle, int encount, int argument);
// The acting speed of one action (battle index, actor index, action number, side flags, speed).
int NPC_Lua_FireBattleCalcDexEvent(int battle, int actorIndex, int action, int sideFlags, int speed);
// Before and after one action (battle index, actor index, `queue`: the action-queue function).
void NPC_Lua_FireBattleBeforeActionEvent(int battle, int actorIndex, LuaNativeFunction queue);
void NPC_Lua_FireBattleAfterActionEvent(int battle, int actorIndex, LuaNativeFunction queue);
// A script skill (battle index, actor index, the header writer, the hit writer). False when no
// handler is registered (or its global is no function); a failing call is printed.
bool NPC_Lua_FireBattleLuaSkillEvent(int battle, int actorIndex, LuaNativeFunction header,
                                     LuaNativeFunction hit);
// The surprise of a new battle (battle index, computed surprise 0-2). Default `surprise`.
int NPC_Lua_FireBattleSurpriseEvent(int battle, int surprise);
// Before the first command request of a battle (battle index).
void NPC_Lua_FireBattlePreEvent(int battle);
// A battle has started (battle index); with a handler registered and no script state it prints
// "Script_Lua is NULL".
void NPC_Lua_FireBattleStartEvent(int battle);
// The dodge rate in 1/10,000 (battle index, attacker index, defender index, rate). Default `rate`.
int NPC_Lua_FireBattleDodgeRateEvent(int battle, int attackerIndex, int defenderIndex, int rate);
// The critical rate in 1/10,000 (attacker index, defender index, rate). Default `rate`.
int NPC_Lua_FireCalcCriticalRateEvent(int attackerIndex, int defenderIndex, int rate);
// The tribe rate (attacker index, defender index, rate). Default `rate`.
int NPC_Lua_FireTribeRateEvent(int attackerIndex, int defenderIndex, int rate);
// The power rate of attack magic on one target (battle index, caster index, target index, rate as a
// real number): a numeric answer replaces the rate. Fired only when a handler is registered; a
// failing handler is printed and keeps the rate.
double NPC_Lua_FireBattleMagicDamageRateEvent(int battle, int casterIndex, int targetIndex, double rate);
// The magic resistance percent of a target (battle index, caster index, target index, resistance).
// Default `resistance`.
int NPC_Lua_FireBattleMagicRssRateEvent(int battle, int casterIndex, int targetIndex, int resistance);
// Whether a dummy doll acts (defender index, battle index, damage, kind); 0 keeps it from acting.
// Default 1.
int NPC_Lua_FireCheckDummyDollEvent(int defenderIndex, int battle, int damage, int kind);
// A status chance (battle index, attacker index, defender index, roll or type, rate). Default `rate`.
int NPC_Lua_FireBattleStatusResistanceEvent(int battle, int attackerIndex, int defenderIndex, int roll,
                                            int rate);
// A fighter's status turn (battle index, character index). Answer not used.
void NPC_Lua_FireBattleStatusReflectionEvent(int battle, int charIndex);
// A player's battle state was reset (character index). Answer not used.
void NPC_Lua_FireResetCharaBattleStateEvent(int charIndex);
// The FP cost of a technique (character index, technique id, cost). Default `cost`.
int NPC_Lua_FireCalcFpConsumeEvent(int charIndex, int techId, int cost);
// "GetExpEvent" (character index, experience gained): the experience to apply, default `exp`.
// With a handler registered: -1 without a script state (printed), -2 for a character that is not
// a live record, -3 for a negative own index.
int NPC_Lua_FireGetExpEvent(Chara* chara, int exp);
// After a level-up (character index, levels gained). Answer not used.
void NPC_Lua_FireCharaAfterUpLevelEvent(int charIndex, int levels);
// Whether an event has a handler: NPC_Lua_GetEventFunc (lua/lua_services.h).

// ---- summoning in battle ---------------------------------------------------------------------------
// "BattleSummonEnemyEvent" (battle index, summoner index, enemy id, 0, 0): true when the answer is a
// table of exactly three numbers, then held in `out` as {enemy id, level, level spread}; any other
// answer (or none) keeps the summoner's own choice.
bool NPC_Lua_NL_BattleSummonEnemyCallBack(int battle, Chara* summoner, int enemyId, int out[3]);
// An enemy was summoned (battle index, summoner index, summoned enemy index). Answer not used.
void NPC_Lua_FireBattleSummonedEnemyEvent(int battle, int summonerIndex, int summonedIndex);
