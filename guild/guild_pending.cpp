// Least forms of the guild files, the title list and the shutdown saves, until the guilds are
// built: nothing is read or written.

#include "guild/guild_services.h"

void GUILD_loadBreedingRoom() {}  // PENDING(guild)
void GUILD_loadItemBoxFile() {}   // PENDING(guild)
void GUILD_readTitleList() {}     // PENDING(guild)

void GUILD_writeBreedingRoomLine(GuildRecord*, FILE*) {}  // PENDING(guild)
void GUILD_writeItemBoxBackup(GuildRecord*, FILE*) {}     // PENDING(guild)

int GUILD_DB_saveGuild(GuildRecord*) {  // PENDING(guild)
    return 1;
}
void GUILD_saveBreedingRoom(int) {}        // PENDING(guild)
int GUILD_DB_saveMonsters(GuildRecord*) {  // PENDING(guild)
    return 1;
}
void GUILD_writeTitleList() {}            // PENDING(guild)
void GUILD_saveItemBoxFile(int) {}        // PENDING(guild)
int GUILD_DB_saveItemBox(GuildRecord*) {  // PENDING(guild)
    return 1;
}

void GUILD_addFeverShare(Chara*, int) {}  // PENDING(guild)
int GUILD_beastTimeSwitch = 0;            // PENDING(guild): the guild monsters change it too
