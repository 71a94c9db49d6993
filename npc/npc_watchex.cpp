// The "WatchEx" NPC type: an event NPC that also starts its script for a player who steps within its
// view, and that is shown only in the phases of the game day its creation entry allows.

#include "npc/npc_watchex.h"

#include <cstdio>

#include "char/char_base.h"
#include "char/char_view.h"
#include "core/server.h"
#include "map/map_object.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"

namespace {

constexpr int kDirections = 8;
constexpr int kActWalk = 1;

}  // namespace

int NPC_WatchExInit(Chara* npc) {
    if (npc->data[CHAR_DIR] >= kDirections) {
        npc->data[CHAR_DIR] -= kDirections;
        npc->data[CHAR_NPC_ANYSIDE] = 1;
    } else {
        npc->data[CHAR_NPC_ANYSIDE] = 0;
    }
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_WATCHEX;
    npc->data[CHAR_NPC_SAVEDIMAGE] = npc->data[CHAR_BASEIMAGENUMBER];
    npc->data[CHAR_NPC_VISITOR] = 0;
    if (NPC_EventPhaseShown(npc)) {
        npc->data[CHAR_NPC_SHOWN] = 1;
    } else {
        npc->data[CHAR_BASEIMAGENUMBER] = 0;
        CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
        npc->data[CHAR_NPC_SHOWN] = 0;
    }
    npc->data[CHAR_NPC_TIMER1] = 0;
    npc->data[CHAR_NPC_TIMERSTAMP] = NowTime.sec;
    return 1;
}

void NPC_WatchExWatch(int watcherObj, int actorObj, int action, int, int, int, int*, int, const char* text) {
    Chara* npc = CHAR_getCharaOfObject(watcherObj);
    if (!npc || npc->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) return;
    Chara* player = CHAR_getCharaOfObject(actorObj);
    if (!player || !CHAR_CheckPlayerPointer(player) || player->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER)
        return;
    if (npc->data[CHAR_NPC_SHOWN] == 0 || action != kActWalk) return;
    const char* arg = NPC_getArgument(npc);
    if (arg[0] == '\0') return;
    const int mode = player->data[CHAR_PARTYMODE];
    if (mode != CHAR_PARTY_NONE && mode != CHAR_PARTY_LEADER) return;
    player->data[CHAR_TALKTARGET] = npc->data[CHAR_INDEX];
    // The script may keep what it is handed; it gets its own copy of the watch call's text.
    char watchText[EVENT_LINE_SIZE];
    std::snprintf(watchText, sizeof watchText, "%s", text ? text : "");
    NPC_EventRunScript(npc, player, "", watchText);
}
