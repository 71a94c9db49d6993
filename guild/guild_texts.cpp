// The guild texts a member's client is sent: the guild text, the titles, one member entry and the
// member list, and the refresh of the address-book cards others hold of a member.

#include <cstdio>
#include <cstring>
#include <string>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/util.h"
#include "guild/guild_notify.h"
#include "guild/guild_texts.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"

namespace {

// Kind number that opens the text of a character without an active guild, which then reads
// "2|-1|".
constexpr int kNoGuildKind = 2;
// Fields stop this far below the end of a text buffer (room for the ending).
constexpr size_t kTextReserve = 2;
// One member entry: a name escaped twice with the title fits, even when it is made of bars.
constexpr size_t kEntrySize = 256;
// Room for a name escaped once; the combined name and title, escaped again, get twice this.
constexpr size_t kNameSize = 128;

// The character's guild when it is in one that is known and not being dissolved.
GuildRecord* activeGuildOf(Chara* chara) {
    // The character pointer is checked before anything is read through it. Null therefore covers a
    // bad character, no guild id, an unknown guild, a freed id of -1 and a guild being dissolved,
    // and callers need only the one test.
    if (!chara || !CHAR_CheckCharPointer(chara)) return nullptr;
    const CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
    GuildRecord* g = CHAR_getGuild(chara);
    if (!aux || aux->data[CHAR_AUX_GUILDID] == -1 || !g || g->guildID == -1) return nullptr;
    return g->state == GUILD_STATE_DISSOLVING ? nullptr : g;
}

void bufferOver(const char* file, int line) {
    CONSOLE_printf("%s:%d err : buffer over\n", file, line);
}

// A text built field by field into a fixed buffer; a field that would not fit is reported and ends it.
class FieldText {
  public:
    // The buffer becomes an empty string at once, so it is terminated even if nothing is ever
    // appended. It must hold at least kTextReserve bytes, because the limit in raw() is an
    // unsigned subtraction.
    FieldText(char* out, size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
    // Appends text and a bar; false once the buffer is full.
    bool field(const char* text) {
        // The escaped text and its bar are appended separately, so a text that just fits may stand
        // at the end without its bar.
        if (full_) return false;
        char escaped[GUILD_TEXT_SIZE];
        UTIL_escapeField(text ? text : "", escaped, sizeof escaped);
        return raw(escaped) && raw("|");
    }
    bool number(long long value) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%lld", value);
        return field(digits);
    }
    // Appends text as it is.
    bool raw(const char* text) {
        if (full_) return false;
        const size_t add = std::strlen(text);
        // With a buffer of 100 bytes the text may grow to 98 characters, and its terminating zero
        // then lies at index 98.
        if (length_ + add > size_ - kTextReserve) {
            bufferOver(__FILE__, __LINE__);
            // Once set, this refuses every later field, even a shorter one that would fit.
            // Otherwise a field could follow a dropped one and be read in its place.
            full_ = true;
            return false;
        }
        // The extra byte is the terminating zero, so the buffer is a complete string after each
        // append.
        std::memcpy(out_ + length_, text, add + 1);
        length_ += add;
        return true;
    }

