// Least forms of the window answers that the connection layer hands to the NPC framework before the
// event scripts and the bank are built: each takes the answer and does nothing yet.

#include "npc/npc_services.h"

void NPC_EventItemWindowNext(Chara*, Chara*, int, int, const char*) {}  // PENDING(npc): next step
void NPC_EventItemWindowPrev(Chara*, Chara*, int, int, const char*) {}  // PENDING(npc): previous step
void NPC_EventItemWindowOk(Chara*, Chara*, int, int, const char*) {}    // PENDING(npc): "windowok"
void NPC_EventItemWindowYes(Chara*, Chara*, int, int, const char*) {}   // PENDING(npc): "windowyes"
void NPC_EventItemWindowNo(Chara*, Chara*, int, int, const char*) {}    // PENDING(npc): "windowno"
void NPC_BankmanWindowTalked(Chara*, Chara*, int, int, const char*) {}  // PENDING(npc): the bank window
