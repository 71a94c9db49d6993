// The replaceGM NPC type: the master of a guild of this server, in a party of two with another member,
// hands the master role to that member; and the windows such a conversation sends to a whole party.

#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/checked_format.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_notify.h"
#include "guild/guild_services.h"
#include "net/kwel_send.h"
#include "npc/npc_guild.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kMsgHandedOver = 1476;  // "提示！%s 已转让家族会长权限给 %s ，过户的家族名字为[%s]。"
constexpr int kMsgReceived = 1477;  // "提示！%s 已得到 %s 所转让的家族会长权限，过户的家族名字为[%s]。"

// The conversation runs through these three numbers in order: greeting, then question, then
// result. The number a reply carries is the only thing that tells NPC_replaceGMWindowTalked which
// step was answered.
constexpr int kWindowGreeting = 423;
constexpr int kWindowQuestion = 424;
constexpr int kWindowResult = 425;

// Fields of the argument: message ids.
constexpr int kFieldGreeting = 0;
constexpr int kFieldRefused = 1;
constexpr int kFieldQuestion = 2;
constexpr int kFieldResult = 3;

constexpr int kWindowMessage = 0;
// Sent along with the text "close" or "end" rather than with a message to read.
constexpr int kButtonsClose = -1;
constexpr int kButtonsNone = 0;
constexpr const char* kClose = "close";
constexpr const char* kEnd = "end";
constexpr size_t kTextSize = 1024;

// Null is tested first, so callers may pass an empty party place or a member entry without an
// owner.
bool live(Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE];
}

// A party member that can be sent a window: its connection, or -1.
int memberFd(Chara* c) {
    return c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER ? NPC_ShopPlayerFd(c) : -1;
}

int objectOf(const Chara* npc) {
    return npc->data[CHAR_OBJINDEX];
}

// The first other live member of the player's party (places 0 to 4), or null.
Chara* partnerOf(Chara* player) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    if (!ext) return nullptr;
    // Places are tried in ascending order, so with several others present the lowest place wins.
    // The player's own place is skipped by pointer.
    for (int i = 0; i < CHAR_PARTYMAX; ++i) {
        Chara* m = CHAR_getPartyMember(ext, player->data[CHAR_PARTYMODE], i);
        if (live(m) && m != player) return m;
    }
    return nullptr;
}

// A field's text filled with the three names (player, partner, guild).
std::string namesText(const Chara* npc, int field, const char* a, const char* b, const char* guild) {
    char out[kTextSize];
    // The order of the names is fixed as player, partner, guild, and the texts in the NPC's
    // argument have to follow it.
    UTIL_formatChecked(out, sizeof out, NPC_GuildFieldText(npc, field).c_str(), {a, b, guild});
    return out;
}

void toParty(Chara* player, Chara* npc, int buttons, int window, const std::string& text) {
    GUILD_sendPartyWindow(player, buttons, window, objectOf(npc), text.c_str());
}

// Within one cell of the NPC, with a connection.
bool mayReply(Chara* player, Chara* npc) {
    if (NPC_ShopPlayerFd(player) < 0) return false;
    // NPC_getDistance gives INT_MAX across floors or map sets, so the upper bound also turns away
    // a player who has left the floor. A diagonal neighbour counts as 1.
    const int d = NPC_getDistance(player, npc);
    return d >= 0 && d <= 1;
}

// The entry of a member changes title, with its owner's copy.
void retitle(GuildMember* m, int title) {
    m->guildTitleId = m->memberTitle = title;
    // An entry whose owner is not live changes in the guild's list alone.
    if (live(m->owner))
        if (CharaPlayerAux* aux = CHAR_getPlayerAux(m->owner)) aux->data[CHAR_AUX_TITLEID] = title;
}

void systemLine(Chara* c, int id, const char* a, const char* b, const char* guild) {
    char text[kTextSize];
    CHAR_sendSystemMessage(c, TRANSLATE_format(text, sizeof text, id, a, b, guild));
}

}  // namespace

