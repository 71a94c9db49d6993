// The dispatcher of event-script block lines.

#include "npc/npc_event.h"

int NPC_EventRunCommand(Chara*, Chara*, char*, const char*, FILE*,
                        char*) {  // PENDING(npc): the command table
    return 0;
}
