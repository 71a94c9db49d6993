#pragma once
// The NPC types of the generated dungeons and the field: the pilot that exchanges an item with a party,
// the mine master that watches for the mine-floor mark, the standing enemy and the boss box.
// (NPC_StandEnemyEncount, which the walk calls, is declared in npc/npc_services.h.)

#include <cstdint>

#include "npc/npc_shop.h"

struct Chara;

// The rows of the types, run by the shared dispatcher (npc/npc_shop.h).
extern const NpcShopType NpcStandEnemyType;  // 9
extern const NpcShopType NpcBossBoxType;     // 10
extern const NpcShopType NpcPilotType;       // 11
extern const NpcShopType NpcMineMasterType;  // 13

// ---- pilot ------------------------------------------------------------------------------------------------
// The line ("P|" and the text, colour 0, size 0) to every connected player of the player's party (the
// player alone outside a party), spoken by the NPC's object, or by none for a null NPC.
void NPC_talkToParty(Chara* player, Chara* npc, const char* text);

// ---- mine master ------------------------------------------------------------------------------------------
// The item id of the mine-floor mark a fallen dungeon boss leaves; its memo holds the winner's name.
constexpr int NPC_MINEMARK_ITEMID = 19111;
// Every 10 seconds until the mark lies on the watched cell.
void NPC_MineMasterLoop(Chara* npc);

// ---- standing enemy ---------------------------------------------------------------------------------------
// The battle start by a step (1) or a talk (2).
constexpr int NPC_STANDENEMY_BY_STEP = 1;
constexpr int NPC_STANDENEMY_BY_TALK = 2;
// The battle start by an event script: a talk trigger, started for the leader of a talking member.
constexpr int NPC_STANDENEMY_BY_EVENT = 3;
// Fields of the parameter block that an event NPC's battle end reads.
constexpr int NPC_STANDENEMY_WORK_TRIGGER = 29;    // 1 step, 2 talk, 3 both
constexpr int NPC_STANDENEMY_WORK_HIDDENMIN = 39;  // minutes hidden after a defeat, 0 stays
constexpr int NPC_STANDENEMY_WORK_RETURNAT = 40;   // NowTime second of its return
// Clears the parameter block and fills it from the '|' fields 0 to 22 of the argument text; a missing
// trigger is named on the console, and with `complainBelowOne` also a trigger below 1.
void NPC_StandEnemyReadBlock(int32_t* work, const char* arg, bool complainBelowOne);
// The checks and the battle start of the block at `npc` (its own, or a player's copy) for the player's
// party, the battle ending in `battleEnd`; 1 when the battle started.
int NPC_StandEnemyStartBattle(Chara* npc, Chara* player, int how, void (*battleEnd)(int battle, Chara* npc));
// The dungeon the NPC's block marks as cleared when it falls (its mine id), -1 when none.
int NPC_StandEnemyMineOf(Chara* npc);
// Installs the loop that brings the hidden NPC back after the block's minutes.
void NPC_StandEnemyHideFor(Chara* npc, int32_t* work, void (*reappear)(Chara* npc));
// The bit of a dungeon entry's flags that says its mine floor holds the mark: a StandEnemy boss
// sets its own, an event NPC's battle another.
constexpr int NPC_DUNGEON_BOSS_MARKBIT = 1 << 2;
constexpr int NPC_DUNGEON_EVENT_MARKBIT = 1 << 1;
// Sends the winners of side 0 on as the block says and leaves the mine-floor mark of the dungeon,
// unless the dungeon's entry already has `markBit`.
void NPC_StandEnemySendOn(int battle, int32_t* work, int dungeon, int markBit);
// The image the block keeps for the NPC's return, and whether the return time has come.
int NPC_StandEnemySavedImage(const int32_t* work);
void NPC_StandEnemySaveImage(int32_t* work, int value);
bool NPC_StandEnemyDue(const int32_t* work);
// Removes from each of the characters the first item (in slot order) with the id, logged with the
// reason "AutoBossDel" and told to the player; nothing when count or the id is 0 or less.
void NPC_StandEnemyTakeItem(Chara* const* characters, int count, int itemId);
// What the battle calls when its players have won against the NPC.
void NPC_StandEnemyBattleEnd(int battle, Chara* npc);
// Once a minute while the NPC is hidden after a defeat.
void NPC_StandEnemyRespawnLoop(Chara* npc);
// The cell routine of event number 2: the step onto the NPC's cell.
int NPC_StandEnemyEvent(Chara* player, Chara* npc, int floor, int x, int y);