// Only the given player gets the window with its buttons. Other party members see the same text
// without buttons, so the answer comes from one person. Outside a party the window goes to the
// player alone.
void GUILD_sendPartyWindow(Chara* player, int buttons, int windowNo, int objectIndex, const char* text) {
    if (!player) return;
    if (!text) text = "";
    if (player->data[CHAR_PARTYMODE] == CHAR_PARTY_NONE) {
        const int fd = memberFd(player);
        if (fd >= 0) kwelproto_BZ_send(fd, kWindowMessage, buttons, windowNo, objectIndex, text);
        return;
    }
    CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    if (!ext) return;
    for (int i = 0; i < CHAR_PARTYMAX; ++i) {
        Chara* m = CHAR_getPartyMember(ext, player->data[CHAR_PARTYMODE], i);
        // Empty places, members not in use and members without a connection all end as -1 and are
        // passed over; the rest of the party still gets its windows.
        const int fd = live(m) ? memberFd(m) : -1;
        if (fd < 0) continue;
        if (m == player) {
            kwelproto_BZ_send(fd, kWindowMessage, buttons, windowNo, objectIndex, text);
        } else if (buttons == kButtonsClose) {
            // The caller's text is replaced here: when a conversation ends with "end", the player
            // gets "end" and the others get "close".
            kwelproto_BZ_send(fd, kWindowMessage, kButtonsClose, windowNo, objectIndex, kClose);
        } else {
            // The window of the previous step is closed before the new text is shown under its
            // number.
            kwelproto_BZ_send(fd, kWindowMessage, kButtonsClose, windowNo, objectIndex, kClose);
            kwelproto_BZ_send(fd, kWindowMessage, kButtonsNone, windowNo, objectIndex, text);
        }
    }
}

int NPC_replaceGMInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_REPLACEGM;
    return 1;
}

void NPC_replaceGMTalked(Chara* npc, Chara* player, const char*, int, int) {
    if (!npc || !live(player)) return;
    // Both branches need the player to look at the NPC from the next cell; which way the NPC
    // itself looks does not decide it.
    const bool reach = NPC_isFaceToFace(player, npc, 1) ? NPC_getDistance(player, npc) <= 1
                                                        : NPC_isFacingTarget(player, npc, 1) != 0;
    const int fd = reach ? NPC_ShopPlayerFd(player) : -1;
    if (fd < 0) return;
    // This close goes to the talker only, ahead of the greeting, so a greeting window still open
    // from an earlier talk is replaced.
    kwelproto_BZ_send(fd, kWindowMessage, kButtonsClose, kWindowGreeting, objectOf(npc), kClose);
    player->data[CHAR_TALKTARGET] = npc->data[CHAR_INDEX];
    toParty(player, npc, NPC_GUILD_BUTTON_NEXT, kWindowGreeting, NPC_GuildFieldText(npc, kFieldGreeting));
}

void NPC_replaceGMWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char*) {
    if (!npc || !mayReply(player, npc)) return;
    // Foreign window numbers are dropped before NPC_GuildTakeReply is asked about them.
    if (seqNo != kWindowGreeting && seqNo != kWindowQuestion && seqNo != kWindowResult) return;
    if (!NPC_GuildTakeReply(player, npc, seqNo)) return;
    // Yes counts only on the question window. Any button on the greeting leads to the question,
    // while No on the question and every button on the result end the conversation.
    if (seqNo == kWindowQuestion && button == NPC_GUILD_BUTTON_YES)
        NPC_replaceGMChange(npc, player);
    else if (seqNo == kWindowGreeting)
        NPC_replaceGMConfirm(npc, player);
    else
        toParty(player, npc, kButtonsClose, kWindowResult, kEnd);
}

