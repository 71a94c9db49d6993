// The member side of the guilds that the character load and the login and logout completions use:
// finding a guild and a character's member slot, clearing a character's guild fields, and the guild
// records the load builds for itself.

#include <cstring>
#include <new>

#include "char/char_base.h"
#include "guild/guild_services.h"

GuildRecord* GUILD_getGuild(int guildId) {
    if (guildId < 0) return nullptr;
    for (GuildRecord* g = GUILD_list; g; g = g->next)
        if (g->id == guildId) return g;
    return nullptr;
}

GuildMember* GUILD_getMyMemberEntry(Chara* chara) {
    GuildRecord* guild = chara ? CHAR_getGuild(chara) : nullptr;
    if (!guild) return nullptr;
    const int32_t regNo = chara->data[CHAR_REGISTNUMBER];
    const char* cdkey = CHAR_getChar(chara, CHAR_CDKEY);
    for (GuildMember& m : guild->member)
        if (m.used && m.registNumber == regNo && std::strncmp(m.cdkey, cdkey, sizeof m.cdkey) == 0) return &m;
    return nullptr;
}

void GUILD_clearCharGuild(Chara* chara) {
    if (!chara) return;
    if (CharaPlayerAux* aux = CHAR_getPlayerAux(chara)) {
        aux->data[CHAR_AUX_GUILDID] = -1;
        aux->data[CHAR_AUX_TITLEID] = -1;
        aux->data[CHAR_AUX_SEQUENCE] = -1;
    }
    CHAR_setPtr<GuildRecord>(chara, CHAR_GUILD_PTR, nullptr);
    CHAR_setPtr<GuildMember>(chara, CHAR_GUILD_MEMBERSLOT, nullptr);
}

GuildRecord* GUILD_allocGuild() {
    auto* g = new (std::nothrow) GuildRecord{};
    if (g) g->id = -1;
    return g;
}

void GUILD_freeGuild(GuildRecord* guild) {
    if (!guild) return;
    for (GuildRecord** at = &GUILD_list; *at; at = &(*at)->next) {
        if (*at == guild) {
            *at = guild->next;
            break;
        }
    }
    delete guild;
}
