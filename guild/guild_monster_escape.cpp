// The escape of a guild monster from its breeding room: the members' closeness to the room is reset,
// the board tells of it, and the slot is marked escaped until the rooms are rebuilt at the next start.

#include <cstdio>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"
#include "db/db_services.h"
#include "guild/guild_monster.h"
#include "guild/guild_notify.h"
#include "guild/guild_services.h"

namespace {

constexpr int kEscapedMonster = 2;
// Board notices of an escape: in time, overdue.
constexpr int kNoticeEscaped = 9;
constexpr int kNoticeEscapedOverdue = 12;

// Every member online here forgets the room's closeness, then the database rows of all members.
void resetCloseness(GuildRecord* guild, int room) {
    if (room >= 0 && room < GUILD_MONSTER_MAX && guild->members)
        for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
            if (Chara* c = GUILD_memberHere(guild, guild->members[i]))
                if (CharaPlayerAux* aux = CHAR_getPlayerAux(c)) aux->data[CHAR_AUX_CLOSENESS + room] = 0;
    GUILD_queueClosenessReset(guild, room);
}

}  // namespace

void GUILD_monsterEscape(GuildRecord* guild, int slot) {
    if (!guild || slot < 0 || slot >= GUILD_MONSTER_MAX) return;
    GuildMonsterRecord& m = guild->monsters[slot];
    resetCloseness(guild, m.roomID - 1);
    const GuildMonsterRankRow* rank = GUILD_getMonsterRank(m.metamorph);
    const bool inTime = rank && m.year < rank->overdueYears;
    GUILD_monsterWriteDengon(guild, slot, inTime ? kNoticeEscaped : kNoticeEscapedOverdue);
    m.monsterName[0] = '\0';
    m.isUse = kEscapedMonster;
    GUILD_notifyMembers(guild, GUILD_NOTICE_MONSTER, -1, nullptr);
    GUILD_broadcastChange(guild, GUILD_CHANGE_UPDATEMONSTER, m.roomID,
                          GUILD_MONSTER_RESET_CLOSENESS | GUILD_MONSTER_NAME | GUILD_MONSTER_USE);
}
