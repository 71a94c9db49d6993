#pragma once
// One fighter's action of a turn: the command kinds the turn dispatches on, the values every action
// routine reads while one action runs, and the dispatch itself with the small actions it carries out
// on its own (guard, item use, Assassin, FirstAttack's waiting, the side technique, the script skill).

#include <cstdint>

#include "battle/battle_services.h"

struct BattleActionItem;
struct Chara;
struct lua_State;

// The command kinds of the first command slot (425); a technique's handler row carries its kind.
enum BattleCommandKind : int {
    BATTLE_COM_NONE = 0,       // TECH_None
    BATTLE_COM_GUARD = 1,      // TECH_NormalGuard
    BATTLE_COM_POSITION = 2,   // TECH_Position
    BATTLE_COM_EQUIP = 3,      // client equipment command
    BATTLE_COM_ATTACK = 4,     // TECH_NormalAttack
    BATTLE_COM_ESCAPE = 6,     // client escape command
    BATTLE_COM_PETSWITCH = 7,  // client pet command
    BATTLE_COM_ITEM = 9,       // client item command
    BATTLE_COM_CLEAR = 14,
    BATTLE_COM_CONTINUATIONATTACK = 16,
    BATTLE_COM_PARAMETER = 17,
    BATTLE_COM_SPIRACLESHOT = 18,
    BATTLE_COM_GUARDBREAK = 22,
    BATTLE_COM_FORCECUT = 23,
    BATTLE_COM_RANDOMSHOT = 24,
    BATTLE_COM_PANICATTACK = 25,
    BATTLE_COM_ASSASSIN = 26,
    BATTLE_COM_RANBU = 27,
    BATTLE_COM_ATTACKALL = 28,
    BATTLE_COM_DETECTENEMY = 29,
    BATTLE_COM_URGENTALLOWANCE = 30,
    BATTLE_COM_URGENTMEDIC = 31,
    BATTLE_COM_INDIRECTSTATUSATTACK = 32,
    BATTLE_COM_AXEBOMBER = 33,
    BATTLE_COM_ULTIMATEATTACK = 34,
    BATTLE_COM_PICKPOCKET = 35,
    BATTLE_COM_RCVUP = 36,
    BATTLE_COM_PARRYING = 37,
    BATTLE_COM_THROWITEM = 38,  // no technique row: the thrown bomb
    BATTLE_COM_PROVOCATION = 39,
    BATTLE_COM_BODYGUARD = 40,
    BATTLE_COM_MIKAWASHI = 41,
    BATTLE_COM_CROSSCOUNTER = 42,
    BATTLE_COM_SPECIALGUARD = 43,
    BATTLE_COM_MAGICGUARD = 44,
    BATTLE_COM_HEALMAGIC = 45,
    BATTLE_COM_ATTACKMAGIC = 46,
    BATTLE_COM_DORAIN = 47,
    BATTLE_COM_STATUSCHANGE = 48,
    BATTLE_COM_STATUSRECOVER = 49,
    BATTLE_COM_REVIVE = 50,
    BATTLE_COM_REFLECTION_PHYSICS = 51,
    BATTLE_COM_ABSORB_PHYSICS = 52,
    BATTLE_COM_INEFFECTIVE_PHYSICS = 53,
    BATTLE_COM_ABSORB_MAGIC = 54,
    BATTLE_COM_REFLECTION_MAGIC = 55,
    BATTLE_COM_INEFFECTIVE_MAGIC = 56,
    BATTLE_COM_LPRECOVERY = 57,
    BATTLE_COM_TREATTYPE = 58,
    BATTLE_COM_REVERSETYPE = 59,
    BATTLE_COM_CONSENTRATION = 60,
    BATTLE_COM_STEAL = 64,
    BATTLE_COM_DANCE = 66,
    BATTLE_COM_DEFUP = 67,
    BATTLE_COM_DEFDOWN = 68,
    BATTLE_COM_ATKUP = 69,
    BATTLE_COM_ATKDOWN = 70,
    BATTLE_COM_AGLUP = 71,
    BATTLE_COM_AGLDOWN = 72,
    BATTLE_COM_DEATH = 73,
    BATTLE_COM_STATUSATTACK = 74,
    BATTLE_COM_EQUIPBREAKATTACK = 75,
    BATTLE_COM_GOLDATTACK = 76,
    BATTLE_COM_ENERGYDRAIN = 77,
    BATTLE_COM_BOMB = 78,
    BATTLE_COM_SACRIFICE = 79,
    BATTLE_COM_BLOODATTACK = 80,
    BATTLE_COM_SUMMON = 81,
    BATTLE_COM_EARTHQUAKE = 82,
    BATTLE_COM_RCVDOWN = 83,
    BATTLE_COM_DELAYATTACK = 2500,
    BATTLE_COM_WATTACK = 2501,
    BATTLE_COM_FULLBODYGUARD = 2502,
    BATTLE_COM_FIRSTATTACK = 2503,
    BATTLE_COM_WAIT = 2504,  // set by FirstAttack and by the command check while a wait lasts
    BATTLE_COM_COPY = 2505,
    BATTLE_COM_MADMAX = 2506,
    BATTLE_COM_RIDER = 2507,  // TECH_Rider, TECH_RiderPet
    BATTLE_COM_RIDERBREAK = 2508,
    BATTLE_COM_MAGICMISSILE = 2509,
    BATTLE_COM_ACID = 2600,
    BATTLE_COM_MONWIND = 2601,   // TECH_MonWind, TECH_Barrier
    BATTLE_COM_SIDETECH = 2602,  // no technique row
    BATTLE_COM_REBIRTH = 3000,   // client rebirth command
    BATTLE_COM_BLASTWAVE = 4000,
    BATTLE_COM_TAUNT = 4001,
    BATTLE_COM_MADMAXEX = 4002,
    BATTLE_COM_GUARDBREAKEX = 4003,
    BATTLE_COM_LUA = 8000,
    BATTLE_COM_STATUSRESISTANCE = 8001,
    BATTLE_COM_DEADRUN = 8002,
};

