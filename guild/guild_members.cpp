// The member side of the guilds: founding, joining, the invitation answer, member entries, member
// updates, titles, renaming, login and logout, and the guild log line.

#include <cstdio>
#include <cstring>
#include <ctime>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_db_job.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_services.h"
#include "guild/guild.h"
#include "guild/guild_notify.h"
#include "guild/guild_npc.h"
#include "guild/guild_room.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"
#include "platform/clock.h"

namespace {

// Carries membership from founding or invitation through title changes to login and logout.
// GUILD_createGuild prepares a record and queues a database job, and GUILD_createGuildDone
// finishes or discards it; an accepted invitation goes through GUILD_joinMember instead.
// Membership is held both in the guild's member entry and in the character's aux data and
// pointers, so the two sides must change together. Most changes end the same way: the members are
// notified, the other servers are told by broadcast, and the address book entry is published.
constexpr int kMsgMasterTitle = 1428;    // "家族族长"
constexpr int kMsgTitleNotSet = 1429;    // "未设定"
constexpr int kMsgJoinedInviter = 1432;  // "玩家 %s 加入家族成功噜～"
constexpr int kMsgJoined = 1433;         // "您成功加入「%s」家族噜～"
constexpr int kMsgDeclined = 1434;       // "对方婉拒邀请，并没有加入家族..."
constexpr int kMsgCancelled = 1439;      // "您取消加入此一家族。"
constexpr int kMsgInviteFull = 1440;     // "家族会员人数已达上限噜，邀请无效。"
constexpr int kMsgInviterParty = 1441;   // "您当前正在组队中，无法邀请他人加入家族。"
constexpr int kMsgInviteeParty = 1442;   // "对方正在组队中，无法邀请他加入家族唷..."
constexpr int kMsgCreateFailed = 2034;   // "家族创建失败。"
constexpr int kMsgGuildInfo = 2210;      // "ID:%d 家族名称:%s ... 成员数:%d"
constexpr int kMsgNoMoreGuilds = 2211;   // "无法再创立家族了"
constexpr int kMsgOtherGuild = 2212;     // "%s是其他家族的成员"
constexpr int kMsgFounderFull = 2213;    // "家族会员人数已达上限，%s 加入失败...XD"
constexpr int kMsgHasGuild = 2214;       // "哦... %s 已经拥有家族了耶～"
constexpr int kMsgJoinFull = 2215;       // "家族会员人数已达上限，%s 加入失败...XD"
constexpr int kMsgJoinLog = 2216;        // "addGuildMember (介绍人 CDKey=%s registNumber=%d Name=%s"
constexpr int kMsgTitleLine = 2217;      // "称号%d : %s : %d"
constexpr int kMsgGotOut = 2219;         // "已经退出家族了(%s)\n"
constexpr int kMsgDissolvedOut = 2220;   // "因为家族解散了，所以退出(%s)\n"
constexpr int kColorWhite = 0;
constexpr int kColorYellow = 4;
constexpr const char* kDefaultRoomName = "GUILD ROOM";
constexpr int kTitleListColor = 4;

int32_t now() {
    return static_cast<int32_t>(NowTime.sec);
}

bool valid(Chara* c) {
    return c && CHAR_CheckCharPointer(c);
}

// Guild, room and title names are kept to 31 bytes, never cutting a double-byte character.
void storeName(char (&dst)[GUILD_NAME_SIZE], const char* src) {
    // A null source is stored as an empty name.
    UTIL_strncpyDbcs(dst, src ? src : "", sizeof dst, 1);
}

int auxField(Chara* c, int field, int none) {
    const CharaPlayerAux* aux = c ? CHAR_getPlayerAux(c) : nullptr;
    return aux ? aux->data[field] : none;
}

// A title id above 31 is reported and read as 31.
int checkedTitle(int guildId, int titleId) {
    // Only the upper bound is tested here: 40 becomes GUILD_TITLE_NONE, while a negative id passes
    // unchanged.
    if (titleId < GUILD_TITLE_MAX) return titleId;
    UTIL_setConsoleYellow();
    CONSOLE_printf("%s:%d \n\nGuildTitleIdError!! (guild=%d,title=%d) \n\n", __FILE__, __LINE__, guildId,
                   titleId);
    UTIL_resetConsoleColor();
    return GUILD_TITLE_NONE;
}

// The first free entry, or null when all are in use.
GuildMember* freeEntry(GuildRecord* g) {
    if (!g || !g->members) return nullptr;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
        if (g->members[i].use == 0) return &g->members[i];
    return nullptr;
}

// One more than the highest member number in the list; free entries count as 0.
int nextMemberNumber(const GuildRecord* g) {
    // With numbers 1, 2 and 5 in the list the next is 6; the gap at 3 and 4 is not filled. An
    // empty list starts at 1.
    int highest = 0;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
        if (g->members[i].registSeq > highest) highest = g->members[i].registSeq;
    return highest + 1;
}

// A free entry cleared and numbered, or null.
GuildMember* takeEntry(GuildRecord* g) {
    // The guild's memberCount is not touched here, so whoever adds a real member must raise it.
    GuildMember* m = freeEntry(g);
    if (!m) return nullptr;
    const int number = nextMemberNumber(g);
    *m = GuildMember{};
    m->use = 1;
    // Member lookups compare registSeq, and the new entry carries the same number in both fields.
    m->registSeq = number;
    m->memberNumber = number;
    return m;
}

bool guildFull(GuildRecord* g) {
    // Two limits apply, and either can be reached first: an entry in use may belong to a member
    // who got out and is no longer counted, so the array can fill up below the member limit. The
    // guild must not be null.
    return g->memberCount >= GUILD_MEMBER_LIMIT || !freeEntry(g);
}

void sendFormatted(Chara* c, int id, const char* arg) {
    char text[256];
    CHAR_sendSystemMessage(c, TRANSLATE_format(text, sizeof text, id, arg));
}

void talkFormatted(Chara* c, int id, const char* arg, int color) {
    char text[256];
    CHAR_talkToCliNoSpeaker(c, TRANSLATE_format(text, sizeof text, id, arg), color);
}

void sendGuildOpened(Chara* c) {
    const int fd = CHAR_viewFd(c);
    if (fd >= 0) kwelproto_GC_send(fd);
}

// The title change of one index: log line, notice and the change for the other servers.
void titleChanged(Chara* chara, GuildRecord* g, int index) {
    char action[160];
    // The index goes straight into the title arrays, so callers check its range first. The new
    // name and rights must already be stored, since the log line and the notice read them from the
    // record.
    std::snprintf(action, sizeof action, "setGuildTitle (title=%s commition=%d number=%d)",
                  g->titleName[index], g->commition[index], index);
    GUILD_log(chara, action);
    // A guild without an id has no members to be told by it, so the notice is skipped.
    if (g->guildID != -1) GUILD_notifyAllMembers(g, GUILD_NOTICE_TITLE, index, g->titleName[index]);
    GUILD_broadcastChange(g, GUILD_CHANGE_TITLENAME, index, 0);
}

}  // namespace

