#pragma once
// What start-up and the main loop call of the battle engine: the battle table with the records
// the battle step reads and writes, and the engine steps that the battle step calls.

#include <array>
#include <cstdint>

struct BattleActionItem;
struct Chara;
struct ExtData;
struct GuildRecord;
struct lua_State;

// ---- start-up (1 on success, 0 stops start-up) ------------------------------------------------
int BATTLE_InitBattleArray(int num);
int BATTLE_ReadRssFile();

enum BattleState : int32_t {
    BATTLE_STATE_NONE = 0,
    BATTLE_STATE_INIT = 1,    // start
    BATTLE_STATE_BATTLE = 2,  // running
    BATTLE_STATE_FINISH = 3,  // over
    BATTLE_STATE_WATCH = 6,   // 6-10: watch states
    BATTLE_STATE_WATCH_TURNSTART = 7,
    BATTLE_STATE_WATCH_COUNTED = 8,
    BATTLE_STATE_WATCH_WAIT = 9,
    BATTLE_STATE_WATCH_REARM = 10,
};
enum BattleType : int32_t {
    BATTLE_TYPE_NORMAL = 1,
    BATTLE_TYPE_P_vs_P = 2,
    BATTLE_TYPE_WATCH = 3,
    BATTLE_TYPE_BOSS = 5,
};
// Bits of `BattleRecord::flags`.
enum BattleRecordFlag : int32_t {
    BATTLE_FLG_NOPENALTY = 0x1,     // a duel without duel-point penalties
    BATTLE_FLG_DUELKNOCKOUT = 0x2,  // a player was knocked out in a duel-point battle
    BATTLE_FLG_SPECIAL = 0x4,       // no surprise, no riding or battle skill experience
    BATTLE_FLG_GUILDMONSTER = 0x10,
};

// A character's battle mode (slot CHAR_BATTLEMODE).
enum BattleMode : int32_t {
    BATTLE_CHARMODE_NONE = 0,       // not in battle
    BATTLE_CHARMODE_INIT = 1,       // entered
    BATTLE_CHARMODE_C_WAIT = 2,     // choosing a command
    BATTLE_CHARMODE_C_OK = 3,       // command chosen
    BATTLE_CHARMODE_RESCUE = 5,     // joined during a turn: acts from the next request
    BATTLE_CHARMODE_FINAL = 6,      // leaving (or blown off the field)
    BATTLE_CHARMODE_WATCHINIT = 8,  // watching
    BATTLE_CHARMODE_RIDE = 9,       // riding: the ride pet chooses
};
// Bits of a character's battle work flags (slot CHAR_BATTLEFLG).
enum BattleCharaFlag : int32_t {
    CHAR_BATTLEFLG_DIEPOINT = 0x1,    // knocked out or removed in this battle
    CHAR_BATTLEFLG_STATUS = 0x4,      // cleared with the entry status
    CHAR_BATTLEFLG_REQUEST = 0x8,     // cleared at each command request
    CHAR_BATTLEFLG_HEALLOYAL = 0x20,  // loyalty for healing already given
    CHAR_BATTLEFLG_NOLIFE = 0x40,     // non-living enemy: always blown away when knocked out
    CHAR_BATTLEFLG_NODODGE = 0x80,    // the next dodge roll is skipped and it does not counter
    CHAR_BATTLEFLG_NOSOUL = 0x100,    // no soul loss
    CHAR_BATTLEFLG_ESCAPED = 0x200,
    CHAR_BATTLEFLG_NOCAPTURE = 0x400,  // may not be captured
    CHAR_BATTLEFLG_SOULSFULL = 0x800,  // with SOULLOST: the lost souls stayed at five
    CHAR_BATTLEFLG_SOULKEPT = 0x1000,  // a revival recalls no soul
    CHAR_BATTLEFLG_SOULLOST = 0x4000,  // lost a soul in this battle, a revival recalls it
    // A parameter change (attack, defence, agility or recovery up or down) holds.
    CHAR_BATTLEFLG_PARAMCHANGE = 0x40000,
};

