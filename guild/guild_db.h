#pragma once
// The guilds in the database: the guild rows, the breeding-room rows, the guild columns of the
// character rows, the start-up load and the workers of the guild database commands.

#include <cstdint>

#include "guild/guild_services.h"

// Start-up, main thread: every guild of the database into the guild list; 1 at once when the list
// already holds one. 0 when a statement failed (guilds linked so far stay).
int GUILD_DB_loadAllGuilds();
// The getGuild summary: the master's name and the member count of a guild of this server.
bool GUILD_DB_queryGuildInfo(GuildInfoQuery* query);

// A guild whose row is older than this many seconds is removed at start-up.
constexpr int GUILD_IDLE_LIMIT = 2592000;
// The room type for a member count: 0 up to 10, 1 up to 80, 2 above.
int GUILD_DB_roomTypeFor(int members);

// The guild row written: 1 written, 0 failed, -1 no such row (reported).
int GUILD_DB_writeGuildRow(const GuildRecord* guild);
// The monster rows written as the slots stand; 1 or 0 (rolled back).
int GUILD_DB_writeMonsters(const GuildRecord* guild);

// Start-up, the last step of GUILD_DB_loadAllGuilds: the items of every guild's item boxes and food
// boxes made again from tbl_guildItemBox. 1, or 0 when a statement failed.
int GUILD_DB_loadItemBoxes();