void GUILD_log(Chara* chara, const char* action) {
    // Null is allowed: an action without a valid character is logged in the name of the system,
    // with -1 for guild and register number.
    if (!valid(chara)) {
        LOG_guild(-1, "System", -1, "System", action);
        return;
    }
    LOG_guild(auxField(chara, CHAR_AUX_GUILDID, -1), CHAR_getChar(chara, CHAR_CDKEY),
              chara->data[CHAR_REGISTNUMBER], CHAR_getChar(chara, CHAR_NAME), action);
}

// ---- founding -----------------------------------------------------------------------------------

void GUILD_createGuild(Chara* chara, const char* guildName, const char* roomName) {
    if (!valid(chara)) return;
    // The record is built and linked before the database has answered. Until then its state is
    // GUILD_STATE_CREATED, and GUILD_createGuildDone turns it active or frees it.
    GuildRecord* g = GUILD_allocGuild();
    if (!g) {
        CHAR_talkToCliNoSpeaker(chara, TRANSLATE_getText(kMsgNoMoreGuilds), kColorWhite);
        return;
    }
    GUILD_linkGuild(g);
    g->guildID = GUILD_takeIdSlot();
    g->roomType = 0;
    storeName(g->CdKey, CHAR_getChar(chara, CHAR_CDKEY));
    g->RegistNumber = chara->data[CHAR_REGISTNUMBER];
    g->serverNumber = SetupConfig.servernumber;
    g->guildMark = SetupConfig.beforemoney;
    g->createTime = now();
    g->lastAccess = now();
    storeName(g->guildName, guildName);
    // A null or empty room name is replaced by the default one, so a new guild's room starts with
    // a name.
    storeName(g->roomName, roomName && roomName[0] ? roomName : kDefaultRoomName);
    g->brief[0] = '\0';
    g->state = GUILD_STATE_CREATED;

    DbJob request{};
    request.command = DBCMD_CREATE_GUILD;
    CHAR_setDbJobAsker(request, chara);
    // The job carries the pointer to the record, not a copy, so the record must stay alive until
    // the job is completed.
    request.payload2 = g;
    std::snprintf(request.cdkey, sizeof request.cdkey, "%s", CHAR_getChar(chara, CHAR_CDKEY));
    // A full queue has said so on the console: the creation fails as a refused insert would.
    if (DB_addQue(&request, 1) < 0) GUILD_createGuildDone(chara, g, 0);
}