// Entry numbers: side x 10 + the position number (0-9 side 0, 10-19 side 1); 50 and 51 the extra
// slot of side 0 and side 1.
constexpr int BATTLE_ENTRY_MAX = 10;
constexpr int BATTLE_ENTRY_EXTRA0 = 50;
constexpr int BATTLE_ENTRY_EXTRA1 = 51;
constexpr int BATTLE_ENTRY_DATANUM = 78;
// Numbers of a `BattleEntry`'s values (0-1 hold the occupant's pointer); scripts address the entry by
// the same numbers.
enum BattleEntryField : int {
    BATTLE_ENTRY_BID = 2,       // position number 0-9, -1 free; + 100 once the occupant left
    BATTLE_ENTRY_SIDE = 3,      // 0 or 1, -1 free
    BATTLE_ENTRY_ESCAPE = 4,    // escape attempts so far
    BATTLE_ENTRY_FLG = 5,       // bit 0: blown off the field; bit value 4: no battle skill experience
    BATTLE_ENTRY_POSITION = 6,  // 1 when the position number is below 5, else 0
    BATTLE_ENTRY_RECOVERY = 7,  // per-turn recovery + 10,000 x technique level
    BATTLE_ENTRY_AMNESIA = 8,   // turns of amnesia left
    BATTLE_ENTRY_MAGICDAMAGE = 9,
    BATTLE_ENTRY_GUARDIAN = 10,  // guarded position, -1 none (-1 at every command request)
    BATTLE_ENTRY_DUELPOINT = 11,
    BATTLE_ENTRY_GETPET = 12,     // pet slot of the pet sharing the experience, -1 none
    BATTLE_ENTRY_SKILLEXP1 = 13,  // 13-27: skill experience per skill slot 0-14; 28-42 slots 15-29
    BATTLE_ENTRY_SKILLEXP15 = 27,
    BATTLE_ENTRY_SKILLEXPWORK = 28,  // 28-42
    BATTLE_ENTRY_SKILLLEVELUP = 43,  // bit per skill slot that rose a level
    BATTLE_ENTRY_HIT = 44,
    BATTLE_ENTRY_DANCETURN = 45,
    BATTLE_ENTRY_DAMAGEUP1 = 46,         // active above 0
    BATTLE_ENTRY_DAMAGEUP2 = 47,         // extra percent
    BATTLE_ENTRY_PARAMETERUPDOWN1 = 48,  // -1 none
    BATTLE_ENTRY_PARAMETERUPDOWN2 = 49,
    BATTLE_ENTRY_WAITTURN = 50,
    BATTLE_ENTRY_TAUNTCHARA = 51,
    BATTLE_ENTRY_TAUNTTURN = 52,
    BATTLE_ENTRY_TAUNTRATE = 53,
    BATTLE_ENTRY_TAUNTDAMAGE = 54,
    BATTLE_ENTRY_TAUNTED = 55,
    BATTLE_ENTRY_DEFUP = 56,  // 56-59: status values 12-15
    BATTLE_ENTRY_ATKUP = 57,
    BATTLE_ENTRY_AGLUP = 58,
    BATTLE_ENTRY_RCVUP = 59,
    BATTLE_ENTRY_PROVOKED = 60,
    BATTLE_ENTRY_ATKABSORB = 61,  // 61-70: status values 0-9
    BATTLE_ENTRY_ATKREFLECT = 62,
    BATTLE_ENTRY_ATKNULLIFY = 63,
    BATTLE_ENTRY_MAGABSORB = 64,
    BATTLE_ENTRY_MAGREFLECT = 65,
    BATTLE_ENTRY_MAGNULLIFY = 66,
    BATTLE_ENTRY_POISON = 67,
    BATTLE_ENTRY_SLEEP = 68,  // the occupant chooses no command while above 0
    BATTLE_ENTRY_STONE = 69,  // likewise
    BATTLE_ENTRY_DRUNK = 70,
    BATTLE_ENTRY_CONFUSION = 71,     // status value 11
    BATTLE_ENTRY_AMNESIAFLAG = 72,   // sealed skills, bit per skill slot (status value 26)
    BATTLE_ENTRY_RECOVERYTURN = 73,  // status value 17
    BATTLE_ENTRY_ATTRREVERSE = 74,   // status value 18
    BATTLE_ENTRY_GETITEM1 = 75,      // 75-77: item indexes won, -1 none
    BATTLE_ENTRY_GETITEM2 = 76,
    BATTLE_ENTRY_GETITEM3 = 77,
};
struct alignas(8) BattleEntry {
    int32_t data[BATTLE_ENTRY_DATANUM];
};
// The occupant of an entry, or null.
Chara* BATTLE_getEntryChara(const BattleEntry* e);
void BATTLE_setEntryChara(BattleEntry* e, Chara* chara);

