// Least forms of the guild state files, the item-box persistence, the rent notice and the guild NPCs'
// shared windows: nothing is read, written or sent.

#include <cstdio>

#include "guild/guild_db.h"
#include "guild/guild_files.h"
#include "guild/guild_services.h"

int GUILD_itemBoxRestored = 0;                            // PENDING(guild): the guild state files
void GUILD_loadBreedingRoom() {}                          // PENDING(guild): the guild state files
void GUILD_loadItemBoxFile() {}                           // PENDING(guild): the guild state files
void GUILD_readTitleList() {}                             // PENDING(guild): the guild state files
void GUILD_writeBreedingRoomLine(GuildRecord*, FILE*) {}  // PENDING(guild): the guild state files
void GUILD_writeItemBoxBackup(GuildRecord*, FILE*) {}     // PENDING(guild): the guild state files
void GUILD_saveBreedingRoom(int) {}                       // PENDING(guild): the guild state files
void GUILD_writeTitleList() {}                            // PENDING(guild): the guild state files
void GUILD_saveItemBoxFile(int) {}                        // PENDING(guild): the guild state files
int GUILD_DB_saveItemBox(GuildRecord*) {                  // PENDING(guild): the item-box rows
    return 1;
}
int GUILD_DB_loadItemBoxes() {  // PENDING(guild): the item-box rows
    return 1;
}

void GUILD_rentNotice(Chara*, int) {}  // PENDING(guild): the rent balance and the master's days
