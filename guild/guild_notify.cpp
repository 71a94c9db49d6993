// The member notices: what the members of a guild who are online on this server are sent after a
// change of their guild, one step per notice kind.

#include <cstring>

#include "char/char_services.h"
#include "char/char_view.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_notify.h"
#include "guild/guild_room.h"
#include "guild/guild_services.h"
#include "map/map_floor.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"

namespace {

constexpr int kMsgFounded = 1465;        // "组成家族了。"
constexpr int kMsgDissolved = 1466;      // "解散家族了。"
constexpr int kMsgLeft = 1468;           // "从家族成员中脱离了。"
constexpr int kMsgDissolvedLeft = 1469;  // "由于家族已解散，已不再属于家族成员。"
constexpr int kRoomMapSet = 2;           // the map set of the guild rooms

// All bits set, so every part of the guild text is chosen; the constants below pick single parts.
constexpr int kTextAll = -1;
constexpr int kTextName = 0x4;
constexpr int kTextRoom = 0x8;
constexpr int kTextTitle = 0x130;     // title, last change and rights
// Three bits: 0x200, 0x400 and 0x800.
constexpr int kTextMonsters = 0xe00;  // the monster names

// A client message with one integer field.
void sendInt(Chara* chara, const char* name, int value) {
    const int fd = CONNECT_getFdFromChar(chara);
    // No connection belongs to the character, so no message is begun.
    if (fd < 0) return;
    kwelproto_beginMessage(name);
    kwelproto_addInt(value);
    kwelproto_finishMessage(fd);
}

void refreshView(Chara* chara) {
    CHAR_sendObjectToAround(chara->data[CHAR_OBJINDEX]);
}

void systemText(Chara* chara, int msg) {
    CHAR_sendSystemMessage(chara, TRANSLATE_getText(msg));
}

// Looks up by registSeq, which is not the array index. Unused entries are skipped even if their
// number matches; null when no used entry has it.
GuildMember* usedEntry(GuildRecord* g, int memberNumber) {
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
        if (g->members[i].use && g->members[i].registSeq == memberNumber) return &g->members[i];
    return nullptr;
}

// Visits only entries whose player is online here and still belongs to g. The test runs just
// before each visit, not once for the whole list.
template <typename Visit>
void eachOnline(GuildRecord* g, Visit visit) {
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
        if (Chara* c = GUILD_memberHere(g, g->members[i])) visit(g->members[i], c);
}

// Unlike eachOnline, this covers every used entry, whether its player is online or not.
void refreshAllCards(GuildRecord* g) {
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
        if (g->members[i].use) GUILD_refreshMemberCards(&g->members[i]);
}

using NoticeFn = void (*)(GuildRecord* g, int number, const void* data);

// The members' clients get the whole state here, not a difference: all guild text, the member list
// and, with -1 in place of an index, the titles.
void founded(GuildRecord* g, int, const void*) {
    eachOnline(g, [](GuildMember& m, Chara* c) {
        GUILD_sendCharGuildText(c, kTextAll);
        GUILD_sendMemberList(c);
        GUILD_sendTitleText(c, -1);
        systemText(c, kMsgFounded);
        refreshView(c);
        GUILD_refreshMemberCards(&m);
    });
}

// The characters' own guild fields are left as they are; clearing them is the work of
// memberRemoved.
void dissolved(GuildRecord* g, int, const void*) {
    const int id = g->guildID;
    eachOnline(g, [id](GuildMember&, Chara* c) {
        sendInt(c, "frQp", id);
        systemText(c, kMsgDissolved);
        refreshView(c);
    });
    refreshAllCards(g);
}

void renamed(GuildRecord* g, int, const void*) {
    eachOnline(g, [](GuildMember&, Chara* c) { refreshView(c); });
    refreshAllCards(g);
    eachOnline(g, [](GuildMember&, Chara* c) { GUILD_sendCharGuildText(c, kTextName); });
}

void roomRenamed(GuildRecord* g, int, const void*) {
    // Only the server that owns the guild has its room floor; on any other, the members are just
    // sent the new text.
    if (g->serverNumber == SetupConfig.servernumber) {
        char name[MAP_FLOORNAME_SIZE];
        GUILD_roomFloorName(g, name, sizeof name);
        // A guild whose room could not be built has no floor to rename.
        if (GUILD_getRoomFloor(g) > 0) MAP_setFloorName(kRoomMapSet, g->floorID, name);
    }
    eachOnline(g, [](GuildMember&, Chara* c) { GUILD_sendCharGuildText(c, kTextRoom); });
}

// Works in two rounds: first everyone online gets the title itself, then each holder's entry goes
// to everyone online. With 3 holders and 10 members online that makes 30 entry messages and 30
// guild infos.
void titleChanged(GuildRecord* g, int title, const void*) {
    if (title < 0 || title >= GUILD_TITLE_MAX) return;
    eachOnline(g, [title](GuildMember&, Chara* c) { GUILD_sendTitleText(c, title); });
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        GuildMember& holder = g->members[i];
        if (!holder.use || holder.guildTitleId != title) continue;
        // A holder who is offline skips this part only; his cards and his entry in the others'
        // lists are still refreshed.
        if (Chara* c = GUILD_memberHere(g, holder)) {
            GUILD_sendCharGuildText(c, kTextTitle);
            refreshView(c);
        }
        GUILD_refreshMemberCards(&holder);
        const int number = holder.registSeq;
        eachOnline(g, [number](GuildMember&, Chara* c) {
            GUILD_sendMemberEntry(c, number);
            GUILD_sendCharGuildInfo(c);
        });
    }
}

