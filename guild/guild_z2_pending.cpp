// Least form of the rent notice: nothing is sent.

#include "guild/guild_services.h"

void GUILD_rentNotice(Chara*, int) {}  // PENDING(guild): the rent balance and the master's days