// One slot pair (slot k and slot k + 5) of a side in a guild-monster battle.
struct BattleGuildMonsterColumn {
    GuildRecord* guild;  // guild of the player in slot k
    int32_t gauge[3];    // per guild monster: -1 no usable monster, else its charge
    int32_t early;       // cleared in the first turns
};

struct BattleSide {
    int32_t enemySide;      // 1: AI-controlled enemies; such a side counts as having chosen
    int32_t flags;          // bit 0: surprised this battle; bit 1: cleared for both sides of a duel
    int32_t duelPointPool;  // duel points shared out at the end of a duel-point battle
    BattleEntry entry[BATTLE_ENTRY_MAX];
    BattleEntry extra;  // entry number 50 (side 0) or 51 (side 1)
    BattleGuildMonsterColumn guildColumn[5];
    int32_t sideTechId;     // technique standing over the side, 0 none
    int32_t sideTechTurns;  // its remaining turns
};

// One battle. The "work" values belong to the turn cycle and the battle actions.
struct BattleRecord {
    int32_t use;  // 1 while the battle exists
    int32_t index;
    int32_t watchedBattle;  // a watch battle: the battle it shows
    int32_t state;          // BattleState
    int32_t type;           // BattleType
    int32_t gainMode;       // 1: duel points instead of rewards
    int32_t work1;
    int32_t turn;       // 1 at claim, 0 from the start step, raised after each executed turn
    int32_t turnStart;  // NowTime second of the last command request; watch battles stamp it too
    int32_t work2;
    Chara* creator;
    int32_t winSide;            // -1 undecided
    int32_t fieldAttribute[3];  // attribute (0x10: blocks), turns, value
    int32_t nextEncounter;      // -1 none, -2 ask the script, else an encounter index
    int32_t enemyLevel;         // -1: each enemy's own range
    int32_t levelRange;
    int32_t background;
    int32_t flags;  // BattleRecordFlag
    int32_t side1AvgLevel;
    int32_t side1LevelSum;  // written by the start step
    int32_t side0AvgLevel;
    int32_t side0LevelSum;  // written by the end of battle for the reward pool; 0 at claim
    int32_t expPool;        // experience of the defeated enemies
    int32_t tableValue;     // -1, or the NPC encounter's table value
    int32_t actingSide;     // the side the enemy AI treats as the opponents
    int32_t bodyGuardMark;  // entry number of the full body guard of the current action, -1 none
    int32_t work6;
    BattleSide side[2];
    Chara* snapshotA[2][10];  // players of slots 0-4 at the last command request
    Chara* snapshotB[2][10];  // a second copy
    Chara* opponent;          // the other party of the creation
    int32_t dungeonSeqNo;     // the dungeon of the NPC that started the battle, -1 none
    char winEvent[128];       // script function run when the battle is won
    int32_t winEventSet;
    Chara* winArg;                            // argument of the native win callback
    void (*winCallback)(int battle, Chara*);  // native win callback, or null
    BattleRecord* watcherNext;
    BattleRecord* watcherPrev;
    int32_t startSec;  // wall clock at claim
    int32_t startUsec;
    int32_t surpriseHandled;  // 1 once side 1 started the battle surprised
    uint8_t dexRearrangeSet;
    uint8_t dexRearrangeRate;  // 0-100
    int32_t bgKind;            // 1 encounter, 4 event or mimic, 5 boss, 6 special enemy
    int32_t nextBattleValue;   // argument of a script-made next wave, -1 none (at claim)
    int32_t turnEventMark;     // turn + 1 once BeforeBattleTurnEvent ran; -1 at claim
    int32_t maxCounter;
    int32_t maxCounterSet;
    ExtData* extData;
    int32_t* lootList;  // lootmode 1: 40 ints, -1 free; the first 15 hold loot item indexes
    int32_t lootCount;
    int32_t lastStep;  // NowTime second of the last running step
};
extern BattleRecord* BattleArray;
extern int BattleNum;