// Title 0 gets the master's name and rights, the others a placeholder with a number padded to two
// places, so that title 3 ends in a space and a 3. Unlike setGuildTitle, this sends no notice and
// no broadcast.
void GUILD_setDefaultTitles(GuildRecord* g) {
    storeName(g->titleName[0], TRANSLATE_getText(kMsgMasterTitle));
    g->commition[0] = GUILD_RIGHTS_MASTER;
    for (int i = 1; i < GUILD_TITLE_MAX; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%2d", TRANSLATE_getText(kMsgTitleNotSet), i);
        storeName(g->titleName[i], name);
        g->commition[i] = GUILD_RIGHTS_DEFAULT;
    }
}

// Second half of the founding, run with the result of the insert. The founder may have gone in the
// meantime, so each step that touches him tests him first, while the guild itself is completed
// without him.
void GUILD_createGuildDone(Chara* chara, GuildRecord* g, int ok) {
    if (!g) return;
    if (!ok) {
        if (valid(chara)) CHAR_talkToCliNoSpeaker(chara, TRANSLATE_getText(kMsgCreateFailed), kColorYellow);
        // The founding NPC is handed the record, so this call has to come before the record is
        // freed.
        GUILD_npcFoundingDone(chara, g, 0);
        GUILD_freeGuild(g);
        return;
    }
    g->floorID = -1;
    GUILD_createGuildRoom(g);
    g->state = GUILD_STATE_ACTIVE;
    if (valid(chara)) {
        char action[160];
        std::snprintf(action, sizeof action, "createGuild (guildName=%s roomName=%s)", g->guildName,
                      g->roomName);
        GUILD_log(chara, action);
        // The founder's whole party joins with him, or he alone when he has none.
        // addInitialGuildMember turns away those who already have a guild, and the rest still
        // join.
        Chara* party[CHAR_PARTYMAX] = {};
        const int n = CHAR_getPartyOrSelf(chara, party);
        for (int i = 0; i < n; ++i)
            if (valid(party[i])) addInitialGuildMember(party[i], g);
        // The founder can be refused like anyone else, so the pointer shows whether he really
        // joined. New members start with GUILD_TITLE_NONE; here he is raised to title 0 in his aux
        // data and in his entry.
        if (CHAR_getGuild(chara) == g) {
            if (CharaPlayerAux* aux = CHAR_getPlayerAux(chara)) aux->data[CHAR_AUX_TITLEID] = 0;
            if (GuildMember* m = GUILD_getMyMemberEntry(chara)) m->guildTitleId = m->memberTitle = 0;
        }
    }
    GUILD_setDefaultTitles(g);
    GUILD_npcFoundingDone(chara, g, 1);
    GUILD_notifyAllMembers(g, GUILD_NOTICE_FOUNDED, 0, nullptr);
    // addInitialGuildMember tells neither the members nor the other servers, so the new guild is
    // announced here once, with everyone in it.
    GUILD_broadcastChange(g, GUILD_CHANGE_ORGANIZATION, 0, 0);
    GUILD_broadcastChange(g, GUILD_CHANGE_INFO, 0, 0);
    GUILD_broadcastChange(g, GUILD_CHANGE_UPDATEALLMEMBER, 0, 0);
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
        if (g->members[i].use) ADDRESSBOOK_publishEntry(&g->members[i]);
}

