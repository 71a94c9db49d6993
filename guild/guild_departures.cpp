// How a guild loses members and ends: leaving, expulsion while away, the master change by a game
// master, the master-handover check, the guild-dissolving NPC's windows and dissolution.

#include <cstdio>
#include <cstring>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/msgtext.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "guild/guild.h"
#include "guild/guild_notify.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"

namespace {

constexpr int kMsgTooFewMembers = 1470;  // "由于家族成员未满最低人数，家族已经遭解散。"
constexpr int kMsgNotMember = 1471;      // "你不是此家族的成员。"
constexpr int kColorYellow = 4;
// A guild with this many counted members or fewer is dissolved.
constexpr int kMinimumMembers = 4;
// The windows of the guild-dissolving NPC and their buttons.
constexpr int kWindowAsk = 382;
constexpr int kWindowRefused = 384;
constexpr int kWindowConfirm = 393;
constexpr int kButtonOk = 1;
constexpr int kButtonYes = 4;
constexpr int kButtonNo = 8;
constexpr int kButtonsYesNo = kButtonYes | kButtonNo;
// Fields of the dissolving NPC's argument: the message ids of the "No" answer and of the confirmation.
constexpr int kFieldRefused = 2;
constexpr int kFieldConfirm = 6;
// Field of the master-handover NPC's argument with the refusal text.
constexpr int kFieldHandoverRefused = 1;

bool valid(Chara* c) {
    return c && CHAR_CheckCharPointer(c);
}

int32_t now() {
    return static_cast<int32_t>(NowTime.sec);
}

const char* npcArgument(const Chara* npc) {
    const char* arg = npc ? CHAR_getPtr<const char>(npc, CHAR_NPC_ARGUMENT_PTR) : nullptr;
    return arg ? arg : "";
}

void rememberNpc(Chara* player, Chara* npc) {
    if (CharaPlayerExt* ext = valid(player) ? CHAR_getPlayerExt(player) : nullptr) ext->pendingGuildNpc = npc;
}

// A guild left with too few counted members is dissolved, once.
void dissolveWhenTooFew(Chara* chara, GuildRecord* g) {
    if (g->memberCount > kMinimumMembers || g->state == GUILD_STATE_DISSOLVING) return;
    GUILD_sendSysMailToMembers(g, TRANSLATE_getText(kMsgTooFewMembers));
    rememberNpc(chara, nullptr);
    writeOffGuildStart(chara, g->guildID);
}

// One window of the guild-dissolving NPC with the message text of an argument field.
void sendNpcWindow(Chara* npc, int fd, int buttons, int window, int field) {
    char text[1024];
    const char* msg = MSG_getMsgText(GUILD_getBarInt(npcArgument(npc), field));
    std::snprintf(text, sizeof text, "%s", msg ? msg : "");
    NPC_centerText(text, sizeof text);
    kwelproto_BZ_send(fd, 0, buttons, window, npc->data[CHAR_OBJINDEX], text);
}

}  // namespace

void GUILD_sendSysMailToMembers(GuildRecord* g, const char* text) {
    if (!g || !g->members || !text) return;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        const GuildMember& m = g->members[i];
        if (!m.use) continue;
        if (m.serverNumber == SetupConfig.servernumber)
            ADDRESSBOOK_sendSysMail(m.cdkey, m.registNumber, text);
        else
            ADDRESSBOOK_companionMessage("system", 0, m.cdkey, m.registNumber, text, 4, m.serverNumber);
    }
}

