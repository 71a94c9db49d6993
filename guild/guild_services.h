#pragma once
// What start-up, the main loop and shutdown call of the guilds: the guild list with its module
// flags, the guild start-up, the periodic guild files and the shutdown saves.

#include <atomic>
#include <cstdint>
#include <cstdio>

constexpr int GUILD_ROOM_MAX = 3;
struct GuildRoom {
    int32_t used;
    int32_t roomNumber;    // 1, 2 or 3
    int32_t itemBoxState;  // 1: the box is busy
};
// PENDING(guild): the fields start-up, the main loop and shutdown read; the rest comes with the guilds.
struct GuildRecord {
    int32_t id;  // -1 unused
    int32_t serverNumber;
    int32_t state;  // 0 active, 2 dissolving
    GuildRoom room[GUILD_ROOM_MAX];
    GuildRecord* next;
};
// First guild of the guild list (follow `next`).
extern GuildRecord* GUILD_list;
// Module flags: the guilds are loaded; the two busy flags stop the periodic file writers.
extern std::atomic<int> GUILD_loaded;
extern std::atomic<int> GUILD_busyFlag1;
extern std::atomic<int> GUILD_busyFlag2;
// NowTime seconds of the last breeding-room file and of the last guild item-box file.
extern uint32_t GUILD_lastBreedingRoomSave;
extern uint32_t GUILD_lastItemBoxSave;

// Start-up: queues the guild load (database command 26). 1 on success, 0 stops start-up.
int GUILD_init();
// Completion of database command 26 on the main loop: the guild fix-ups, then the ready banner
// (message 172).
int GUILD_DB_loadGuildsCompletion(int job);
void GUILD_loadBreedingRoom();
void GUILD_loadItemBoxFile();
void GUILD_readTitleList();

// ---- main loop: the periodic files ---------------------------------------------------------------
// Writes "breedingRoom.txt" when `breedingRoomSaveInterval` seconds have passed since the last one;
// a file that cannot be opened is tried again on the next pass.
void GUILD_breedingRoomFileStep();
// Once the guilds are loaded, writes "guildItemBox.txt" (this server's guilds) when
// `guildItemBoxSaveInterval` seconds have passed since the last one.
void GUILD_itemBoxFileStep();
void GUILD_writeBreedingRoomLine(GuildRecord* guild, FILE* file);
void GUILD_writeItemBoxBackup(GuildRecord* guild, FILE* file);

// ---- shutdown saves (nonzero on success) ---------------------------------------------------------
int GUILD_DB_saveGuild(GuildRecord* guild);
void GUILD_saveBreedingRoom(int mode);
int GUILD_DB_saveMonsters(GuildRecord* guild);
void GUILD_writeTitleList();
void GUILD_saveItemBoxFile(int mode);
int GUILD_DB_saveItemBox(GuildRecord* guild);

// ---- login steps -------------------------------------------------------------------------------
struct Chara;
// Adds the day's fever allowance to the active guild monsters of the character's guild.
void GUILD_addFeverShare(Chara* chara, int allowance);
// The guild-beast time switch that a debugger's login reads and any other login sets to 1.
extern int GUILD_beastTimeSwitch;