// ---- members ------------------------------------------------------------------------------------

GuildMember* GUILD_addMemberFromChar(Chara* chara, CharaPlayerAux* aux, int guildId) {
    // Fills a fresh entry from the character and writes the matching aux data. The guild is found
    // by id, so it must already be in the list. The guild pointer and memberCount are left to the
    // callers, which set both before the call.
    GuildRecord* g = GUILD_getGuild(guildId);
    if (!g || !chara) return nullptr;
    GuildMember* m = takeEntry(g);
    if (!m) return nullptr;
    m->level = chara->data[CHAR_LV];
    m->graphicNo = chara->data[CHAR_FACEIMAGENUMBER];
    m->registNumber = chara->data[CHAR_REGISTNUMBER];
    std::snprintf(m->cdkey, sizeof m->cdkey, "%s", CHAR_getChar(chara, CHAR_CDKEY));
    std::snprintf(m->charName, sizeof m->charName, "%s", CHAR_getChar(chara, CHAR_NAME));
    std::snprintf(m->ownTitle, sizeof m->ownTitle, "%s", CHAR_getChar(chara, CHAR_OWNTITLE));
    // The owner links the entry to the live character while he is on this server;
    // GUILD_memberLogout clears it again.
    m->owner = chara;
    m->guildId = guildId;
    m->serverNumber = SetupConfig.servernumber;
    m->guildTitleId = m->memberTitle = GUILD_TITLE_NONE;
    if (aux) {
        aux->data[CHAR_AUX_GUILDID] = guildId;
        aux->data[CHAR_AUX_TITLEID] = GUILD_TITLE_NONE;
        // GUILD_updateMember later finds the entry by this number.
        aux->data[CHAR_AUX_SEQUENCE] = m->registSeq;
        for (int k = 0; k < GUILD_MONSTER_MAX; ++k) aux->data[CHAR_AUX_CLOSENESS + k] = 0;
        aux->data[CHAR_AUX_SORTTYPE] = 0;
    }
    CHAR_setPtr(chara, CHAR_GUILD_MEMBERSLOT, m);
    return m;
}

// Hands out a numbered entry with no character behind it; the caller fills in the rest. Null means
// the guild is null or full.
GuildMember* GUILD_allocMemberSlot(GuildRecord* guild) {
    return takeEntry(guild);
}

// Returns 1 on joining and 0 on refusal. Any refusal text goes to the character himself, and
// nobody else in the guild is notified.
int addInitialGuildMember(Chara* chara, GuildRecord* g) {
    CharaPlayerAux* aux = chara ? CHAR_getPlayerAux(chara) : nullptr;
    if (!g || !aux) return 0;
    const char* name = CHAR_getChar(chara, CHAR_NAME);
    if (aux->data[CHAR_AUX_GUILDID] != -1) {
        talkFormatted(chara, kMsgOtherGuild, name, kColorYellow);
        return 0;
    }
    // Tested before anything is written, so a refused character keeps his old state and a free
    // entry is certain for the steps below.
    if (guildFull(g)) {
        talkFormatted(chara, kMsgFounderFull, name, kColorYellow);
        return 0;
    }
    CHAR_setPtr(chara, CHAR_GUILD_PTR, g);
    g->memberCount++;
    GUILD_addMemberFromChar(chara, aux, g->guildID);
    GUILD_log(chara, "addInitialGuildMember");
    sendGuildOpened(chara);
    return 1;
}

