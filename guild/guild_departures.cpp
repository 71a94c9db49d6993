// How a guild loses members and ends: leaving, expulsion while away, the master change by a game
// master, the master-handover check and dissolution.

#include "guild/guild.h"
#include "guild/guild_notify.h"

// PENDING(guild): the bodies below are being built.
void delGuildMember(Chara* chara) {
    GuildMember* slot = GUILD_getMyMemberEntry(chara);
    if (!slot) return;
    *slot = GuildMember{};
    GUILD_clearCharGuild(chara);
}
void delGuldMember(Chara*, int, int) {}
void changeMasterToIndex(Chara*, int) {}
void writeOffGuildStart(Chara*, int) {}
void GUILD_delNpcAnswer(Chara*, Chara*, int, int) {}
void GUILD_delNpcConfirm(Chara*, Chara*, int, int) {}
int GUILD_checkMasterHandover(Chara*, Chara*, char*, size_t) {
    return 0;
}
void GUILD_sendSysMailToMembers(GuildRecord*, const char*) {}