// ---- the equipment-wear table ----------------------------------------------------------------------
// Entries of the wear table; chances are in units of 1/100,000.
enum DurabilityWearEntry : int {
    DURABILITY_WEAR_SUPER_CHANCE = 0,   // a SUPER wear ...
    DURABILITY_WEAR_SUPER_PERCENT = 1,  // ... takes this percent of the current durability
    DURABILITY_WEAR_HARD_CHANCE = 2,    // a HARD wear ...
    DURABILITY_WEAR_HARD_PERCENT = 3,   // ... takes this percent of the maximum durability
    DURABILITY_WEAR_LIGHT_CHANCE_A = 4,
    DURABILITY_WEAR_LIGHT_DELTA_A = 5,  // durability change of light wear A
    DURABILITY_WEAR_LIGHT_CHANCE_B = 6,
    DURABILITY_WEAR_LIGHT_DELTA_B = 7,
    DURABILITY_WEAR_ENTRIES = 8,
};
// The wear table every wear roll reads; game-master commands change it while the server runs and it
// is not saved.
extern std::array<int, DURABILITY_WEAR_ENTRIES> DurabilityWearTable;
// Puts the table back to its start values (1, 50, 100, 10, 10000, -2, 20000, -1).
void BATTLE_resetDurabilityWearTable();

// ---- what scripts read and tune --------------------------------------------------------------------
// Writes a cell of the tribe rate table (both tribes 0-11) or of the override map (attacker tribes up
// to 255, keyed with the low byte of the defender's tribe as the lookup reads it).
void BATTLE_setTribeRate(int tribe1, int tribe2, int rate);
// The phase 0-3 of the 7,200-second game day at NowTime: 2 night, 3 morning, 0 day, 1 evening.
int BATTLE_AI_getDayPhase();

// ---- what the Battle script module reads and steers (lua/lua_battle.cpp) ---------------------------
// The engine's own lookups and rates as its headers declare them (battle/battle_record.h, battle_entry.h,
// battle_action.h, battle_damage.h, battle_movie.h).
int BATTLE_getCharaEntryNo(int battle, Chara* chara);
BattleEntry* BATTLE_getCharaEntry(Chara* chara);
int BATTLE_checkPosition(Chara* actor, int targetEntry);
int BATTLE_calcAttributeRate(Chara* attacker, Chara* defender);
int BATTLE_calcTribeDmgRate(Chara* attacker, Chara* defender);
int BATTLE_getTribeRate(int tribe1, int tribe2);
int BATTLE_movieAppend(const char* token);

// Actions scripts queue during BattleBeforeActionEvent and BattleAfterActionEvent; the turn runs them
// after each of the two events.
constexpr int BATTLE_ACTIONQUEUE_MAX = 100;
struct BattleQueuedAction {
    Chara* chara;
    int kind;
    int target;
    int techId;
};
extern BattleQueuedAction BattleActionQueue[BATTLE_ACTIONQUEUE_MAX];
extern int BattleActionQueueCount;
// The battle whose action events are running, -1 outside them: the queue takes only its fighters.
extern int BATTLE_actionQueueBattle;
// The queue function handed to the action events (character index, kind, target, technique id); the
// Battle script module defines it.
int BATTLE_enqueueAction(lua_State* L);

// ---- battle creation -------------------------------------------------------------------------------
// When the first of the ten positions is -1: one of three fixed orders chosen at random, then ten
// swaps of two random positions. An order already set is left alone.
void BATTLE_shuffleEnemyPosition(int order[10]);
// Ten swaps of two random positions of an order (a script battle's enemies start from places 0-9).
void BATTLE_swapEnemyPositions(int order[10]);

// ---- the battle step of the main loop ------------------------------------------------------------
// Every pass: the battle step of every battle record, in index order. Due turns beyond the pass's
// turn budget (1 ms of battle work; the first due turn always runs) wait for the next pass.
void BATTLE_runBattleSteps();
void BATTLE_setTurnBudgetUs(int64_t us);
// Moves one battle on according to its state (start, turns, end, watching).
void BATTLE_battleStep(int battle);