// Without an inviter the guild is found by guildId and the founding rules apply. With one, the
// guild is taken from the inviter's pointer and guildId is not used.
int GUILD_joinMember(Chara* newMember, Chara* inviter, int guildId) {
    if (!valid(newMember)) return 0;
    if (!inviter) {
        GuildRecord* g = GUILD_getGuild(guildId);
        return g ? addInitialGuildMember(newMember, g) : 0;
    }
    CharaPlayerAux* aux = CHAR_getPlayerAux(newMember);
    GuildRecord* g = CHAR_getGuild(inviter);
    if (!aux || !g) return 0;
    const char* name = CHAR_getChar(newMember, CHAR_NAME);
    // Already having a guild comes before a full guild, so a character to whom both apply gets the
    // first text. Inviter and newcomer both receive it.
    const int refusal = aux->data[CHAR_AUX_GUILDID] != -1 ? kMsgHasGuild : guildFull(g) ? kMsgJoinFull : 0;
    if (refusal) {
        sendFormatted(newMember, refusal, name);
        sendFormatted(inviter, refusal, name);
        return 0;
    }
    CHAR_setPtr(newMember, CHAR_GUILD_PTR, g);
    g->memberCount++;
    GuildMember* m = GUILD_addMemberFromChar(newMember, aux, g->guildID);
    char action[256];
    TRANSLATE_format(action, sizeof action, kMsgJoinLog, CHAR_getChar(inviter, CHAR_CDKEY),
                     inviter->data[CHAR_REGISTNUMBER], CHAR_getChar(inviter, CHAR_NAME));
    GUILD_log(newMember, action);
    // The newcomer himself is passed along with the notice, whereas a title change passes null.
    GUILD_notifyAllMembers(g, GUILD_NOTICE_MEMBER, m->registSeq, newMember);
    GUILD_broadcastChange(g, GUILD_CHANGE_ADDMEMBER, m->registSeq, GUILD_MEMBER_ALL);
    ADDRESSBOOK_publishEntry(m);
    sendGuildOpened(newMember);
    return 1;
}

namespace {

// Why an invitation answer does not join: the inviter's text, or 0 when the join may go ahead.
int inviteRefusal(Chara* invitee, Chara* inviter, int answer) {
    // The order of the tests decides which text the inviter reads: an inviter in battle counts as
    // a plain decline, even when the answer was yes.
    if (answer != 1 || inviter->data[CHAR_BATTLEMODE] != 0) return kMsgDeclined;
    if (inviter->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE) return kMsgInviterParty;
    if (invitee->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE) return kMsgInviteeParty;
    // The two must still stand together: distances 0 and 1 pass, while 2 or a negative result
    // counts as declined.
    const int distance = NPC_getDistance(invitee, inviter);
    GuildRecord* g = CHAR_getGuild(inviter);
    // The invitation counts only while the inviter still belongs to a guild with the right to invite.
    if (distance < 0 || distance > 1 || !g || g->guildID == -1 || g->state == GUILD_STATE_DISSOLVING ||
        auxField(inviter, CHAR_AUX_GUILDID, -1) != g->guildID ||
        !(GUILD_getCharRights(inviter) & GUILD_RIGHT_INVITE))
        return kMsgDeclined;
    // Checks the member count alone; a member array without a free entry is caught later by
    // GUILD_joinMember.
    if (g->memberCount >= GUILD_MEMBER_LIMIT) return kMsgInviteFull;
    return 0;
}

}  // namespace