void NPC_replaceGMConfirm(Chara* npc, Chara* player) {
    char refused[kTextSize] = "";
    // The partner is looked up only once the check has passed. On refusal the buffer holds what
    // the check wrote for the player; it starts empty, so a window can be sent in any case.
    Chara* partner =
        GUILD_checkMasterHandover(npc, player, refused, sizeof refused) ? partnerOf(player) : nullptr;
    GuildRecord* g = CHAR_getGuild(player);
    if (!partner || !g) {
        toParty(player, npc, NPC_GUILD_BUTTON_OK, kWindowResult, refused);
        return;
    }
    toParty(player, npc, NPC_GUILD_BUTTON_YES | NPC_GUILD_BUTTON_NO, kWindowQuestion,
            namesText(npc, kFieldQuestion, CHAR_getChar(player, CHAR_NAME), CHAR_getChar(partner, CHAR_NAME),
                      g->guildName));
}

void NPC_replaceGMChange(Chara* npc, Chara* player) {
    char refused[kTextSize] = "";
    // The whole check runs again, since party, guild or position may have changed while the
    // question window was open. The partner is likewise looked up afresh and not remembered from
    // the question.
    if (!GUILD_checkMasterHandover(npc, player, refused, sizeof refused)) {
        toParty(player, npc, NPC_GUILD_BUTTON_OK, kWindowResult, refused);
        return;
    }
    Chara* partner = partnerOf(player);
    GuildRecord* g = CHAR_getGuild(player);
    const CharaPlayerAux* aux = CHAR_getPlayerAux(player);
    const CharaPlayerAux* partnerAux = partner ? CHAR_getPlayerAux(partner) : nullptr;
    GuildMember* mine = GUILD_getMyMemberEntry(player);
    GuildMember* theirs = partner ? GUILD_getMyMemberEntry(partner) : nullptr;
    // Nothing has been changed up to here, so any missing piece ends the handover with the guild
    // untouched. The partner must belong to this same guild, and the player's own copy of the
    // title must be 0, the master's.
    if (!g || !aux || !partnerAux || !mine || !theirs || partnerAux->data[CHAR_AUX_GUILDID] != g->guildID ||
        aux->data[CHAR_AUX_TITLEID] != 0) {
        toParty(player, npc, NPC_GUILD_BUTTON_OK, kWindowResult, "");
        return;
    }
    // Title 0 without being the recorded master is a mistake of the list: the title goes.
    if (!GUILD_isMaster(g, player)) {
        GUILD_setMemberTitleByNumber(g->guildID, mine->registSeq, GUILD_TITLE_NONE);
        toParty(player, npc, NPC_GUILD_BUTTON_OK, kWindowResult, "");
        return;
    }
    // Kept before the entry is overwritten, because the two titles are swapped. With a partner of
    // title 3, the partner becomes 0 and the old master 3; read after the next line it would be 0
    // for both.
    const int partnerTitle = theirs->guildTitleId;
    retitle(theirs, 0);
    // The record's account and registration number move together with title 0, so that record and
    // member list name the same character.
    STRCPYSAFE(g->CdKey, sizeof g->CdKey, CHAR_getChar(partner, CHAR_CDKEY));
    g->RegistNumber = partner->data[CHAR_REGISTNUMBER];
    retitle(mine, partnerTitle);
    // Both notices and the broadcast come after the titles and the record are set, so they go out
    // with the finished state.
    GUILD_notifyAllMembers(g, GUILD_NOTICE_MEMBER, mine->registSeq, nullptr);
    GUILD_notifyAllMembers(g, GUILD_NOTICE_MEMBER, theirs->registSeq, nullptr);
    // The old master's number goes first, the new master's second.
    GUILD_broadcastChange(g, GUILD_CHANGE_REPLACEMASTER, mine->registSeq, theirs->registSeq);
    const char* me = CHAR_getChar(player, CHAR_NAME);
    const char* them = CHAR_getChar(partner, CHAR_NAME);
    systemLine(player, kMsgHandedOver, me, them, g->guildName);
    // The names are swapped against the line above, since this message begins with the receiver
    // and the other with the giver.
    systemLine(partner, kMsgReceived, them, me, g->guildName);
    // Here the order is again old master, new master, guild, and the others in the party read the
    // same text without a button.
    toParty(player, npc, NPC_GUILD_BUTTON_OK, kWindowResult,
            namesText(npc, kFieldResult, me, them, g->guildName));
}