void delGuildMember(Chara* chara) {
    GuildRecord* g = chara ? CHAR_getGuild(chara) : nullptr;
    CharaPlayerAux* aux = g ? CHAR_getPlayerAux(chara) : nullptr;
    if (!aux) return;
    if (aux->data[CHAR_AUX_GUILDID] == -1) {
        CHAR_talkToCliNoSpeaker(chara, TRANSLATE_getText(kMsgNotMember), kColorYellow);
        return;
    }
    // The entry is found by account and regist number: a member pointer left from an earlier
    // membership may name an entry that another member took since.
    GuildMember* m = GUILD_getMyMemberEntry(chara);
    if (!m) return;
    const int number = aux->data[CHAR_AUX_SEQUENCE];
    m->guildId = -1;
    GUILD_log(chara, "delGuildMember");
    if (g->guildID != -1) GUILD_notifyAllMembers(g, GUILD_NOTICE_REMOVED, number, nullptr);
    GUILD_broadcastChange(g, GUILD_CHANGE_DELETEMEMBER, number, 0);
    if (CHAR_viewFd(chara) >= 0) ADDRESSBOOK_publishEntry(m);
    g->lastUpdate = now();
    if (m->guildTitleId != GUILD_TITLE_GOTOUT) g->memberCount--;
    if (valid(m->owner))
        if (CharaPlayerAux* ownerAux = CHAR_getPlayerAux(m->owner)) ownerAux->data[CHAR_AUX_GUILDID] = -1;
    *m = GuildMember{};
    GUILD_clearCharGuild(chara);
    dissolveWhenTooFew(chara, g);
}

void delGuldMember(Chara* chara, int guildId, int memberNumber) {
    GuildRecord* g = GUILD_getGuild(guildId);
    GuildMember* m = GUILD_getMemberByNumber(guildId, memberNumber);
    if (!g || !m || m->guildTitleId == GUILD_TITLE_GOTOUT) return;
    char action[160];
    std::snprintf(action, sizeof action, "delGuldMember %s (%s : %d)", m->charName, m->cdkey,
                  m->registNumber);
    GUILD_log(chara, action);
    m->guildTitleId = GUILD_TITLE_GOTOUT;
    if (g->guildID != -1) GUILD_notifyAllMembers(g, GUILD_NOTICE_REMOVED, memberNumber, nullptr);
    GUILD_broadcastChange(g, GUILD_CHANGE_GETOUTMEMBER, memberNumber, 0);
    ADDRESSBOOK_publishEntry(m);
    g->memberCount--;
    dissolveWhenTooFew(chara, g);
}

void changeMasterToIndex(Chara* chara, int memberNumber) {
    GuildRecord* g = valid(chara) ? CHAR_getGuild(chara) : nullptr;
    if (!g) return;
    GuildMember* m = GUILD_getMemberByNumber(g->guildID, memberNumber);
    // A member who got out is no longer counted: made master he would count again and be counted
    // off a second time when he leaves.
    if (!m || m->guildTitleId == GUILD_TITLE_GOTOUT) return;
    const int previous = m->guildTitleId;
    m->guildTitleId = m->memberTitle = 0;
    if (valid(m->owner))
        if (CharaPlayerAux* aux = CHAR_getPlayerAux(m->owner)) aux->data[CHAR_AUX_TITLEID] = 0;
    if (g->guildID != -1) GUILD_notifyAllMembers(g, GUILD_NOTICE_MEMBER, memberNumber, nullptr);
    GUILD_broadcastChange(g, GUILD_CHANGE_UPDATEMEMBER, memberNumber, GUILD_MEMBER_TITLE);
    ADDRESSBOOK_publishEntry(m);
    // The game master takes the new master's former title.
    GUILD_setMemberTitle(g, GUILD_getMyMemberEntry(chara), previous);
    std::snprintf(g->CdKey, sizeof g->CdKey, "%s", m->cdkey);
    g->RegistNumber = m->registNumber;
    g->lastUpdate = now();
    char action[64];
    std::snprintf(action, sizeof action, "changeMasterToIndex %d", memberNumber);
    GUILD_log(chara, action);
}

