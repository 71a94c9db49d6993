// The client's guild messages: names and the member setting (Ufm), the refresh (CZ), inviting the
// player in front (npzi), leaving (XIsR), expelling (dbQC), guild mail (uId), dissolving (nkda), a
// member's title (uHb) and editing a title (GY).

#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_walk.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild.h"
#include "guild/guild_texts.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"

namespace {

constexpr int kMsgTitleLocked = 1454;  // "哦...家族会长的称号禁止变动..."
constexpr int kMsgMasterStays = 1456;  // "家族的会长不能脱离家族。"
constexpr int kMsgMasterKept = 1457;   // "抱歉！删除失败！无法删除家族会长的资格！"
constexpr int kMsgNoRight = 1458;  // "命令失效～您并没有此权限，若有问题请联系家族会长。"
constexpr int kMsgExpelled = 1467;     // "您已经开除了 %s的家族会员资格～"
constexpr int kMsgMasterTitle = 2208;  // "/nGuildErr!!(家族会长权限!,GuildID=%d,index=%d) /n"
constexpr int kMasterTitle = 0;
constexpr int kMasterTitleRights = 159;  // what the master's title always gets
constexpr int kTitleInUse = 0x40;        // added to every other title

// Ufm kinds.
constexpr int kRenameGuild = 2;
constexpr int kRenameRoom = 3;
constexpr int kMemberSetting = 6;

struct Member {
    Chara* chara;
    CharaPlayerAux* aux;
    GuildRecord* guild;
    int guildId() const { return aux->data[CHAR_AUX_GUILDID]; }
    int title() const { return aux->data[CHAR_AUX_TITLEID]; }
    bool master() const { return title() == kMasterTitle; }
};

// The connection's character in the world when it is in a guild; chara null otherwise.
Member memberOf(int fd) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    CharaPlayerAux* aux = c ? CHAR_getPlayerAux(c) : nullptr;
    GuildRecord* g = aux && aux->data[CHAR_AUX_GUILDID] != -1 ? CHAR_getGuild(c) : nullptr;
    if (!g) return Member{nullptr, nullptr, nullptr};
    return Member{c, aux, g};
}

void tell(Chara* c, int id) {
    CHAR_sendSystemMessage(c, TRANSLATE_getText(id) ? TRANSLATE_getText(id) : "");
}

// A name from the client: unescaped once more (the client escapes it for the guild text) and cut to
// a name's length without splitting a character.
void clientName(const char* text, char (&out)[GUILD_NAME_SIZE]) {
    char buffer[1024];
    STRCPYSAFE(buffer, sizeof buffer, text);
    UTIL_unescapeField(buffer);
    UTIL_strncpyDbcs(out, buffer, sizeof out, 1);
}

}  // namespace

// Ufm <kind:i> <text:s>
void kwelproto_Ufm_recv(int fd, const KwelArgs& a) {
    Member m = memberOf(fd);
    if (!m.chara) return;
    const int kind = a.i(1);
    if (!m.master()) {
        if (kind == kMemberSetting) m.aux->data[CHAR_AUX_SORTTYPE] = UTIL_atoiClamped(a.s(2));
        return;
    }
    char name[GUILD_NAME_SIZE];
    clientName(a.s(2), name);
    if (kind == kRenameGuild)
        renameGuild(m.chara, name, m.guild->roomName);
    else if (kind == kRenameRoom)
        renameGuild(m.chara, m.guild->guildName, name);
}

// CZ <stamp:i>
void kwelproto_CZ_recv(int fd, const KwelArgs& a) {
    Member m = memberOf(fd);
    if (m.chara) GUILD_refreshClient(m.chara, a.i(1));
}

// npzi <x:i> <y:i>
void kwelproto_npzi_recv(int fd, const KwelArgs& a) {
    Member m = memberOf(fd);
    if (!m.chara) return;
    CHAR_setPosition(m.chara, a.i(1), a.i(2));
    addGuildMember(m.chara);
}

// XIsR <guild id:i>
void kwelproto_XIsR_recv(int fd, const KwelArgs& a) {
    Member m = memberOf(fd);
    if (!m.chara || a.i(1) != m.guildId()) return;
    if (m.master()) {
        tell(m.chara, kMsgMasterStays);
        return;
    }
    delGuildMember(m.chara);
}

