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
// Removes from each of the characters the first item (in slot order) with the id, logged with the
// reason "AutoBossDel" and told to the player; nothing when count or the id is 0 or less.
void NPC_StandEnemyTakeItem(Chara* const* characters, int count, int itemId);
// What the battle calls when its players have won against the NPC.
void NPC_StandEnemyBattleEnd(int battle, Chara* npc);
// Once a minute while the NPC is hidden after a defeat.
void NPC_StandEnemyRespawnLoop(Chara* npc);
// The cell routine of event number 2: the step onto the NPC's cell.
int NPC_StandEnemyEvent(Chara* player, Chara* npc, int floor, int x, int y);