constexpr int BATTLE_ACTION_TARGETMAX = 40;  // entries of an action's target list

// What the turn loop hands over for one action (it owns the storage and reuses it).
struct BattleActionContext {
    int battle;
    Chara* actor;  // for a player riding a pet: the record whose command slots hold the action
    int actorEntry;
    int* statusRefresh;            // 1 before the action; cleared by the kinds that need no status token
    int* openAction;               // 1 while a movie block still waits for its "FF|"
    BattleActionItem* actionList;  // the turn's ordered action list, handed on unchanged
    int actionCount;
    int* targets;  // up to BATTLE_ACTION_TARGETMAX entry numbers ended by -1: room for 41 ints
};

// The hit routine a repetition loop calls per target: (battle, attacker entry, target entry, mode) ->
// -1 re-aim, 2 answered, 3 cut off, else resolved.
using BattleHitRoutine = int (*)(int battle, int attackerEntry, int targetEntry, int mode);

// Where the dispatch checks the actor's FP against the technique's price.
enum class BattleFpCheck : uint8_t {
    None,          // the routine checks it, or the kind costs nothing
    First,         // before anything else
    AfterOptions,  // after the technique's options were read
};
// Where the dispatch takes the technique's FP.
enum class BattleFpTaken : uint8_t {
    ByRoutine,  // the routine takes it itself, or the kind costs nothing
    BeforeRoutine,
    AfterRoutine,
};

struct BattleActionCall;  // one dispatched action: the context, kind, repeat count, command target, options

// One row of the dispatch: what the dispatch does around the routine of one command kind.
struct BattleActionRow {
    int kind;
    const char* routineName;
    BattleFpCheck fpCheck;
    BattleFpTaken fpTaken;
    bool refreshCleared;  // no status token follows the action
    bool needsFighter;    // nothing without a battle and a valid character in the actor's entry
    bool closesNoBlock;   // the action always leaves the open-action flag 0
    bool (*options)(BattleActionCall&);  // reads the power, rate, bonus; false: nothing happens
    void (*routine)(BattleActionCall&);
    BattleHitRoutine hit;  // the repetition loop's hit routine
};

// The row of a command kind, null for the kinds that do nothing.
const BattleActionRow* BATTLE_findActionRow(int kind);
int BATTLE_actionRowCount();
const BattleActionRow& BATTLE_actionRowAt(int i);

// The action values of the running action.
extern int BATTLE_actionWeaponClass;   // 4, 5, 6 the long-range classes, -1 no weapon
extern int BATTLE_actionWeaponMotion;  // 1, 2 or 3: the motion field of the "SKL|" headers
extern float BATTLE_actionDamageRate;  // 1.0 at the start of every action

