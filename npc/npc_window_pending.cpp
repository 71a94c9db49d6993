// The least form of the bank window's answer that the connection layer hands to the NPC framework
// before the bank is built: it takes the answer and does nothing yet.

#include "npc/npc_services.h"

void NPC_BankmanWindowTalked(Chara*, Chara*, int, int, const char*) {}  // PENDING(npc): the bank window
