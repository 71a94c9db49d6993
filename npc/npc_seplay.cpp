// The "SEPlay" NPC type: every action of a character within its view plays its sound effect on that
// character's client.

#include "npc/npc_seplay.h"

#include "char/char_base.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "char/char_view.h"
#include "npc/npc_args.h"

int NPC_SEPlayInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_SEPLAY;
    return 1;
}

void NPC_SEPlayWatch(int watcherObj, int actorObj, int, int, int, int, int*, int, const char*) {
    Chara* npc = CHAR_getCharaOfObject(watcherObj);
    if (!npc || npc->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) return;
    Chara* actor = CHAR_getCharaOfObject(actorObj);
    if (!actor) return;
    const char* arg = NPC_getArgument(npc);
    // An empty x or y field means the NPC's own cell, as a missing one does.
    int x = NPC_getBarInt(arg, 0);
    int y = NPC_getBarInt(arg, 1);
    const int sound = NPC_getBarInt(arg, 2);
    if (x == -1 || y == -1) {
        x = npc->data[CHAR_X];
        y = npc->data[CHAR_Y];
    }
    const int fd = CONNECT_getFdFromChar(actor);
    if (fd >= 0) kwelproto_ftaN_send(fd, sound, x, y);
}
