// The game-master commands on titles: re-evaluate the game master's own titles against their
// conditions, give one and take one away, and set the guild title of any guild's member. Every reply
// goes to the game master alone.

#include <cstddef>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "char/title.h"
#include "char/title_names.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"

namespace {

constexpr int kWhite = 0;
constexpr int kRed = 6;
constexpr size_t kLineSize = 256;

enum TitleMessage : int {
    MSG_GUILD_TITLE_SET = 629,  // "家族「%s」(ID:%d) 的成员 %s 的称号改为「%s」(%d)。"
    MSG_GUILD_TITLE_BAD = 630,  // "家族称号不正确。"
    MSG_TITLE_ADDED = 1868,     // "添加了称号 %d。"
    MSG_TITLE_REMOVED = 1869,   // "删除了称号 %d。"
};

// The argument as a number: bad text reads as 0, numbers past 32 bits as the nearest 32-bit value.
int titleIdOf(const char* args) {
    return UTIL_atoiClamped(args ? args : "");
}

constexpr size_t kAccountField = 64;
constexpr int kMasterTitle = 0;

// Field n as a number; a field that is not there reads 0 (a missing title is the master's).
int numberOrZero(const char* args, int n) {
    bool present = false;
    const int value = CHATREPLY_intField(args, n, &present);
    return present ? value : 0;
}

// The member entry of the first guild in list order that holds the account's character. A got-out
// entry is no member: a title would count him again without the member count.
GuildMember* findGuildMember(const char* cdkey, int registNumber, GuildRecord** guild) {
    for (GuildRecord* g = GUILD_list; g; g = g->next) {
        GuildMember* m = GUILD_findMember(g, cdkey, registNumber);
        if (!m || m->guildTitleId == GUILD_TITLE_GOTOUT) continue;
        *guild = g;
        return m;
    }
    return nullptr;
}

// Gives the entry the title, tells the members and the other servers, the member's character when it
// is online here, and the game master.
void setGuildTitleOf(Chara* gm, GuildRecord* guild, GuildMember* m, int title) {
    GUILD_setMemberTitle(guild, m, title);
    if (Chara* online = ADDRESSBOOK_getCharPointer(m->cdkey, m->registNumber))
        if (CharaPlayerAux* aux = CHAR_getPlayerAux(online)) aux->data[CHAR_AUX_TITLEID] = title;
    char line[kLineSize];
    TRANSLATE_format(line, sizeof line, MSG_GUILD_TITLE_SET, guild->guildName, guild->guildID, m->charName,
                     guild->titleName[title], title);
    CHAR_sendSystemMessage(gm, line);
}

}  // namespace

void CHAR_CHAT_DEBUG_checktitle(Chara* gm, const char*) {
    if (TITLE_checkTitles(gm, TITLE_CHECK_ALL) != 0) CHAR_sendTitles(gm);
}

void CHAR_CHAT_DEBUG_addtitle(Chara* gm, const char* args) {
    const int id = titleIdOf(args);
    const int added = TITLE_addTitle(gm, id);
    CHAR_sendTitles(gm);
    if (added != 0) CHATREPLY_sayMessageSized(gm, kLineSize, kWhite, MSG_TITLE_ADDED, id);
}

void CHAR_CHAT_DEBUG_deltitle(Chara* gm, const char* args) {
    const int id = titleIdOf(args);
    // Only a title the name table knows is taken away.
    const bool removed = id >= 0 && TITLE_getTitleName(id) && TITLE_removeTitle(gm, id);
    CHAR_sendTitles(gm);
    if (removed) CHATREPLY_sayMessageSized(gm, kLineSize, kRed, MSG_TITLE_REMOVED, id);
}

void CHAR_CHAT_DEBUG_changetitle(Chara* gm, const char* args) {
    const char* text = args ? args : "";
    char cdkey[kAccountField] = "";
    UTIL_GETFIELD(text, " ", 1, cdkey, sizeof cdkey);
    const int registNumber = numberOrZero(text, 2);
    const int title = numberOrZero(text, 3);
    if (title < 0 || title >= GUILD_TITLE_MAX) {
        CHAR_sendSystemMessage(gm, TRANSLATE_getText(MSG_GUILD_TITLE_BAD));
        return;
    }
    GuildRecord* guild = nullptr;
    GuildMember* member = findGuildMember(cdkey, registNumber, &guild);
    if (!member) return;
    setGuildTitleOf(gm, guild, member, title);
    if (title != kMasterTitle) return;
    // A guild has one master: whoever else held the master's title loses it.
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        GuildMember& other = guild->members[i];
        if (&other == member || !other.use || other.guildTitleId != kMasterTitle) continue;
        setGuildTitleOf(gm, guild, &other, GUILD_TITLE_NONE);
    }
}
