// The event-script command that starts a battle of the talking player against an NPC's enemy list.

#include "npc/npc_services.h"

int NPC_EventEncount(Chara*, Chara*, const char*) {
    return 0;  // PENDING(npc): the "encount" command of the event scripts starts no battle yet
}