  private:
    char* out_;
    size_t size_;
    size_t length_ = 0;
    bool full_ = false;
};

// Matches the slotIndex stored in the record, not its position in the array. A slot without a
// monster in use yields a single space, so its field is still present and not empty.
const char* monsterNameOf(const GuildRecord* g, int slot) {
    for (const GuildMonsterRecord& m : g->monsters)
        if (m.isUse == 1 && m.slotIndex == slot) return m.monsterName;
    return " ";
}

bool has(int flags, int bits) {
    return (flags & bits) == bits;
}

// One field of the guild text: the bits that select it and how it is written.
struct GuildTextField {
    // Looked at only when anyBits is 0; see selects().
    int bits;     // all of these must be set
    int anyBits;  // or, when not 0, any of these
    void (*write)(FieldText& text, Chara* chara, GuildRecord* guild);
};

int titleOf(Chara* chara) {
    return CHAR_getPlayerAux(chara)->data[CHAR_AUX_TITLEID];
}

// The order of the rows is the order of the fields in the text, so a new row shifts all that
// follow it. Some rows need several bits together: the sort type is written only when the title
// and last-update bits are set too. GUILD_TEXT_MONSTER0 selects the names of slot 0 and slot 1.
// The writers ignore the results of FieldText, which stays full once a field did not fit.
const GuildTextField kGuildTextFields[] = {
    {GUILD_TEXT_ID, 0, [](FieldText& t, Chara*, GuildRecord* g) { t.number(g->guildID); }},
    {GUILD_TEXT_NAME, 0, [](FieldText& t, Chara*, GuildRecord* g) { t.field(g->guildName); }},
    {GUILD_TEXT_ROOMNAME, 0, [](FieldText& t, Chara*, GuildRecord* g) { t.field(g->roomName); }},
    {GUILD_TEXT_TITLE, 0, [](FieldText& t, Chara* c, GuildRecord*) { t.number(titleOf(c)); }},
    {GUILD_TEXT_LASTUPDATE, 0, [](FieldText& t, Chara*, GuildRecord* g) { t.number(g->lastUpdate); }},
    {GUILD_TEXT_TITLE | GUILD_TEXT_LASTUPDATE | GUILD_TEXT_SORTTYPE, 0,
     [](FieldText& t, Chara* c, GuildRecord*) { t.number(CHAR_getPlayerAux(c)->data[CHAR_AUX_SORTTYPE]); }},
    {GUILD_TEXT_TITLE | GUILD_TEXT_LASTUPDATE | GUILD_TEXT_SORTTYPE | GUILD_TEXT_SERVER, 0,
     [](FieldText& t, Chara*, GuildRecord* g) { t.number(g->serverNumber); }},
    {GUILD_TEXT_RIGHTS, 0,
     [](FieldText& t, Chara* c, GuildRecord* g) {
         const int title = titleOf(c);
         const int rights = GUILD_getTitleRights(g, title);
         // The mark is added only to the number sent for title 0; the rights kept in the guild are
         // unchanged.
         t.number(title == 0 ? rights | GUILD_MASTER_RIGHTS_MARK : rights);
     }},
    {0, GUILD_TEXT_MONSTER0, [](FieldText& t, Chara*, GuildRecord* g) { t.field(monsterNameOf(g, 0)); }},
    {0, GUILD_TEXT_MONSTER0 | GUILD_TEXT_MONSTER1,
     [](FieldText& t, Chara*, GuildRecord* g) { t.field(monsterNameOf(g, 1)); }},
    {0, GUILD_TEXT_MONSTERS, [](FieldText& t, Chara*, GuildRecord* g) { t.field(monsterNameOf(g, 2)); }},
};

bool selects(const GuildTextField& f, int flags) {
    return f.anyBits ? (flags & f.anyBits) != 0 : has(flags, f.bits);
}

}  // namespace

char* GUILD_makeCharGuildText(Chara* chara, int flags, char* out, size_t size) {
    if (!out || size == 0) return out;
    GuildRecord* g = activeGuildOf(chara);
    if (!g) {
        // A character without an active guild still gets a text, so a caller can send the result
        // without a test of its own.
        std::snprintf(out, size, "%d|%d|", kNoGuildKind, -1);
        return out;
    }
    FieldText text(out, size);
    char digits[32];
    char head[40];
    // The text starts with the flags it was made for, in base 62, or with "1" when everything is
    // asked for. This goes in with raw() because the bar is already part of it.
    std::snprintf(head, sizeof head, "%s|", flags == GUILD_TEXT_ALL ? "1" : CHAR_intToBase62(flags, digits));
    if (!text.raw(head)) return out;
    for (const GuildTextField& f : kGuildTextFields)
        if (selects(f, flags)) f.write(text, chara, g);
    // Any monster bit adds the member number at the end, except when the flags are exactly
    // GUILD_TEXT_MONSTERS, which gives the monster names alone.
    if ((flags & GUILD_TEXT_MONSTERS) != 0 && flags != GUILD_TEXT_MONSTERS) {
        // A character whose guild lists no entry of his gets -1 as his member number.
        const GuildMember* m = GUILD_getMyMemberEntry(chara);
        text.number(m ? m->registSeq : -1);
    }
    return out;
}