void writeOffGuildStart(Chara* chara, int guildId) {
    GuildRecord* g = GUILD_getGuild(guildId);
    if (!g) return;
    g->state = GUILD_STATE_DISSOLVING;
    g->lastUpdate = now();
    if (g->guildID != -1) GUILD_notifyAllMembers(g, GUILD_NOTICE_DISSOLVED, g->guildID, nullptr);
    GUILD_broadcastChange(g, GUILD_CHANGE_DISSOLUTION, 0, 0);
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* p = CHAR_getCharPointer(i);
        if (!p || !p->data[CHAR_USE] || p->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
        const CharaPlayerAux* aux = CHAR_getPlayerAux(p);
        if (aux && aux->data[CHAR_AUX_GUILDID] == guildId) delGuildMember(p);
    }
    const bool byPlayer = valid(chara);
    DbJob request{};
    request.command = DBCMD_BACKUP_GUILD;
    request.arg = guildId;
    request.callback = -1;
    request.fd = byPlayer ? chara->data[CHAR_FD] : -1;
    request.serial = byPlayer && CONNECT_checkFd(request.fd) ? ConnectTable[request.fd].serial : -1;
    request.payload1 = byPlayer ? chara : nullptr;
    std::snprintf(request.cdkey, sizeof request.cdkey, "%s",
                  byPlayer ? CHAR_getChar(chara, CHAR_CDKEY) : "System");
    DB_addQue(&request, 1);
    GUILD_log(byPlayer ? chara : nullptr, "writeOffGuildStart");
}

void GUILD_delNpcAnswer(Chara* npc, Chara* work, int fd, int button) {
    if (!npc) return;
    rememberNpc(work, npc);
    if (button == kButtonNo)
        sendNpcWindow(npc, fd, kButtonOk, kWindowRefused, kFieldRefused);
    else if (button == kButtonYes)
        sendNpcWindow(npc, fd, kButtonsYesNo, kWindowConfirm, kFieldConfirm);
}

void GUILD_delNpcConfirm(Chara* npc, Chara* chara, int fd, int button) {
    if (!npc) return;
    rememberNpc(chara, npc);
    if (button == kButtonNo) {
        sendNpcWindow(npc, fd, kButtonOk, kWindowRefused, kFieldRefused);
    } else if (button == kButtonYes && valid(chara)) {
        const CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
        if (aux) writeOffGuildStart(chara, aux->data[CHAR_AUX_GUILDID]);
    }
}

int GUILD_checkMasterHandover(Chara* npc, Chara* chara, char* text, size_t textSize) {
    GuildRecord* g = valid(chara) ? CHAR_getGuild(chara) : nullptr;
    const CharaPlayerAux* aux = g ? CHAR_getPlayerAux(chara) : nullptr;
    const bool home = g && g->serverNumber == SetupConfig.servernumber;
    if (home && aux && aux->data[CHAR_AUX_TITLEID] == 0) {
        Chara* party[CHAR_PARTYMAX] = {};
        const int n = CHAR_getPartyArray(chara, party);
        int valids = 0;
        Chara* other = nullptr;
        for (int i = 0; i < n; ++i) {
            if (!valid(party[i])) continue;
            ++valids;
            if (party[i] != chara) other = party[i];
        }
        const CharaPlayerAux* otherAux = other ? CHAR_getPlayerAux(other) : nullptr;
        if (valids == 2 && otherAux && otherAux->data[CHAR_AUX_GUILDID] == g->guildID) return 1;
    }
    if (!text || textSize == 0) return 0;
    const char* arg = npcArgument(npc);
    const int id = GUILD_getBarInt(arg, kFieldHandoverRefused);
    if (id == -1) return 0;
    // For a guild of another server an empty field at the end of the argument names no text.
    if (g && !home && id == 0) {
        const char* bar = std::strchr(arg, '|');
        if (bar && bar[1] == '\0') return 0;
    }
    if (const char* msg = MSG_getMsgText(id)) std::snprintf(text, textSize, "%s", msg);
    return 0;
}
