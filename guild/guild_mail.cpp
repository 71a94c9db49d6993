// Guild mail to one member and group messages to the holders of one title, on this server and
// through the companion link.

#include <cstdio>
#include <cstring>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "guild/guild_texts.h"
#include "net/kwel_send.h"

namespace {

// Delivers guild mail by two routes: straight to the client of a character found on this server,
// or through the companion link. GUILD_sendMail addresses one member by number, and
// GUILD_sendGroupMessage addresses the holders of a title with one message per server plus a
// personal one for each holder who is away. GUILD_groupMail is the receiving end of a group
// message and spreads it to the matching members here. Sender and guild travel together in one
// escaped key, which the receiving end splits again.
constexpr int kMsgOtherGuild = 1445;  // "与 %s 属于不同家族。"
constexpr int kMsgMailSent = 1448;    // "对 %s 发送了家族邮件！"
constexpr int kMsgGroupSent = 1449;   // "发送组邮件了！"

constexpr int kMailTextSize = 2048;
constexpr int kKeySize = 256;
constexpr int kLogBlock = 30;
constexpr int kTitleKeyMask = 0xff;
constexpr int kAllTitles = -1;
constexpr const char* kGroup = "GrpMsg";

bool valid(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE];
}

int guildIdOf(const Chara* c) {
    const CharaPlayerAux* aux = CHAR_getPlayerAux(c);
    return aux ? aux->data[CHAR_AUX_GUILDID] : -1;
}

const char* cdkeyOf(Chara* c) {
    return CHAR_getChar(c, CHAR_CDKEY);
}

// The time, the text and a closing -1 are joined by bars; tm_year counts from 1900 and tm_mon from
// 0, hence the additions. A null text becomes an empty field.
void mailText(const char* text, char* out, size_t size) {
    std::snprintf(out, size, "%4d/%2d/%2d %2d:%02d|%s|-1", NowTm.tm_year + 1900, NowTm.tm_mon + 1,
                  NowTm.tm_mday, NowTm.tm_hour, NowTm.tm_min, text ? text : "");
}

// The last two coordinates are blocks of 30 cells: x 95 is logged as 3.
void logMail(Chara* sender, const char* who, const char* kind, const char* text) {
    LOG_write(LOG_TALK, "%s:%s:%s:(%s),(%d,%d,%d,%d)(%d:%d)", who, CHAR_getChar(sender, CHAR_NAME), kind,
              text, sender->data[CHAR_MAPID], sender->data[CHAR_FLOOR], sender->data[CHAR_X] / kLogBlock,
              sender->data[CHAR_Y] / kLogBlock, NowTm.tm_hour, NowTm.tm_min);
}

void tellName(Chara* c, int id, const char* name) {
    char line[512];
    CHAR_sendSystemMessage(c, TRANSLATE_format(line, sizeof line, id, name));
}

// Both passes of GUILD_sendGroupMessage use this test, so the servers and the absent members are
// picked by the same rule.
bool counts(const GuildMember& m, int titleKey) {
    return m.use == 1 && m.guildTitleId != GUILD_TITLE_GOTOUT && m.guildTitleId == titleKey;
}

}  // namespace

void GUILD_sendMail(Chara* sender, int memberNumber, const char* text, int option) {
    if (!valid(sender)) return;
    const GuildMember* to = GUILD_getCharGuildMember(sender, memberNumber);
    if (!to) return;
    char mail[kMailTextSize];
    mailText(text, mail, sizeof mail);
    // A character found here gets the mail directly; otherwise it goes to the server number kept
    // in the member entry.
    if (Chara* target = ADDRESSBOOK_getCharPointer(to->cdkey, to->registNumber)) {
        // The entry may still name a character whose own guild id has changed, so the two live ids
        // are compared before anything is sent.
        if (guildIdOf(target) != guildIdOf(sender)) {
            tellName(sender, kMsgOtherGuild, CHAR_getChar(target, CHAR_NAME));
            return;
        }
        const int fd = CHAR_viewFd(target);
        if (fd >= 0) {
            GuildRecord* g = guildIdOf(sender) != -1 ? CHAR_getGuild(sender) : nullptr;
            // The receiving client is given the sender's member number, so the sender must have an
            // entry in the guild too.
            const GuildMember* from =
                g ? GUILD_findMember(g, cdkeyOf(sender), sender->data[CHAR_REGISTNUMBER]) : nullptr;
            if (!from) {
                tellName(sender, kMsgOtherGuild, CHAR_getChar(target, CHAR_NAME));
                return;
            }
            // Rll <sender's member number:i> <mail:s> <option:i>
            kwelproto_Rll_send(fd, from->registSeq, mail, option);
            logMail(sender, cdkeyOf(sender), "Mail", mail);
        }
    } else {
        // The guild flag is added on this route to mark the message as guild mail for the
        // companion link.
        ADDRESSBOOK_companionMessage(cdkeyOf(sender), sender->data[CHAR_REGISTNUMBER], to->cdkey,
                                     to->registNumber, mail, option | ADDRESSBOOK_MAIL_GUILD,
                                     to->serverNumber);
    }
    tellName(sender, kMsgMailSent, to->charName);
    sender->data[CHAR_SENDMAILCOUNT] += 1;
}