// Writes the number of titles, then number, rights and name for each. Title -1 asks for all of
// them. Unlike the guild text, this also works for a guild being dissolved. On false the text is
// empty, provided there is a buffer.
bool GUILD_makeTitleText(Chara* chara, int title, char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    const CharaPlayerAux* aux = chara && CHAR_CheckCharPointer(chara) ? CHAR_getPlayerAux(chara) : nullptr;
    GuildRecord* g = aux && aux->data[CHAR_AUX_GUILDID] != -1 ? CHAR_getGuild(chara) : nullptr;
    // The range check keeps the title inside the commition and titleName arrays indexed below.
    if (!g || title >= GUILD_TITLE_MAX || title < -1) return false;
    const int first = title == -1 ? 0 : title;
    const int last = title == -1 ? GUILD_TITLE_MAX - 1 : title;
    FieldText text(out, size);
    // A request for title 3 gives 3 - 3 + 1 = 1, so the text begins "1|3|"; a request for -1
    // begins with GUILD_TITLE_MAX.
    text.number(last - first + 1);
    for (int t = first; t <= last; ++t) {
        text.number(t);
        const int rights = g->commition[t];
        if (rights == 0 && g->titleName[t][0] == '\0') {
            // Stands for empty rights and an empty name: unused title 5 reads "5|||", three fields
            // like any other title. It must be raw(), as field() would escape the bars.
            text.raw("||");
            continue;
        }
        text.number(t == 0 ? rights | GUILD_MASTER_RIGHTS_MARK : rights);
        // Escaped like every name in a guild text, so a bar in a title cannot shift the fields.
        text.field(g->titleName[t]);
    }
    return true;
}

char* GUILD_makeMemberEntryText(const GuildMember* m, char* out, size_t size) {
    if (!out || size == 0) return out;
    if (!m) {
        out[0] = '\0';
        return out;
    }
    char name[kNameSize];
    UTIL_escapeField(m->charName, name, sizeof name);
    // Name and title travel as one field holding two. The name is escaped first, so the bar added
    // here is the only plain one before the title; the second escape then hides that bar from the
    // outer fields. Undoing one level splits the pair at its first bar, which is why the title,
    // coming last, needs no escape of its own.
    const std::string combined = std::string(name) + "|" + m->ownTitle;
    char both[kNameSize * 2];
    UTIL_escapeField(combined.c_str(), both, sizeof both);
    std::snprintf(out, size, "%d|%d|%s|%d|%d|%d|%d|%d|", 1, m->registSeq, both, m->registSeq, m->level,
                  m->serverNumber, m->graphicNo, m->guildTitleId);
    return out;
}

// Does nothing for a character without a connection. One without an active guild is still sent the
// "2|-1|" text.
void GUILD_sendCharGuildText(Chara* chara, int flags) {
    const int fd = CHAR_viewFd(chara);
    if (fd < 0) return;
    char text[GUILD_TEXT_SIZE];
    GUILD_makeCharGuildText(chara, flags, text, sizeof text);
    kwelproto_aDn_send(fd, text);
}

void GUILD_sendCharGuildInfo(Chara* chara) {
    GUILD_sendCharGuildText(chara, GUILD_TEXT_INFO);
}

void GUILD_sendTitleText(Chara* chara, int title) {
    const int fd = CHAR_viewFd(chara);
    if (fd < 0) return;
    char text[GUILD_TEXT_SIZE];
    if (!GUILD_makeTitleText(chara, title, text, sizeof text)) return;
    kwelproto_znv_send(fd, text);
}

