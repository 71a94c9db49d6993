// The guild hall rent: the daily charge from the funds of this server's guilds, the dissolution of a
// guild that cannot pay, and the rent step of a member's login.

#include <cstdint>
#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "guild/guild.h"
#include "guild/guild_notify.h"
#include "guild/guild_services.h"

namespace {

constexpr int kMsgDissolvedForRent = 1473;  // "您的家族由于欠缴家族会馆租金，已遭解散。"
constexpr int kMsgRentDaysLeft = 1474;      // "您的家族当前还剩 %d 天份的家族租金。"
constexpr int kFewDays = 10;

int32_t clampInt32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

void chargeGuild(GuildRecord* g) {
    if (g->guildMark < 0) {
        writeOffGuildStart(nullptr, g->guildID);
        return;
    }
    g->guildMark = clampInt32(int64_t{g->guildMark} - SetupConfig.daychargetouse);
    if (g->guildMark >= 0) {
        GUILD_broadcastChange(g, GUILD_CHANGE_INFO_RENT, 0, 0);
        return;
    }
    GUILD_sendSysMailToMembers(g, TRANSLATE_getText(kMsgDissolvedForRent));
    writeOffGuildStart(nullptr, g->guildID);
}

}  // namespace

void GUILD_chargeDailyRent() {
    for (GuildRecord* g = GUILD_list; g;) {
        GuildRecord* next = g->next;
        // Only founded guilds pay: one still waiting for its database row has no hall yet, and is
        // freed when the row is refused.
        if (g->state == GUILD_STATE_ACTIVE && g->serverNumber == SetupConfig.servernumber) chargeGuild(g);
        g = next;
    }
}

void GUILD_rentNotice(Chara* chara, int login) {
    CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
    if (!aux || SetupConfig.daychargetouse == 0 || aux->data[CHAR_AUX_TITLEID] != 0) return;
    GuildRecord* g = GUILD_getGuild(aux->data[CHAR_AUX_GUILDID]);
    if (!g) return;
    if (!GUILD_isMaster(g, chara)) {
        // Title 0 is the master's alone.
        GUILD_setMemberTitleByNumber(g->guildID, aux->data[CHAR_AUX_SEQUENCE], GUILD_TITLE_NONE);
        // The entry's owner may not be linked yet at a login: the character's own title follows its entry.
        if (const GuildMember* m = GUILD_getMyMemberEntry(chara))
            aux->data[CHAR_AUX_TITLEID] = m->guildTitleId;
        return;
    }
    if (!login || g->guildMark < 0) return;
    const int days = g->guildMark / SetupConfig.daychargetouse;
    if (days > kFewDays) return;
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgRentDaysLeft, days);
    CHAR_sendSystemMessage(chara, text);
}