void GUILD_sendGroupMessage(Chara* sender, int target, const char* text, int option) {
    if (!valid(sender)) return;
    GuildRecord* g = guildIdOf(sender) != -1 ? CHAR_getGuild(sender) : nullptr;
    if (!g || !g->members) return;
    // The title is in the low eight bits: a target of 261 (0x105) addresses title 5.
    const int titleKey = target & kTitleKeyMask;
    // One place more than there are servers lets the server number serve as the index; place 0
    // stays unused, as absent members are handled further down.
    int perServer[ADDRESSBOOK_SERVERMAX + 1] = {};
    int holders = 0;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        const GuildMember& m = g->members[i];
        if (!counts(m, titleKey)) continue;
        ++holders;
        if (m.serverNumber >= 1 && m.serverNumber <= ADDRESSBOOK_SERVERMAX) ++perServer[m.serverNumber];
    }
    if (holders == 0) return;
    char key[kKeySize];
    char raw[kKeySize];
    // For key abc in guild 30007 this gives abc#30007. It is escaped to travel as a single field,
    // and GUILD_groupMail undoes both steps.
    std::snprintf(raw, sizeof raw, "%s#%d", cdkeyOf(sender), g->guildID);
    UTIL_escapeField(raw, key, sizeof key);
    char mail[kMailTextSize];
    mailText(text, mail, sizeof mail);
    option |= ADDRESSBOOK_MAIL_GUILD;
    const int regnum = sender->data[CHAR_REGISTNUMBER];
    // Each server with at least one holder gets a single message, however many holders it has. On
    // the companion route the group word stands in the place of the recipient's key and the title
    // in that of his register number.
    for (int s = 1; s <= ADDRESSBOOK_SERVERMAX; ++s) {
        if (perServer[s] == 0) continue;
        if (s == SetupConfig.servernumber)
            GUILD_groupMail(key, regnum, titleKey, mail, option);
        else
            ADDRESSBOOK_companionMessage(key, regnum, kGroup, titleKey, mail, option, s);
    }
    // Members who are away get it as a personal message, handed over at their next login.
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        const GuildMember& m = g->members[i];
        // GUILD_memberLogout sets the server number to 0, which is how an absent holder is
        // recognised; the loop above starts at server 1 and so passes him over.
        if (counts(m, titleKey) && m.serverNumber == 0)
            ADDRESSBOOK_companionMessage(cdkeyOf(sender), regnum, m.cdkey, m.registNumber, mail, option, 0);
    }
    logMail(sender, key, "GruopMail", mail);
    CHAR_sendSystemMessage(sender, TRANSLATE_getText(kMsgGroupSent) ? TRANSLATE_getText(kMsgGroupSent) : "");
    sender->data[CHAR_SENDMAILCOUNT] += 1;
}

// Returns 0 when the key is malformed or the guild or sender is unknown here, and 1 otherwise,
// even if no holder could be reached.
int GUILD_groupMail(const char* fromKey, int fromRegnum, int titleKey, const char* text, int option) {
    if (!fromKey) return 0;
    char key[kKeySize];
    // Unescaping works in place, so it is done on a copy; the log line below still needs the key
    // as it came.
    STRCPYSAFE(key, sizeof key, fromKey);
    UTIL_unescapeField(key);
    char cdkey[kKeySize];
    char guildField[kKeySize];
    if (!UTIL_GETFIELD(key, "#", 1, cdkey, sizeof cdkey) || !cdkey[0] ||
        !UTIL_GETFIELD(key, "#", 2, guildField, sizeof guildField) || !guildField[0])
        return 0;
    GuildRecord* g = GUILD_getGuild(UTIL_atoiClamped(guildField));
    if (!g || !g->members) {
        CONSOLE_printf("%s:%d err Guild Group Mail( no guild! ) \n", __FILE__, __LINE__);
        return 0;
    }
    // The sender is looked up in this server's copy of the guild, since the clients need his
    // member number.
    const GuildMember* from = GUILD_findMember(g, cdkey, fromRegnum);
    if (!from) {
        CONSOLE_printf("%s:%d err Guild Group Mail( not from guild member! ) \n", __FILE__, __LINE__);
        return 0;
    }
    if (!text) text = "";
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        const GuildMember& m = g->members[i];
        // A title key of -1 lets every entry in use through; any other value must equal the
        // member's title.
        if (m.use != 1 || (titleKey != kAllTitles && m.guildTitleId != titleKey)) continue;
        Chara* c = ADDRESSBOOK_getCharPointer(m.cdkey, m.registNumber);
        const CharaPlayerExt* ext = c ? CHAR_getPlayerExt(c) : nullptr;
        const int fd = CHAR_viewFd(c);
        // Members without a client here, or already leaving, are passed over without ending the
        // loop.
        if (fd < 0 || !ext || ext->leaving) continue;
        // The client receives the low eight bits of the option.
        kwelproto_Rll_send(fd, from->registSeq, text, option & 0xff);
        LOG_write(LOG_TALK, "CD=%s\tNM=%d\tT=%s", fromKey, fromRegnum, text);
    }
    return 1;
}