// ---- engine steps the battle step of the main loop calls -----------------------------------------
// Stores both sides' average levels (living, not knocked out) in the record; the side-0 average.
int BATTLE_updateSideLevels(int battle);
// 0 none, 1 side 1 surprised, 2 side 0 surprised.
int BATTLE_calcSurprise(int battle);
// Moves the fighter of the entry to the other row (the action list follows it unless `quiet`).
void BATTLE_changePosition(BattleActionItem* actionList, int battle, int entryNumber, int actionCount,
                           int quiet);
void BATTLE_requestCommands(int battle);
void BATTLE_turnStep(int battle);
void BATTLE_FinishBattle(int battle);
// 0 while the command phase is younger than 420 seconds; else 1 after removing the players still
// choosing.
int BATTLE_kickIdlePlayers(int battle);
void BATTLE_talkToChara(Chara* chara, const char* text);
void BATTLE_ResetCharaBattleState(Chara* chara);

// ---- a player leaving its battle at logout or on the way back to its login point ------------------------
// Duel escape points, the duel points of a player-against-player battle, the fame change of kind 6
// and the exit from the battle.
void BATTLE_leaveAtLogout(Chara* chara);

// ---- entering and leaving (battle/battle_join.cpp) --------------------------------------------------
// Puts the character into the running battle beside `other`: 0, 3 no valid side, 6 bad character,
// 7 bad battle, else the entry code.
int BATTLE_JoinBattle(Chara* chara, Chara* other);
// Removes one character from a battle and undoes what the battle changed on it: 0, 2 record not in
// use, 6 bad character, 7 bad battle index.
int BATTLE_ExitChara(Chara* chara, int battle);
// The player's request to leave its battle (or to stop watching).
void BATTLE_leaveByClient(Chara* chara);

// ---- battle commands (battle/battle_command.cpp) -------------------------------------------------------
// Checks and stores a fighter's command (kind, target, technique id or, for kind 9, the bag slot) in
// its first or second command slots (a riding player's in its ride pet's); a forged command is
// printed as a cheat, replaced by a harmless one and, with `anitcheatingflg`, disables the account.
void BATTLE_SetCommand(Chara* chara, int kind, int target, int techId);
// The pet command that does nothing (kind 0) aimed at `target`.
void BATTLE_setDefaultCommand(Chara* chara, int target);
// The force points the technique costs the character (through CalcFpConsumeEvent).
int BATTLE_calcTechFpCost(Chara* chara, int techId);
// The passive technique of a worn suit set that a command with `techId` on `target` may fire: 1 when
// it fired and set an extra command, else 0.
int BATTLE_rollPassiveTech(Chara* chara, int techId, int target);

// ---- enemy speech (battle/battle_speech.cpp)
// --------------------------------------------------------------- The lines the enemy of the entry (every
// enemy of side 1 for events 1 and 2, the turn's start and end) says for event kind `event`: 3 and 4 before
// and after its action, 5 + 2 x a and 6 + 2 x a for its battle action a, 25 knocked out (into the speech
// buffer), 26 the battle started (talk to the party of the battle's creator). 1 when a line was said, else -1
// (always in battles between players).
int BATTLE_EnemyTalk(int battle, int event, int entryNo);

// ---- engine functions whose own subsystems come later (battle/battle_pending.cpp) -------------------------
// Option "DD:" of the character's current technique (-1 for an item command or no technique), and the
// number of targets ("AN:" to "AM:") of its "AM:" option.
int BATTLE_getTechOptionDD(Chara* chara);
int BATTLE_getTechOptionAM(Chara* chara);
// Option `key` (with its colon) of the character's current technique after the option hook; 1 when
// the character has no technique or the option no number.
int BATTLE_getTechOptionInt(Chara* chara, const char* key);

// ---- watching battles (battle/battle_watch.cpp) ----------------------------------------------------------
// The character that follows the player, if any, starts watching the battle the player has just
// entered (with its own party).
void BATTLE_startLinkedWatch(Chara* chara);
// Windows 5 and 369: the player chose whose battle to watch (text: the choice number); only the window
// that offered the stored list is answered from it, every other answer gets "dAgg" 0 0.
void BATTLE_answerWatchWindow(Chara* chara, int window, int button, const char* text);
// The watcher and its party start watching the running battle (battle mode, battle index): 0 when the
// watch battle was made, else an error code.
int BATTLE_CreateWatchBattle(Chara* watcher, int battleMode, int battleIndex);

