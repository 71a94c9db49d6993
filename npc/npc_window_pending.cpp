// The least forms of the bank window before the bank is built: the answer the connection layer hands
// to the NPC framework is taken and does nothing yet, and opening the window sends nothing yet.

#include "npc/npc_services.h"

void NPC_BankmanWindowTalked(Chara*, Chara*, int, int, const char*) {}  // PENDING(npc): the bank window
void NPC_BankmanOpenBank(Chara*, Chara*) {}                             // PENDING(npc): the bank window
