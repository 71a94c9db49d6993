// The routines of event cells: when a player acts on a cell, an NPC standing there whose event number
// equals the client's runs the routine this table binds to that number.

#include "char/char_base.h"
#include "npc/npc_house.h"
#include "npc/npc_field.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "npc/npc_warp.h"

namespace {

// Row = event number; numbers without a routine stay empty.
const NpcEventFunc EventObjectHandlerTable[NPC_EVENT_KIND_NUM] = {
    nullptr,              // 0
    nullptr,              // 1
    NPC_StandEnemyEvent,  // 2 NPC_EVENT_ENEMY
    NPC_WarpEvent,        // 3 NPC_EVENT_WARP
    nullptr,              // 4
    nullptr,              // 5 NPC_EVENT_MINEMARK: a mark, no routine
    NPC_WarpEvent,        // 6
    NPC_WarpEvent,        // 7
    NPC_WarpEvent,        // 8
    NPC_HouseWarpEvent,   // 9 NPC_EVENT_HOUSEWARP
    nullptr,              // 10: the floors' warp objects, handled by the cell message itself
    NPC_HouseWarp2Event,  // 11 NPC_EVENT_HOUSEWARP2
    nullptr,              // 12
    NPC_GuildWarpEvent,   // 13 NPC_EVENT_GUILDWARP
    nullptr,              // 14
};

}  // namespace

int NPC_runEventObjectHandler(int eventNo, Chara* player, Chara* npc, int floor, int x, int y) {
    if (eventNo < 0 || eventNo >= NPC_EVENT_KIND_NUM) return 0;
    const NpcEventFunc routine = EventObjectHandlerTable[eventNo];
    return routine ? routine(player, npc, floor, x, y) : 0;
}