// Sends nothing when there is no active guild, no such member, or the member's title is
// GUILD_TITLE_GOTOUT.
void GUILD_sendMemberEntry(Chara* chara, int memberNumber) {
    const int fd = CHAR_viewFd(chara);
    GuildRecord* g = fd >= 0 ? activeGuildOf(chara) : nullptr;
    if (!g) return;
    const GuildMember* m = GUILD_getMemberByNumber(g->guildID, memberNumber);
    if (!m || m->guildTitleId == GUILD_TITLE_GOTOUT) return;
    char entry[kEntrySize];
    kwelproto_Kka_send(fd, memberNumber, GUILD_makeMemberEntryText(m, entry, sizeof entry));
}

void GUILD_sendMemberList(Chara* chara) {
    const int fd = CHAR_viewFd(chara);
    GuildRecord* g = fd >= 0 ? activeGuildOf(chara) : nullptr;
    if (!g || !g->members) return;
    // Static, so all calls share this one buffer and must not overlap; FieldText empties it at the
    // start of each call.
    static char list[GUILD_MEMBERLIST_SIZE];
    FieldText text(list, sizeof list);
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        const GuildMember& m = g->members[i];
        if (!m.use || m.guildTitleId == GUILD_TITLE_GOTOUT) continue;
        char entry[kEntrySize];
        // The entry is already escaped, so it goes in with raw(), which takes it whole or not at
        // all. A list that runs full thus ends after a complete entry.
        if (!text.raw(GUILD_makeMemberEntryText(&m, entry, sizeof entry))) break;
    }
    const size_t n = std::strlen(list);
    // Each entry ends in a bar, and the one after the last entry is removed. A list without
    // entries is sent as an empty text.
    if (n > 0 && list[n - 1] == '|') list[n - 1] = '\0';
    kwelproto_yuD_send(fd, list);
}

void GUILD_refreshClient(Chara* chara, int stamp) {
    GuildRecord* g = activeGuildOf(chara);
    // The stamp is compared with the guild's last change: with lastUpdate 100, a stamp of 100
    // sends nothing and 99 sends both the guild text and the member list.
    if (!g || stamp >= g->lastUpdate) return;
    GUILD_sendCharGuildInfo(chara);
    GUILD_sendMemberList(chara);
}

namespace {

// Carries the member and the guild id through the untyped argument of the card walk. It lives on
// the stack of GUILD_refreshMemberCards, so it is valid only during that call.
struct CardRefresh {
    const GuildMember* member;
    int guildId;
};

void refreshCard(AddressBookEntry* card, void* arg) {
    const CardRefresh* r = static_cast<CardRefresh*>(arg);
    card->serverNumber = r->member->serverNumber;
    card->level = r->member->level;
    card->graphicNo = r->member->graphicNo;
    STRCPYSAFE(card->ownTitle, sizeof card->ownTitle, r->member->ownTitle);
    card->guildId = r->guildId;
    card->guildTitleId = r->member->guildTitleId;
    // Sent last, after all fields of the card have been set, so the owner gets the new values.
    ADDRESSBOOK_sendEntry(card->owner, card->bookIndex, 0);
}

}  // namespace

void GUILD_refreshMemberCards(const GuildMember* member) {
    if (!member) return;
    // Stays -1 for a member who has left, or whose guild is unknown or being dissolved, and the
    // cards then show no guild. The other fields are refreshed all the same.
    int guildId = -1;
    if (member->guildTitleId != GUILD_TITLE_GOTOUT) {
        const GuildRecord* g = GUILD_getGuild(member->guildId);
        if (g && g->state != GUILD_STATE_DISSOLVING) guildId = member->guildId;
    }
    CardRefresh r{member, guildId};
    ADDRESSBOOK_forEachCard(member->cdkey, member->registNumber, refreshCard, &r);
}

void GUILD_notifyMemberChanged(GuildRecord* guild, int memberNumber, const void* data) {
    if (!guild || guild->guildID == -1) return;
    GUILD_notifyAllMembers(guild, GUILD_NOTICE_MEMBER, memberNumber, data);
}