// dbQC <member number:i>
void kwelproto_dbQC_recv(int fd, const KwelArgs& a) {
    Member m = memberOf(fd);
    if (!m.chara) return;
    const int number = a.i(1);
    GuildMember* entry = GUILD_getCharGuildMember(m.chara, number);
    // An entry already expelled while away is no member to expel again.
    if (!entry || entry->guildTitleId == GUILD_TITLE_GOTOUT) return;
    if (entry->guildTitleId == kMasterTitle) {
        tell(m.chara, kMsgMasterKept);
        return;
    }
    if (entry == GUILD_getMyMemberEntry(m.chara)) {
        delGuildMember(m.chara);
        return;
    }
    if (!(GUILD_getCharRights(m.chara) & GUILD_RIGHT_EXPEL)) {
        tell(m.chara, kMsgNoRight);
        return;
    }
    char line[512];
    CHAR_sendSystemMessage(m.chara, TRANSLATE_format(line, sizeof line, kMsgExpelled, entry->charName));
    // A character online here leaves from his own guild: only when that is this guild is he removed
    // as himself, else this guild's entry of him would stay and he would lose his other guild.
    Chara* online = ADDRESSBOOK_getCharPointer(entry->cdkey, entry->registNumber);
    const CharaPlayerAux* onlineAux = online ? CHAR_getPlayerAux(online) : nullptr;
    if (onlineAux && onlineAux->data[CHAR_AUX_GUILDID] == m.guildId() && CHAR_getGuild(online) == m.guild)
        delGuildMember(online);
    else
        delGuldMember(m.chara, m.guildId(), number);
}

// uId <member number or group bits:i> <text:s> <option:i>
void kwelproto_uId_recv(int fd, const KwelArgs& a) {
    Member m = memberOf(fd);
    if (!m.chara) return;
    const int target = a.i(1);
    if (target & GUILD_MAIL_GROUP)
        GUILD_sendGroupMessage(m.chara, target, a.s(2), a.i(3));
    else
        GUILD_sendMail(m.chara, target, a.s(2), a.i(3));
}

// nkda <guild id:i>
void kwelproto_nkda_recv(int fd, const KwelArgs& a) {
    Member m = memberOf(fd);
    if (!m.chara || a.i(1) != m.guildId() || !m.master()) return;
    writeOffGuildStart(m.chara, m.guildId());
}

// uHb <member number:i> <title:i>
void kwelproto_uHb_recv(int fd, const KwelArgs& a) {
    Member m = memberOf(fd);
    if (!m.chara || !m.master()) return;
    const int number = a.i(1);
    const int title = a.i(2);
    if (title == kMasterTitle) {
        CONSOLE_msg(kMsgMasterTitle, m.guildId(), number);
        return;
    }
    // An empty place holds neither rights nor a name, as the title text counts it.
    if (title < 1 || title >= GUILD_TITLE_MAX ||
        (m.guild->commition[title] == 0 && m.guild->titleName[title][0] == '\0'))
        return;
    GuildMember* entry = GUILD_getCharGuildMember(m.chara, number);
    if (!entry || entry->guildTitleId == GUILD_TITLE_GOTOUT) return;
    if (entry->guildTitleId == kMasterTitle) {
        tell(m.chara, kMsgTitleLocked);
        return;
    }
    if (entry->guildTitleId == title) return;
    GUILD_setMemberTitleByNumber(m.guildId(), number, title);
}

// GY <title:i> <rights:i> <name:s>: only the master edits the titles.
void kwelproto_GY_recv(int fd, const KwelArgs& a) {
    Member m = memberOf(fd);
    // A guild still waiting for its database row takes no title edits yet.
    if (!m.chara || !m.master() || m.guild->state == GUILD_STATE_CREATED) return;
    const int title = a.i(1);
    if (title < 0 || title >= GUILD_TITLE_MAX) return;
    const int rights = title == kMasterTitle ? kMasterTitleRights : a.i(2) | kTitleInUse;
    char name[GUILD_NAME_SIZE];
    UTIL_strncpyDbcs(name, a.s(3), sizeof name, 1);
    setGuildTitle(m.chara, m.guildId(), name, rights, title);
}
