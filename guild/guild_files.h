#pragma once
// The guild state files of the state directory: "breedingRoom.txt" (every guild monster),
// "guildItemBox.txt" (the items in this server's breeding-room boxes) and "guildTitleList.txt" (the
// members' titles), written through "<file>.tmp" and a rename, read back at start-up.

#include <cstdio>
#include <string>

#include "guild/guild.h"

// "%s/%s" of the state directory and the file name.
std::string GUILD_statePath(const char* name);

// 1 once GUILD_loadItemBoxFile has run (whether or not the file existed); the box file is never
// written before.
extern int GUILD_itemBoxRestored;

// Writes "breedingRoom.txt" when force is not 0 or its interval has passed.
void GUILD_saveBreedingRoom(int force);
// The guild's three monster lines.
void GUILD_writeBreedingRoomLine(GuildRecord* guild, FILE* file);
// Start-up: reads "breedingRoom.txt" (newer lines win over the database state).
void GUILD_loadBreedingRoom();
// Writes "guildItemBox.txt" when restored and force is not 0 or its interval has passed.
void GUILD_saveItemBoxFile(int force);
// One guild's item box and food box lines.
void GUILD_writeItemBoxBackup(GuildRecord* guild, FILE* file);
// Start-up: reads "guildItemBox.txt" and sets GUILD_itemBoxRestored.
void GUILD_loadItemBoxFile();
// Shutdown: writes "guildTitleList.txt".
void GUILD_writeTitleList();
// Start-up: reads "guildTitleList.txt".
void GUILD_readTitleList();
