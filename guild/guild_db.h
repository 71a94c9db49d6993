#pragma once
// The guilds in the database: the guild rows, the breeding-room rows, the guild columns of the
// character rows, the start-up load and the workers of the guild database commands.

#include <cstdint>

#include "guild/guild.h"

class SqlRow;

// Database command workers (job number in, 1 success, 0 failure).
int GUILD_DB_createGuild(int job);
int GUILD_DB_queryGuildInfoJob(int job);
int GUILD_DB_setMemberTitle(int job);
int GUILD_DB_resetMonsterCloseness(int job);
// Completions of commands 23 and 24 on the main loop.
int GUILD_DB_createGuildCompletion(int job);
int GUILD_DB_queryGuildInfoCompletion(int job);

// Start-up, main thread: every guild of the database into the guild list; 1 at once when the list
// already holds one. 0 when a statement failed (guilds linked so far stay).
int GUILD_DB_loadAllGuilds();
// The getGuild summary: the master's name and the member count of a guild of this server.
bool GUILD_DB_queryGuildInfo(GuildInfoQuery* query);

// What a member entry is made of, read from a character row or taken from a loaded character.
struct GuildMemberRow {
    int32_t level;
    int32_t graphicNo;
    int32_t sequence;
    int32_t registNumber;
    char cdkey[32];
    char name[32];
    int32_t titleId;
    char ownTitle[32];
};
// Fills the first free member entry of the guild from the row; a full list drops it. The entry, or null.
GuildMember* GUILD_DB_addMemberRow(GuildRecord* guild, const GuildMemberRow& row);
// Links a record that GUILD_DB_rowToGuild filled into the guild list; a guild of this server takes its
// id slot and counts towards guildnum. Main loop (or start-up) only.
void GUILD_DB_linkLoadedGuild(GuildRecord* guild);
// A guild whose row is older than this many seconds is removed at start-up.
constexpr int GUILD_IDLE_LIMIT = 2592000;
// The room type for a member count: 0 up to 10, 1 up to 80, 2 above.
int GUILD_DB_roomTypeFor(int members);

// What a character save writes of its guild: a copy of the row and monster slots, made on the main
// loop when the save is queued (never read from the live record by the worker).
struct GuildSaveCopy {
    GuildRecord guild;  // members is null
    int32_t saveRow;    // the guild row is due (guildSaveInterval passed, lastAccess already stamped)
};
// Main loop: the copy for a save of chara, or null (no guild of this server). Stamps lastAccess of the
// live guild when its row is due.
GuildSaveCopy* GUILD_DB_makeSaveCopy(Chara* chara);
void GUILD_DB_freeSaveCopy(GuildSaveCopy* copy);
// Database worker, inside the character's save transaction: the due guild row (a missing row is
// reported and does not fail), the monster rows and the item boxes. False fails the character save.
bool GUILD_DB_saveForCharacter(const GuildSaveCopy* copy);

// The guild row written: 1 written, 0 failed, -1 no such row (reported).
int GUILD_DB_writeGuildRow(const GuildRecord* guild);
// The monster rows written as the slots stand; 1 or 0 (rolled back).
int GUILD_DB_writeMonsters(const GuildRecord* guild);
