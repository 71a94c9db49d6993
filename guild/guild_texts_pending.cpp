// Least forms of the guild texts for clients and the member card refresh, until the guild windows
// and texts are built: nothing is sent.

#include "guild/guild_notify.h"

void GUILD_sendCharGuildText(Chara*, int) {}    // PENDING(guild): "aDn", the guild text
void GUILD_sendCharGuildInfo(Chara*) {}         // PENDING(guild): "aDn" with the last change time
void GUILD_sendTitleText(Chara*, int) {}        // PENDING(guild): "znv", the title text
void GUILD_sendMemberEntry(Chara*, int) {}      // PENDING(guild): "Kka", one member entry
void GUILD_sendMemberList(Chara*) {}            // PENDING(guild): "yuD", the member list
void GUILD_refreshMemberCards(GuildMember*) {}  // PENDING(guild): the cards about the member
void GUILD_notifyMemberChanged(GuildRecord* guild, int memberNumber, const void* data) {  // PENDING(guild)
    GUILD_notifyMembers(guild, GUILD_NOTICE_MEMBER, memberNumber, data);
}
