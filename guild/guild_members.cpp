// The member side of the guilds: founding, joining, the invitation answer, member entries, member
// updates, titles, renaming, login and logout.

#include "guild/guild.h"
#include "guild/guild_notify.h"

#include "core/console.h"
#include "core/server.h"
#include "core/setup_config.h"

namespace {

constexpr int kMsgGotOut = 2219;        // "已经退出家族了(%s)\n"
constexpr int kMsgDissolvedOut = 2220;  // "因为家族解散了，所以退出(%s)\n"

// A title id above 31 is reported and read as 31.
int checkedTitle(int guildId, int titleId) {
    if (titleId < GUILD_TITLE_MAX) return titleId;
    UTIL_setConsoleYellow();
    CONSOLE_printf("%s:%d \n\nGuildTitleIdError!! (guild=%d,title=%d) \n\n", __FILE__, __LINE__, guildId,
                   titleId);
    UTIL_resetConsoleColor();
    return GUILD_TITLE_NONE;
}

}  // namespace

void GUILD_memberLogin(Chara* chara) {
    CharaPlayerAux* aux = chara ? CHAR_getPlayerAux(chara) : nullptr;
    if (!aux || aux->data[CHAR_AUX_GUILDID] == -1) return;
    GuildRecord* guild = CHAR_getGuild(chara);
    GuildMember* m = GUILD_getMyMemberEntry(chara);
    if (!guild || !m) {
        GUILD_clearCharGuild(chara);
        return;
    }
    CHAR_setPtr(chara, CHAR_GUILD_MEMBERSLOT, m);
    if (m->guildTitleId == GUILD_TITLE_GOTOUT) {
        CONSOLE_msg(kMsgGotOut, CHAR_getChar(chara, CHAR_NAME));
        delGuildMember(chara);
        return;
    }
    m->owner = chara;
    m->serverNumber = SetupConfig.servernumber;
    m->graphicNo = chara->data[CHAR_FACEIMAGENUMBER];
    const int title = checkedTitle(guild->guildID, m->memberTitle);
    m->guildTitleId = title;
    aux->data[CHAR_AUX_TITLEID] = title;
    if (guild->state == GUILD_STATE_DISSOLVING) {
        CONSOLE_msg(kMsgDissolvedOut, guild->guildName);
        delGuildMember(chara);
        return;
    }
    guild->lastUpdate = static_cast<int32_t>(NowTime.sec);
    GUILD_updateMember(chara, GUILD_MEMBER_ALL);
}

void GUILD_memberLogout(Chara* chara) {
    GuildRecord* guild = chara ? CHAR_getGuild(chara) : nullptr;
    GuildMember* m = GUILD_getMyMemberEntry(chara);
    if (!guild || !m) return;
    guild->lastUpdate = static_cast<int32_t>(NowTime.sec);
    m->owner = nullptr;
    if (m->guildTitleId == GUILD_TITLE_GOTOUT) return;
    m->serverNumber = 0;
    GUILD_updateMember(chara, GUILD_MEMBER_SERVER);
}

// PENDING(guild): the bodies below are being built.
void GUILD_createGuild(Chara*, const char*, const char*) {}
void GUILD_createGuildDone(Chara*, GuildRecord* guild, int ok) {
    if (!ok) GUILD_freeGuild(guild);
}
int addInitialGuildMember(Chara*, GuildRecord*) {
    return 0;
}
int GUILD_joinMember(Chara*, Chara*, int) {
    return 0;
}
void GUILD_answerInvite(Chara*, int) {}
GuildMember* GUILD_addMemberFromChar(Chara*, CharaPlayerAux*, int) {
    return nullptr;
}
GuildMember* GUILD_allocMemberSlot(GuildRecord*) {
    return nullptr;
}
void GUILD_updateMember(Chara*, int) {}
void GUILD_setMemberTitle(GuildRecord*, GuildMember*, int) {}
void GUILD_setMemberTitleByNumber(int, int, int) {}
void setGuildTitle(Chara*, int, const char*, int, int) {}
void GUILD_delGuildTitle(Chara*, int, int) {}
void GUILD_sendTitleList(Chara*, int) {}
void renameGuild(Chara*, const char*, const char*) {}
void GUILD_setDefaultTitles(GuildRecord*) {}
void GUILD_showGuildInfo(Chara*, GuildInfoQuery* info) {
    delete info;
}
void GUILD_log(Chara*, const char*) {}
