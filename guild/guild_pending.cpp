// Least forms of the guild files, the title list, the shutdown saves and the member changes, until
// the guilds are built: nothing is read or written, and nobody is told of a member change.

#include "guild/guild_services.h"

#include "orm/sql_conn.h"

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

int GUILD_getRoomFloor(const GuildRecord*) {  // PENDING(guild): the room floor comes with the guild load
    return -1;
}
namespace {
// "SELECT * FROM tbl_guild": the columns the least form reads.
enum GuildColumn : int { GUILDCOL_ID = 0, GUILDCOL_SERVER = 3, GUILDCOL_NAME = 5, GUILDCOL_LASTACCESS = 9 };
// "SELECT Lv, FaceImageNumber, sequence, RegistNumber, CdKey, Name, OwnTitle FROM tbl_character".
enum MemberColumn : int { MEMBERCOL_FACE = 1, MEMBERCOL_REGNO = 3, MEMBERCOL_CDKEY = 4, MEMBERCOL_NUM = 7 };
}  // namespace

bool GUILD_DB_rowToGuild(const SqlRow& row, GuildRecord* guild) {  // PENDING(guild): id, server, name
    if (!guild || row.size() <= GUILDCOL_LASTACCESS || row.isNull(GUILDCOL_ID)) return false;
    guild->guildID = row.getInt(GUILDCOL_ID);
    guild->serverNumber = row.isNull(GUILDCOL_SERVER) ? -1 : row.getInt(GUILDCOL_SERVER);
    row.copyText(GUILDCOL_NAME, guild->guildName);
    guild->lastAccess = row.isNull(GUILDCOL_LASTACCESS) ? 0 : row.getInt(GUILDCOL_LASTACCESS);
    return guild->guildID >= 0;
}

void GUILD_DB_loadMembers(GuildRecord* guild, const SqlRow& row) {  // PENDING(guild): level, names, title
    if (!guild || !guild->members || row.size() != MEMBERCOL_NUM) return;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        GuildMember& m = guild->members[i];
        if (m.use) continue;
        m = GuildMember{};
        m.use = 1;
        m.registNumber = row.getInt(MEMBERCOL_REGNO);
        row.copyText(MEMBERCOL_CDKEY, m.cdkey);
        m.graphicNo = row.isNull(MEMBERCOL_FACE) ? 0 : row.getInt(MEMBERCOL_FACE);
        return;
    }
}

void GUILD_addFeverShare(Chara*, int) {}  // PENDING(guild)
int GuildMonsterClockFlag = 0;            // PENDING(guild): the guild monsters read it

void GUILD_rentNotice(Chara*, int) {}  // PENDING(guild): the rent balance and the master's days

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