void GUILD_answerInvite(Chara* invitee, int answer) {
    CharaPlayerExt* ext = valid(invitee) ? CHAR_getPlayerExt(invitee) : nullptr;
    if (!ext) return;
    // The answer closes the invitation: a replayed answer finds none and does nothing.
    Chara* inviter = ext->guildInviter;
    if (!inviter) return;
    ext->guildInviter = nullptr;
    // The inviter may have left since the invitation, so the stored pointer is checked before any
    // of his data is read.
    if (!valid(inviter)) {
        CHAR_sendSystemMessage(invitee, TRANSLATE_getText(kMsgCancelled));
        return;
    }
    int refusal = inviteRefusal(invitee, inviter, answer);
    // The join can still fail on its own tests, for instance when the invitee already has a guild;
    // the inviter then reads the declined text as well.
    if (!refusal && !GUILD_joinMember(invitee, inviter, auxField(inviter, CHAR_AUX_GUILDID, -1)))
        refusal = kMsgDeclined;
    if (refusal) {
        CHAR_sendSystemMessage(invitee, TRANSLATE_getText(kMsgCancelled));
        CHAR_sendSystemMessage(inviter, TRANSLATE_getText(refusal));
        return;
    }
    // The inviter's guild cannot be null here, because GUILD_joinMember refuses an inviter without
    // one.
    sendFormatted(invitee, kMsgJoined, CHAR_getGuild(inviter)->guildName);
    sendFormatted(inviter, kMsgJoinedInviter, CHAR_getChar(invitee, CHAR_NAME));
}

// Copies just the fields named by the flags from the character into his entry, then announces the
// entry. The flags go out with the broadcast too, so the other servers learn what changed.
void GUILD_updateMember(Chara* chara, int flags) {
    GuildRecord* g = chara ? CHAR_getGuild(chara) : nullptr;
    if (!g) return;
    GuildMember* m = GUILD_getMemberByNumber(g->guildID, auxField(chara, CHAR_AUX_SEQUENCE, -1));
    if (!m) return;
    if (flags & GUILD_MEMBER_OWNTITLE)
        std::snprintf(m->ownTitle, sizeof m->ownTitle, "%s", CHAR_getChar(chara, CHAR_OWNTITLE));
    if (flags & GUILD_MEMBER_LEVEL) m->level = chara->data[CHAR_LV];
    if (flags & GUILD_MEMBER_IMAGE) m->graphicNo = chara->data[CHAR_FACEIMAGENUMBER];
    // The character goes along only with a full update, as at login; for a partial one the member
    // number is enough.
    GUILD_notifyAllMembers(g, GUILD_NOTICE_MEMBER, m->registSeq, flags == GUILD_MEMBER_ALL ? chara : nullptr);
    GUILD_broadcastChange(g, GUILD_CHANGE_UPDATEMEMBER, m->registSeq, flags);
    ADDRESSBOOK_publishEntry(m);
}

// ---- titles and names ---------------------------------------------------------------------------

void GUILD_setMemberTitle(GuildRecord* g, GuildMember* m, int titleId) {
    // A member who got out keeps his mark: a title would count him again without the member count.
    // A negative title would mark a counted member as got out, so it changes nothing.
    if (!m || m->guildTitleId == GUILD_TITLE_GOTOUT || titleId < 0) return;
    // The guild may be null, in which case a title that is too high is reported with guild -1.
    titleId = checkedTitle(g ? g->guildID : -1, titleId);
    m->guildTitleId = m->memberTitle = titleId;
    // The owner is set only while the member is logged in here. For anyone else the title waits in
    // memberTitle until GUILD_memberLogin copies it to his aux data.
    if (valid(m->owner))
        if (CharaPlayerAux* aux = CHAR_getPlayerAux(m->owner)) aux->data[CHAR_AUX_TITLEID] = titleId;
    if (g && g->guildID != -1) GUILD_notifyAllMembers(g, GUILD_NOTICE_MEMBER, m->registSeq, nullptr);
    GUILD_broadcastChange(g, GUILD_CHANGE_UPDATEMEMBER, m->registSeq, GUILD_MEMBER_TITLE);
    ADDRESSBOOK_publishEntry(m);
}

