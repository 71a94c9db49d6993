// The event-script command that starts a battle of the talking player's party against an NPC's enemy
// list, and what the end of that battle does to the NPC and the winners.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_view.h"
#include "map/map_data.h"
#include "npc/npc_event.h"
#include "npc/npc_field.h"
#include "npc/npc_position.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"

namespace {

constexpr int kTurnAction = 50;
// Modes whose battle a step may also start: the NPC's cell becomes a mine-floor mark cell while hidden.
constexpr int kModeStep = 1, kModeBoth = 3;
// The enemy list is read within this many bytes; the rest of a longer text is ignored.
constexpr size_t kListMax = 4095;

void showImage(Chara* npc, int value) {
    npc->data[CHAR_BASEIMAGENUMBER] = value;
    CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
}
void sendCell(Chara* npc) {
    MAP_sendArroundMapdata(npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], npc->data[CHAR_X],
                           npc->data[CHAR_Y]);
}

void battleEnd(int battle, Chara* npc) {
    NPC_EventBattleEnd(battle, npc);
}

}  // namespace

int NPC_EventEncount(Chara* npc, Chara* player, const char* enemyList) {
    if (!CHAR_CheckCharPointer(npc)) return 0;
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return 0;
    char list[kListMax + 1];
    std::snprintf(list, sizeof list, "%s", enemyList ? enemyList : "");
    // An NPC still hidden after its last battle keeps the image and the time it comes back with:
    // saving its image 0 now would keep it away for good.
    const int32_t keptImage = NPC_StandEnemySavedImage(work);
    const int32_t keptReturn = work[NPC_STANDENEMY_WORK_RETURNAT];
    NPC_StandEnemyReadBlock(work, list, true);
    if (npc->data[CHAR_BASEIMAGENUMBER] != 0) {
        NPC_StandEnemySaveImage(work, npc->data[CHAR_BASEIMAGENUMBER]);
    } else {
        NPC_StandEnemySaveImage(work, keptImage);
        work[NPC_STANDENEMY_WORK_RETURNAT] = keptReturn;
    }

    if (!CHAR_CheckCharPointer(player) || player->data[CHAR_BATTLEMODE] != 0) return 0;
    if (npc->data[CHAR_BASEIMAGENUMBER] == 0) return 0;
    if (npc != player) {
        npc->data[CHAR_DIR] = NPC_getRelativeDir(npc, player);
        CHAR_sendCharaToAround(npc->data[CHAR_OBJINDEX], kTurnAction, 0);
    }
    // A talker whose connection went between the talk and now starts nothing and loses nothing.
    if (NPC_ShopPlayerFd(player) < 0) return 0;
    return NPC_StandEnemyStartBattle(npc, player, NPC_STANDENEMY_BY_EVENT, battleEnd);
}

int NPC_EventCmdEncount(EventCmdCall& call, char** args) {
    const int started = NPC_EventEncount(call.npc, call.talker, *args);
    *args += std::strlen(*args);
    return started == 1 ? EVENT_CMD_LINE1 : EVENT_CMD_LINE0;
}

int NPC_EventBattleEnd(int battle, Chara* npc) {
    if (!CHAR_CheckCharPointer(npc)) return 1;
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return 1;
    const int mine = NPC_StandEnemyMineOf(npc);
    if (work[NPC_STANDENEMY_WORK_HIDDENMIN] > 0) {
        showImage(npc, 0);
        const int mode = work[NPC_STANDENEMY_WORK_TRIGGER];
        if (mode == kModeStep || mode == kModeBoth) npc->data[CHAR_NPC_EVENTTYPE] = NPC_EVENT_MINEMARK;
        sendCell(npc);
        NPC_StandEnemyHideFor(npc, work, NPC_EventReappearLoop);
    }
    NPC_StandEnemySendOn(battle, work, mine, NPC_DUNGEON_EVENT_MARKBIT);
    return 1;
}

void NPC_EventReappearLoop(Chara* npc) {
    const int32_t* work = NPC_getWorkBlock(npc);
    if (!work || !NPC_StandEnemyDue(work)) return;
    const int saved = NPC_StandEnemySavedImage(work);
    if (saved > 0 && npc->data[CHAR_BASEIMAGENUMBER] == saved)
        CHAR_setCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR, nullptr);
    showImage(npc, saved);
    sendCell(npc);
}
