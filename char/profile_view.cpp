// Showing profiles to other players: the two category lists, a player's profile from each place a
// player can be found (profile-mail list, address book, guild, player search), and profile mail.

#include "char/profile_view.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "char/char_base.h"
#include "char/char_profile.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"

namespace {

// Answers requests to view another player's profile and carries profile mail between online
// players. Each lookup (profile-mail entry, address-book card, guild member or search index) first
// resolves the asker from its connection, then passes through showTo, which drops an invalid
// target and tests the public setting before PROFILE_sendProfile builds the packet. Profile mail
// names its receiver by search index and name together, and both players' profileMail lists decide
// whether it is delivered or what is cleared.
constexpr int kMsgMailGone = 1318;      // "提示！因对方已下线，故无法发送迷你邮件。"
constexpr int kMsgNotDelivered = 1289;  // "无法送交邮件给%s。"
constexpr int kMsgPrivate = 1321;       // "提示！%s 的简介设置为不公开。"
constexpr int kMsgMailSent = 1322;      // "提示！已发送邮件给 %s "

constexpr int kListText = 2048;
// A row ending at 2046 still leaves room for its terminator in the 2048 bytes: at length 2000 a
// row of 46 fits, one of 47 ends the list.
constexpr int kListTextLimit = 2046;  // a row that would pass this ends the list
constexpr int kMailNameBytes = 30;    // 29 bytes of name
constexpr int kMailEscaped = 1024;
constexpr int kMailKept = 512;  // 511 bytes of the escaped message
constexpr int kMailText = 2048;
constexpr int kActive = 1;

// "%d|" with the version, then "%d|%d|%s|" per row, the texts as the list file has them; the last "|"
// is dropped.
void sendList(int fd, const ProfileListTable& table, void (*send)(int, const char*)) {
    char text[kListText];
    int len = std::snprintf(text, sizeof text, "%d|", table.version);
    // A table whose rows were not loaded still sends its version alone.
    for (int i = 0; i < table.num && table.rows; ++i) {
        const ProfileListRow& r = table.rows[i];
        // Two ints of up to 11 characters, three bars and the terminator need 26 bytes beyond the
        // text, so the row is not cut and n is its true length.
        char row[sizeof r.Text + 32];
        const int n = std::snprintf(row, sizeof row, "%d|%d|%s|", r.Id, r.Value, r.Text);
        if (len + n > kListTextLimit) {
            CONSOLE_printf("%s:%d err : buffer over\n", __FILE__, __LINE__);
            break;
        }
        // The terminator is copied along, so text stays a valid string when the loop stops early.
        std::memcpy(text + len, row, static_cast<size_t>(n) + 1);
        len += n;
    }
    // Version 3 with the row 1, 5, "A" is built as "3|1|5|A|" and goes out as "3|1|5|A"; an empty
    // table goes out as "3".
    if (len > 0 && text[len - 1] == '|') text[--len] = '\0';
    send(fd, text);
}

void sendProfileText(int fd, const char* text) {
    kwelproto_eZT_send(fd, text);
}
void sendAboutText(int fd, const char* text) {
    kwelproto_IUn_send(fd, text);
}

// The pointer check comes before the data is read. Since the extension is tested here too, callers
// use CHAR_getPlayerExt without a null test once this has passed.
bool validPlayer(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

// The character of connection fd, when it is a valid player.
Chara* askerOf(int fd) {
    // The descriptor must be checked before it indexes ConnectTable.
    if (!CONNECT_checkFd(fd)) return nullptr;
    Chara* c = ConnectTable[fd].chara;
    return validPlayer(c) ? c : nullptr;
}

// Pass a name only for a message with a %s; a null name formats the text without arguments.
void systemLine(Chara* to, int id, const char* name) {
    char text[512];
    CHAR_sendSystemMessage(
        to, name ? TRANSLATE_format(text, sizeof text, id, name) : TRANSLATE_format(text, sizeof text, id));
}

// The viewed player's profile when it is public, else the asker hears that it is private.
void showTo(int fd, Chara* asker, Chara* viewed) {
    // A player who is not found or not valid gives the asker no answer at all.
    if (!validPlayer(viewed)) return;
    if (PROFILE_isOpen(viewed))
        PROFILE_sendProfile(fd, viewed);
    else
        systemLine(asker, kMsgPrivate, CHAR_getChar(viewed, CHAR_NAME));
}

// The player a card (address-book or profile-mail entry) names, when it is in use and online here.
void showCard(int fd, const AddressBookEntry* cards, int count, int n) {
    Chara* asker = askerOf(fd);
    // The range test guards cards[n], so count must be the real length of the list handed in; a
    // free entry ends here before its key is looked up.
    if (!asker || n < 0 || n >= count || !cards[n].use) return;
    showTo(fd, asker, ADDRESSBOOK_getCharPointer(cards[n].cdkey, cards[n].registNumber));
}

bool active(const Chara* c) {
    return c->data[CHAR_ACTIVE] == kActive;
}

bool sameAccount(Chara* a, Chara* b) {
    return std::strcmp(CHAR_getChar(a, CHAR_CDKEY), CHAR_getChar(b, CHAR_CDKEY)) == 0;
}

}  // namespace

void PROFILE_sendProfileList(int fd) {
    sendList(fd, PROFILE_profileTable, sendProfileText);
}

void PROFILE_sendAboutList(int fd) {
    sendList(fd, PROFILE_aboutTable, sendAboutText);
}

void PROFILE_sendProfile(int fd, Chara* viewed) {
    // Validated again because this can be called without showTo. The public setting is not tested
    // here, so a caller that needs it must do so first.
    const CharaPlayerExt* ext = validPlayer(viewed) ? CHAR_getPlayerExt(viewed) : nullptr;
    if (!ext) return;
    const CharaProfile& p = ext->profile;
    const char* job = JOB_getJobName(viewed->data[CHAR_MAINJOB]);
    kwelproto_DpSY_send(fd, CHAR_getChar(viewed, CHAR_NAME), viewed->data[CHAR_LV], job ? job : "",
                        CHAR_getChar(viewed, CHAR_OWNTITLE), PROFILE_guildNameOf(viewed),
                        viewed->data[CHAR_FACEIMAGENUMBER], p.choice[0], p.text[0], p.choice[1], p.text[1],
                        p.choice[2], p.text[2], p.intro);
}

void PROFILE_sendOfMailEntry(int fd, int n) {
    Chara* asker = askerOf(fd);
    if (!asker) return;
    showCard(fd, CHAR_getPlayerExt(asker)->profileMail, PROFILEMAIL_MAX, n);
}

void PROFILE_sendOfAddressBookEntry(int fd, int card) {
    Chara* asker = askerOf(fd);
    if (!asker) return;
    showCard(fd, CHAR_getPlayerExt(asker)->addressBook, ADDRESSBOOK_MAX, card);
}

void PROFILE_sendOfGuildMember(int fd, int number) {
    Chara* asker = askerOf(fd);
    // A missing asker gives a null member, so the one test below covers both cases.
    const GuildMember* m = asker ? GUILD_getCharGuildMember(asker, number) : nullptr;
    if (!m) return;
    showTo(fd, asker, ADDRESSBOOK_getCharPointer(m->cdkey, m->registNumber));
}

void PROFILE_sendOfListEntry(int fd, int index) {
    Chara* asker = askerOf(fd);
    if (!asker) return;
    showTo(fd, asker, PROFILE_searchChara(index));
}

// Splits "12|Bob|hi" into index 12, name "Bob" and message "hi", finds the receiver and delivers
// only when the lists allow it. The option is handed to the receiver unchanged.
void PROFILEMAIL_ClientSend(Chara* sender, const char* text, int option) {
    if (!validPlayer(sender) || !active(sender) || !text) return;
    char field[kMailEscaped];
    UTIL_GETFIELD(text, "|", 1, field, sizeof field);
    const int index = field[0] ? UTIL_atoiClamped(field) : 0;
    char name[kMailNameBytes] = "";
    UTIL_GETFIELD(text, "|", 2, field, sizeof field);
    UTIL_strncpyDbcs(name, field, sizeof name, 1);
    UTIL_GETFIELD(text, "|", 3, field, sizeof field);
    char escaped[kMailEscaped], message[kMailKept] = "";
    // Escaping comes before the cut, so the 511 bytes are counted on the escaped text and the
    // added escape characters use up part of them.
    UTIL_escapeField(field, escaped, sizeof escaped);
    UTIL_strncpyDbcs(message, escaped, sizeof message, 1);

    Chara* r = PROFILEMAIL_getCharPointer(name, index);
    if (!r) {
        systemLine(sender, kMsgMailGone, nullptr);
        return;
    }
    if (!validPlayer(r)) return;
    // A receiver that exists but is not active is reported to the sender as gone, just like one
    // not found.
    if (!active(r)) {
        systemLine(sender, kMsgMailGone, nullptr);
        return;
    }
    char mail[kMailText];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Hours are padded with a
    // space and minutes with a zero, as in " 9:07".
    std::snprintf(mail, sizeof mail, "%4d/%2d/%2d %2d:%02d|%s|", NowTm.tm_year + 1900, NowTm.tm_mon + 1,
                  NowTm.tm_mday, NowTm.tm_hour, NowTm.tm_min, message);
    const char* rName = CHAR_getChar(r, CHAR_NAME);
    // PROFILEMAIL_getIndex(a, b) is the place of a in b's list, as PROFILEMAIL_removeEntry uses
    // it. The sender must hold the receiver, and the receiver must hold the sender unless both are
    // on the same account.
    if (PROFILEMAIL_getIndex(r, sender) < 0 ||
        (!sameAccount(sender, r) && PROFILEMAIL_getIndex(sender, r) < 0)) {
        systemLine(sender, kMsgNotDelivered, rName);
        return;
    }
    systemLine(sender, kMsgMailSent, rName);
    kwelproto_ow_send(r->data[CHAR_FD], CHAR_getPlayerExt(sender)->profile.searchIndex, mail, option);
}

void PROFILEMAIL_removeEntry(Chara* owner, int entry, const char* name) {
    if (!validPlayer(owner) || !name) return;
    Chara* other = PROFILEMAIL_getCharPointer(name, entry);
    // When the index and name find no valid player, neither list is touched, the owner's included.
    if (!validPlayer(other)) return;
    // The entry number belongs to the search table, so the place in each list has to be looked up.
    // The two lists are cleared independently: a missing entry on one side does not keep the
    // other.
    const int place = PROFILEMAIL_getIndex(other, owner);
    if (place >= 0) CHAR_getPlayerExt(owner)->profileMail[place] = AddressBookEntry{};
    const int own = PROFILEMAIL_getIndex(owner, other);
    if (own >= 0) CHAR_getPlayerExt(other)->profileMail[own] = AddressBookEntry{};
    char shown[64], text[96];
    UTIL_escapeField(CHAR_getChar(owner, CHAR_NAME), shown, sizeof shown);
    std::snprintf(text, sizeof text, "%d|%s", CHAR_getPlayerExt(owner)->profile.searchIndex, shown);
    kwelproto_cNB_send(other->data[CHAR_FD], text);
}
