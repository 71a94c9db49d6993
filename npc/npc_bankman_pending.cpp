// The least form of the bank NPC's talked handler until the bank is built: it names the request on the
// console and opens nothing.

#include "char/char_base.h"
#include "core/console.h"
#include "npc/npc_bankman.h"

void NPC_BankmanTalked(Chara* npc, Chara* talker, const char*, int,
                       int) {  // PENDING(npc): the bank's talked handler and its window
    CONSOLE_printf("bank window asked for character %d at %d\n", talker ? talker->data[CHAR_INDEX] : -1,
                   npc ? npc->data[CHAR_INDEX] : -1);
}