// ---- healing in battle (battle/battle_heal.cpp) ----------------------------------------------------------
// Heals the fighters of `targetCode` in HP (mode 0) or FP (mode 1) by a recovery item (the healer's
// command kind 9) or by heal magic: 1 when something was healed (an item is then used up), else 0.
int BATTLE_HealMagic(int battle, int healerEntry, int targetCode, int mode, int power, int bonus);

// ---- items spent in battle (battle/battle_item.cpp) ------------------------------------------------------
// Takes the units "ItemConsumeEvent" decides (one by default) of the item in the slot and writes the
// ITEM log line "ItemDel": -1 for an empty slot, 0 for an index that is no live item, else 1.
int BATTLE_deleteUsedItem(Chara* chara, int slot);
// The bomb of the slot thrown at the character's command target during its item action: needs a skill
// listing the bomb technique, an explosive item, a target and the FP; the bomb is used up when thrown.
void BATTLE_useAttackItem(Chara* chara, int slot);

// ---- creating battles (battle/battle_create.cpp) -------------------------------------------------------
// Return codes of both creators: 0 created; 1 no free battle record; 6 bad character; 7 bad battle index
// while entering enemies; 8 no enemies; 9 a character is already in a battle; 10 both duellists lead
// the same party; 11 avoided by incense; any other code of BATTLE_NewEntry when entering enemies fails.
// type: 0 walking encounter, 1 an encounter id from `other`'s encounter list, 2 mimic box, 3 mimic box
// of item 18004, 4 item-box NPC. `other` may be null for types 0, 2 and 3.
int BATTLE_CreateVsEnemy(Chara* chara, int type, Chara* other);
// A duel of a and b with their parties (a on side 0).
int BATTLE_CreateVsPlayer(Chara* a, Chara* b);
// ---- battles of scripts (battle/battle_script.cpp) ------------------------------------------------------
// A duel of two players started by a script (both valid players): the battle index, or -3 when either
// is fighting (both told), the first one's cell is unknown, they are one character or in one party, no
// record is free or a side cannot enter (the half-made battle undone, the first one's client told).
int BATTLE_scriptDuel(Chara* a, Chara* b);
// A valid character taken out of its battle by a script: the escape penalty and duel points once the
// battle ran a turn, a player's fame change for leaving, then the exit; 0, or -4 for a battle index
// outside the table.
int BATTLE_scriptExit(Chara* c);
// The encounter row of a mimic box of that kind (1, else the common row), -1 when the id has no row.
int ITEMBOX_getMimicEncountIndex(int kind);

// ---- what the script game API sets and reads of battles --------------------------------------------------
// Pets whose RandomShot without a bow is a normal attack while the switch is off; kept by the script
// function NLG.SetPetRandomShot (battle/battle_action.cpp).
void BATTLE_setPetRandomShotSwitch(int on);
void BATTLE_setPetRandomShotPet(int petId, bool listed);
// The phase 0-3 of the 7,200-second game day (the enemy AI; also NLG.GetGameTime).
int BATTLE_AI_getDayPhase();
// Takes a broken item out of the character's slot and deletes it, then tells the client (and, for a
// pet, its owner); an immutable or unbreakable item stays where it is, marked as announced. 1 when
// removed or kept that way, 0 for a bad item or one the slot does not hold (battle/battle_wear.cpp;
// also Item.Kill).
int BATTLE_deleteBattleItem(Chara* chara, int itemIndex, int slot);

// ---- what the game-master commands set and start ----------------------------------------------------------
// Percent (15 at start, never negative, not saved) that raises the physical damage of players; the
// "rescue" command sets it (battle/battle_damage.cpp).
extern int BATTLE_rescueRate;
// The player's request to watch the battle on the cell it faces: one battling player there is
// watched at once, two to seven are offered in choice window 5; every refusal answers "dAgg" 0 0
// (battle/battle_watch.cpp).
void BATTLE_watchFromMap(Chara* player);