// Script-skill state of command kind 8000.
extern int BATTLE_luaSkillPending;  // 1 from the start of a script skill until its header is written
extern int BATTLE_luaSkillBattle;
extern int BATTLE_luaSkillEntry;

// Carries out the actor's command (kind in slot 425) for one action.
void BATTLE_doAction(BattleActionContext& ctx);

// The option `key` of the character's current technique (slot 427) passed through TechOptionEvent;
// `defaultValue` for no technique, an id outside the id map or one that maps to no row.
int BATTLE_getTechOptionScaled(Chara* chara, const char* key, int defaultValue);

// The two native functions the script-skill event receives (technique id, motion, entry / target,
// flags, damage).
int BATTLE_luaSkillHeader(lua_State* L);
int BATTLE_luaSkillHit(lua_State* L);

// The setters of the pets' random-shot switch and ids are in battle/battle_services.h.
// The switch and the ids as the turn's weapon check reads them.
int BATTLE_getPetRandomShotSwitch();
bool BATTLE_isPetRandomShotListed(int petId);

// The reach rule of close-range actions: 1 when the actor can reach the target entry (0-19), 0 when
// the rows cover the target.
int BATTLE_checkPosition(Chara* actor, int targetEntry);

// ---- routines of command kinds the dispatch hands on; the pet action, the barriers, riding, magic
// missile and rebirth are still least forms in battle/battle_pending.cpp ----
void BATTLE_EquipChange(int battle, int entryNo);
void BATTLE_Escape(int battle, int entryNo);
void BATTLE_PetSwitch(int battle, int entryNo);
void BATTLE_DetectEnemy(int battle, int entryNo);
void BATTLE_UrgentAllowance(int battle, int entryNo);
void BATTLE_UrgentMedic(int battle, int entryNo);
void BATTLE_UltimateAttack(int battle, int entryNo);
void BATTLE_PickPocket(int battle, int entryNo);
void BATTLE_ParameterUpDown(int battle, int entryNo);
void BATTLE_Provocation(int battle, int entryNo);
// Healing, status recovery, revival and concentration (battle/battle_heal.cpp). BATTLE_HealMagic:
// also in battle/battle_services.h, for recovery items.
int BATTLE_HealMagic(int battle, int healerEntry, int targetCode, int mode, int power, int bonus);
void BATTLE_AttackMagic(int battle, int casterEntry, int targetCode, int power);
void BATTLE_StatusChange(int battle, int entryNo);
// The answer of BATTLE_consumeTechFp once the cure ran; 0 when it stopped before.
int BATTLE_StatusRecover(int battle, int healerEntry, int targetCode);
void BATTLE_Revive(int battle, int healerEntry, int targetCode, int power, int way, int bonus);
void BATTLE_ReflectionBarrier(int battle, int entryNo);
void BATTLE_TreatType(int battle, int entryNo);
void BATTLE_ReverseType(int battle, int entryNo, int targetCode);
void BATTLE_Consentration(int battle, int healerEntry, int targetCode, int power, int bonus);
void BATTLE_Steal(int battle, int entryNo);
void BATTLE_Dance(BattleActionItem* list, int battle, int entryNo, int count);
// Area and sacrifice magic (battle/battle_area_magic.cpp): death, bomb, sacrifice, earthquake.
void BATTLE_Death(int battle, int casterEntry, int targetCode);
void BATTLE_EquipBreakAttack(int battle, int entryNo);
void BATTLE_Bomb(int battle, int casterEntry, int targetCode);
void BATTLE_Sacrifice(int battle, int casterEntry, int targetCode);
void BATTLE_Summon(int battle, int entryNo);
void BATTLE_EarthQuake(int battle, int casterEntry, int targetCode);
void BATTLE_Copy(int battle, int entryNo);
void BATTLE_Rider(int battle, int entryNo, int dismount);
void BATTLE_RiderBreak(int battle, int entryNo);
// Separates a rider and its pet inside the battle; `flags` goes into the separation record.
void BATTLE_unmountRider(int battle, Chara* rider, Chara* pet, int flags);
void BATTLE_MagicMissile(int battle, int casterEntry);
void BATTLE_Acid(int battle, int entryNo);
void BATTLE_MonWind(int battle, int entryNo);
// 1 when the rebirth switch was made, -1 when nothing changed.
int BATTLE_Rebirth(int battle, int entryNo, int on);
