#pragma once
// What the sending and the receiving side of the guild change link share: the change names and the
// number that carries the guild id and the sending server.

#include "guild/guild_notify.h"

// The guild id travels as id + servernumber x this; the receiver takes it modulo.
constexpr int GUILD_LINK_SERVER_FACTOR = 1000000;

// The receivers' names of the change kinds 0-12 (2, 3 and 4 are one name).
inline constexpr const char* GUILD_changeNames[] = {
    "GuildOrganization",
    "GuildDessolution",
    "GuildInfo",
    "GuildInfo",
    "GuildInfo",
    "GuildTitleName",
    "GuildUpdateAllMember",
    "GuildAddMember",
    "GuildUpdateMember",
    "GuildGetOutMember",
    "GuildDeleteMember",
    "GuildUpdateMonster",
    "GuildReplaceMaster",
};

// The number of the db_guild key and of the Broadcast for a guild of this server.
int GUILD_linkNumber(int guildId);