// `number` is the member's registSeq. If no used entry has it, the member's own part is skipped,
// yet the others are still sent that number.
void memberChanged(GuildRecord* g, int number, const void* data) {
    GuildMember* entry = usedEntry(g, number);
    if (Chara* c = entry ? GUILD_memberHere(g, *entry) : nullptr) {
        if (CharaPlayerAux* aux = CHAR_getPlayerAux(c)) {
            // The character keeps its own copy of title and number. It is brought in line with the
            // entry before the texts and the view go out.
            aux->data[CHAR_AUX_TITLEID] = entry->guildTitleId;
            aux->data[CHAR_AUX_SEQUENCE] = number;
        }
        CHAR_setPtr(c, CHAR_GUILD_MEMBERSLOT, entry);
        GUILD_sendCharGuildText(c, kTextTitle);
        refreshView(c);
        // `data` is only tested for null, never read: set, the member gets the full guild state;
        // null, just his own entry and the guild info.
        if (data) {
            GUILD_sendCharGuildText(c, kTextAll);
            GUILD_sendMemberList(c);
            GUILD_sendTitleText(c, -1);
        } else {
            GUILD_sendMemberEntry(c, number);
            GUILD_sendCharGuildInfo(c);
        }
    }
    eachOnline(g, [entry, number](GuildMember& m, Chara* c) {
        // The member has already had his own messages above. With a null entry nobody matches, so
        // everyone is told.
        if (&m == entry) return;
        GUILD_sendMemberEntry(c, number);
        GUILD_sendCharGuildInfo(c);
    });
    if (entry) GUILD_refreshMemberCards(entry);
}

// The entry must still be marked as used when this runs; otherwise the member is not found, keeps
// his guild fields and gets no message, while the others are still told. The entry itself is not
// emptied here.
void memberRemoved(GuildRecord* g, int number, const void*) {
    GuildMember* entry = usedEntry(g, number);
    if (Chara* c = entry ? GUILD_memberHere(g, *entry) : nullptr) {
        sendInt(c, "frQp", g->guildID);
        // Someone whose entry already carries GUILD_TITLE_GOTOUT gets the plain leaving text, even
        // while the guild is dissolving.
        const bool dissolving =
            entry->guildTitleId != GUILD_TITLE_GOTOUT && g->state == GUILD_STATE_DISSOLVING;
        systemText(c, dissolving ? kMsgDissolvedLeft : kMsgLeft);
        // All guild fields go, not the id alone: a guild pointer kept past the expel of a member
        // online here would outlive the record once the guild is dissolved and freed.
        GUILD_clearCharGuild(c);
        // Must follow the clearing, so that the players around see the character without its
        // guild.
        refreshView(c);
    }
    eachOnline(g, [entry, number](GuildMember& m, Chara* c) {
        if (&m == entry) return;
        sendInt(c, "oRut", number);
        GUILD_sendCharGuildInfo(c);
    });
    if (entry) GUILD_refreshMemberCards(entry);
}

void monsterChanged(GuildRecord* g, int, const void*) {
    eachOnline(g, [](GuildMember&, Chara* c) { GUILD_sendCharGuildText(c, kTextMonsters); });
}

struct Notice {
    int kind;
    NoticeFn apply;
};
// Matched by kind, not by position, so gaps in the numbering do no harm. A kind without a row here
// is silently ignored.
constexpr Notice kNotices[] = {
    {GUILD_NOTICE_FOUNDED, founded},       {GUILD_NOTICE_DISSOLVED, dissolved},
    {GUILD_NOTICE_NAME, renamed},          {GUILD_NOTICE_ROOMNAME, roomRenamed},
    {GUILD_NOTICE_TITLE, titleChanged},    {GUILD_NOTICE_MEMBER, memberChanged},
    {GUILD_NOTICE_REMOVED, memberRemoved}, {GUILD_NOTICE_MONSTER, monsterChanged},
};

}  // namespace

// Null for an unused entry, a player who is not found here, or one whose guild is a different
// record; guilds are compared by pointer, not by id.
Chara* GUILD_memberHere(const GuildRecord* g, const GuildMember& m) {
    Chara* c = m.use ? ADDRESSBOOK_getCharPointer(m.cdkey, m.registNumber) : nullptr;
    return c && CHAR_getGuild(c) == g ? c : nullptr;
}

// Also serves a guild whose id is still -1, which GUILD_notifyMembers turns away. The check of
// `members` protects all the handlers, which index the array without testing it.
void GUILD_notifyAllMembers(GuildRecord* guild, int kind, int number, const void* data) {
    if (!guild || !guild->members) return;
    for (const Notice& n : kNotices)
        if (n.kind == kind) n.apply(guild, number, data);
}

void GUILD_notifyMembers(GuildRecord* guild, int kind, int number, const void* data) {
    if (guild && guild->guildID != -1) GUILD_notifyAllMembers(guild, kind, number, data);
}
