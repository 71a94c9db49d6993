// Least forms of the guild change notices until the members and the other servers are told.

#include "guild/guild_notify.h"

void GUILD_broadcastChange(GuildRecord*, int, int, int) {}           // PENDING(guild): the change link
void GUILD_notifyAllMembers(GuildRecord*, int, int, const void*) {}  // PENDING(guild): the member notices