void GUILD_setMemberTitleByNumber(int guildId, int memberNumber, int titleId) {
    // An unknown guild or member number changes nothing.
    if (GuildMember* m = GUILD_getMemberByNumber(guildId, memberNumber))
        GUILD_setMemberTitle(GUILD_getGuild(guildId), m, titleId);
}

void setGuildTitle(Chara* chara, int guildId, const char* titleName, int commition, int index) {
    GuildRecord* g = GUILD_getGuild(guildId);
    if (!g || index < 0 || index >= GUILD_TITLE_MAX) return;
    storeName(g->titleName[index], titleName);
    // The rights are stored as a bit mask, which GUILD_getCharRights returns for every holder of
    // this title; existing holders get the new rights at once.
    g->commition[index] = commition;
    titleChanged(chara, g, index);
}

void GUILD_delGuildTitle(Chara* chara, int guildId, int index) {
    GuildRecord* g = GUILD_getGuild(guildId);
    if (!g || index < -1 || index >= GUILD_TITLE_MAX) return;
    // Index -1 clears the whole table, and any other index just itself: 5 gives first and last 5.
    // Each cleared title gets its own log line, notice and broadcast.
    const int first = index == -1 ? 0 : index;
    const int last = index == -1 ? GUILD_TITLE_MAX - 1 : index;
    for (int i = first; i <= last; ++i) {
        g->titleName[i][0] = '\0';
        // Members holding the title keep its number, but GUILD_getTitleRights now returns 0 for
        // them.
        g->commition[i] = 0;
        titleChanged(chara, g, i);
    }
}

void GUILD_sendTitleList(Chara* chara, int guildId) {
    GuildRecord* g = GUILD_getGuild(guildId);
    const int fd = valid(chara) ? CHAR_viewFd(chara) : -1;
    if (!g || fd < 0) return;
    for (int i = 0; i < GUILD_TITLE_MAX; ++i) {
        // Cleared titles are left out, so the numbers in the list can have gaps.
        if (!g->titleName[i][0]) continue;
        char text[256], escaped[512], line[520];
        TRANSLATE_format(text, sizeof text, kMsgTitleLine, i, g->titleName[i], g->commition[i]);
        // The line buffer is eight bytes longer than the escaped text, which leaves room for the
        // two-character prefix.
        std::snprintf(line, sizeof line, "P|%s", UTIL_escapeField(text, escaped, sizeof escaped));
        kwelproto_zdr_send(fd, -1, line, kTitleListColor, 0);
    }
}

void renameGuild(Chara* chara, const char* guildName, const char* roomName) {
    GuildRecord* g = valid(chara) ? CHAR_getGuild(chara) : nullptr;
    if (!g) return;
    char oldGuild[GUILD_NAME_SIZE], oldRoom[GUILD_NAME_SIZE];
    // storeName overwrites the names in place, so the old ones are saved first for the comparison
    // below.
    std::memcpy(oldGuild, g->guildName, sizeof oldGuild);
    std::memcpy(oldRoom, g->roomName, sizeof oldRoom);
    storeName(g->guildName, guildName);
    storeName(g->roomName, roomName);
    g->lastUpdate = now();
    char action[160];
    std::snprintf(action, sizeof action, "renameGuild %s %s", g->guildName, g->roomName);
    GUILD_log(chara, action);
    if (g->guildID != -1) {
        // Compared after storing, so what counts is the shortened name: two names that differ only
        // beyond the stored 31 bytes cause no notice.
        if (std::strcmp(oldGuild, g->guildName) != 0)
            GUILD_notifyAllMembers(g, GUILD_NOTICE_NAME, 0, nullptr);
        if (std::strcmp(oldRoom, g->roomName) != 0)
            GUILD_notifyAllMembers(g, GUILD_NOTICE_ROOMNAME, 0, nullptr);
    }
    // Sent even when neither name changed.
    GUILD_broadcastChange(g, GUILD_CHANGE_INFO, 0, 0);
}

