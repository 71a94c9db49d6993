// Least forms of the guild state files, the item-box persistence, the guild monsters, the rent notice
// and the guild NPCs' shared windows: nothing is read, written or sent, and a monster only moves slots.

#include <cstdio>

#include "guild/guild_db.h"
#include "guild/guild_files.h"
#include "guild/guild_monster.h"
#include "guild/guild_npc.h"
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

void GUILD_addFeverShare(Chara*, int) {}  // PENDING(guild): the guild monsters' fever share
int GuildMonsterClockFlag = 0;            // PENDING(guild): the guild monsters read it
void GUILD_changeMonsterKind(GuildRecord*, GuildMonsterRecord*, int) {}  // PENDING(guild): the guild monsters
void GUILD_changeMonsterParam(GuildRecord*, GuildMonsterRecord*, int) {}  // PENDING(guild)
int GUILD_rollMonsterFavorites(GuildMonsterRecord*) {  // PENDING(guild): the guild monsters
    return 0;
}
// Until the monsters are built a started monster only takes its enemy from its kind.
void GUILD_startMonster(GuildRecord*, GuildMonsterRecord* m) {  // PENDING(guild): the guild monsters
    const GuildMonsterKindRow* kind = m ? GUILD_getMonsterKind(m->monsterID) : nullptr;
    if (m) m->enemyNo = kind ? kind->enemyId : -1;
}
// Until the monsters are built a removed slot is only emptied (no closeness reset, log or notice).
int delGuildMonster(GuildRecord* g, int slot) {  // PENDING(guild): the guild monsters
    if (!g || slot < 0 || slot >= GUILD_MONSTER_MAX || g->monsters[slot].isUse == 1) return 0;
    GUILD_clearMonsterSlot(g, slot);
    for (int k = slot + 1; k < GUILD_MONSTER_MAX; ++k) GUILD_moveMonsterSlot(g, k, k - 1);
    return 0;
}
void GUILD_monsterWriteDengon(GuildRecord*, int, int) {}  // PENDING(guild): the guild monsters
int feedGuildMonster(GuildRecord*, int, int, Chara*) {    // PENDING(guild): the guild monsters
    return -3;
}
int changeGuildMonsterName(GuildRecord*, int, Chara*, const char*) {  // PENDING(guild): the guild monsters
    return 0;
}
void GUILD_growMonster(GuildRecord*, int) {}       // PENDING(guild): the guild monsters
void GUILD_makeMonsterInfoText(Chara*, Chara*) {}  // PENDING(guild): the guild monsters

void GUILD_sendPartyWindow(Chara*, int, int, int, const char*) {}  // PENDING(guild): the guild NPCs
void GUILD_npcShowResult(Chara*) {}                                // PENDING(guild): the guild NPCs
void GUILD_npcFoundingDone(Chara*, GuildRecord*, int) {}           // PENDING(guild): the guild NPCs
