// Least forms of the pet mail and profile steps that start-up, the main loop and
// shutdown call, until the social services are built.

#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"

void PROFILE_sendProfile(int, Chara*) {}          // PENDING(char): DpSY with the profile fields
void PROFILE_sendOfAddressBookEntry(int, int) {}  // PENDING(char): the address-book card's player
void PROFILE_sendOfGuildMember(int, int) {}       // PENDING(guild): the guild member record
void PROFILE_sendOfListEntry(int, int) {}         // PENDING(npc): the player-search table

void STALL_releasePosition(Chara*) {}  // PENDING(char)

void CHAR_releaseStall(Chara* chara) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!ext || ext->stallState == -1) return;
    STALL_releasePosition(chara);  // PENDING(char): frees the stall's place on its floor
    ext->stallState = -1;
}
