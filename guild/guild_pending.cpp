// Least forms of the guild files, the title list, the shutdown saves and the member changes, until
// the guilds are built: nothing is read or written, and nobody is told of a member change.

#include "guild/guild_services.h"

void GUILD_loadBreedingRoom() {}  // PENDING(guild)
void GUILD_loadItemBoxFile() {}   // PENDING(guild)
void GUILD_readTitleList() {}     // PENDING(guild)

void GUILD_writeBreedingRoomLine(GuildRecord*, FILE*) {}  // PENDING(guild)
void GUILD_writeItemBoxBackup(GuildRecord*, FILE*) {}     // PENDING(guild)

void GUILD_saveBreedingRoom(int) {}       // PENDING(guild)
void GUILD_writeTitleList() {}            // PENDING(guild)
void GUILD_saveItemBoxFile(int) {}        // PENDING(guild)
int GUILD_DB_saveItemBox(GuildRecord*) {  // PENDING(guild)
    return 1;
}

int GUILD_getRoomFloor(const GuildRecord*) {  // PENDING(guild): the room floor comes with the guild load
    return -1;
}
void GUILD_addFeverShare(Chara*, int) {}  // PENDING(guild)
int GuildMonsterClockFlag = 0;            // PENDING(guild): the guild monsters read it

// The guild monster tables stay empty until the guild monster files are read.
const GuildMonsterKindRow* GUILD_monsterKindTable = nullptr;  // PENDING(guild): read from guildmonsterfile
int GUILD_monsterKindNum = 0;
const GuildMonsterRankRow* GUILD_monsterRankTable = nullptr;  // PENDING(guild): guildmonsterrankfile
int GUILD_monsterRankNum = 0;
const GuildMonsterKindRow* GUILD_getMonsterKind(int kind) {
    return GUILD_monsterKindTable && kind >= 0 && kind < GUILD_monsterKindNum ? &GUILD_monsterKindTable[kind]
                                                                              : nullptr;
}
const GuildMonsterRankRow* GUILD_getMonsterRank(int stage) {
    return GUILD_monsterRankTable && stage >= 0 && stage < GUILD_monsterRankNum
               ? &GUILD_monsterRankTable[stage]
               : nullptr;
}
GuildMonsterRecord* GUILD_getRoomMonster(GuildRecord*, int) {  // PENDING(guild): the rooms' guild monsters
    return nullptr;
}