// ---- login and logout ---------------------------------------------------------------------------

void GUILD_memberLogin(Chara* chara) {
    // Ties the character to his member entry again. The entry may have changed while he was away,
    // so its title wins over the one in his aux data.
    CharaPlayerAux* aux = chara ? CHAR_getPlayerAux(chara) : nullptr;
    if (!aux || aux->data[CHAR_AUX_GUILDID] == -1) return;
    GuildRecord* guild = CHAR_getGuild(chara);
    GuildMember* m = GUILD_getMyMemberEntry(chara);
    // His data names a guild, but the guild or his entry in it is gone, so the leftover membership
    // is wiped from the character.
    if (!guild || !m) {
        GUILD_clearCharGuild(chara);
        return;
    }
    CHAR_setPtr(chara, CHAR_GUILD_MEMBERSLOT, m);
    // He was put out of the guild while away; the removal is completed now that the character is
    // here.
    if (m->guildTitleId == GUILD_TITLE_GOTOUT) {
        CONSOLE_msg(kMsgGotOut, CHAR_getChar(chara, CHAR_NAME));
        delGuildMember(chara);
        return;
    }
    m->owner = chara;
    m->serverNumber = SetupConfig.servernumber;
    m->graphicNo = chara->data[CHAR_FACEIMAGENUMBER];
    // memberTitle is the source, and guildTitleId and the aux data follow it. A title that is too
    // high is corrected in these two and not in memberTitle.
    const int title = checkedTitle(guild->guildID, m->memberTitle);
    m->guildTitleId = title;
    aux->data[CHAR_AUX_TITLEID] = title;
    if (guild->state == GUILD_STATE_DISSOLVING) {
        CONSOLE_msg(kMsgDissolvedOut, guild->guildName);
        delGuildMember(chara);
        return;
    }
    guild->lastUpdate = now();
    // Runs after the server number and title are set, so the members and the other servers get the
    // new values.
    GUILD_updateMember(chara, GUILD_MEMBER_ALL);
}

void GUILD_memberLogout(Chara* chara) {
    GuildRecord* guild = chara ? CHAR_getGuild(chara) : nullptr;
    GuildMember* m = GUILD_getMyMemberEntry(chara);
    if (!guild || !m) return;
    guild->lastUpdate = now();
    // The character is about to go, so the entry must let go of him even when the member got out;
    // GUILD_setMemberTitle would otherwise still follow the pointer.
    m->owner = nullptr;
    if (m->guildTitleId == GUILD_TITLE_GOTOUT) return;
    // Zero means away, and GUILD_sendGroupMessage then sends him a personal message. It has to be
    // set before the update below announces the entry.
    m->serverNumber = 0;
    GUILD_updateMember(chara, GUILD_MEMBER_SERVER);
}

// ---- game master summary ------------------------------------------------------------------------

void GUILD_showGuildInfo(Chara* chara, GuildInfoQuery* info) {
    // Takes ownership of the query and frees it at the end, also when the guild or the character
    // no longer exists.
    if (!info) return;
    GuildRecord* g = GUILD_getGuild(info->guildID);
    if (g && valid(chara)) {
        struct tm t {};
        PLATFORM_localTime(g->createTime, &t);
        char text[512];
        // The year is cut to two digits, so 124 years since 1900 show as 24. The master's name
        // comes from the query, the rest from the guild record.
        TRANSLATE_format(text, sizeof text, kMsgGuildInfo, g->guildID, g->guildName, g->roomName,
                         t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, info->masterName,
                         g->memberCount);
        CHAR_talkToCliNoSpeaker(chara, text, kColorWhite);
    }
    MyFree(info, __FILE__, __LINE__);
}
