// Inviting a nearby player into one's guild: the players in front, the choice window (388), the
// invitation window (389) and the check that an answer still belongs to the invitation it answers.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "guild/guild_texts.h"
#include "map/map_object.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"

namespace {

constexpr int kMsgSwitchOff = 1431;  // "您邀请的人左上的[家]没有打开，请他开一下..."
constexpr int kMsgDeclined = 1434;   // "对方婉拒邀请，并没有加入家族..."
constexpr int kMsgInvitation = 1435;  // "玩家 %s 邀请您加入他们的家族「%s」\n\n 您要加入吗？"
constexpr int kMsgInvited = 1436;           // "您邀请 %s 加入家族。"
constexpr int kMsgWhom = 1438;              // "1\n要邀请谁加入家族？\n"
constexpr int kMsgGuildFull = 1440;         // "家族会员人数已达上限噜，邀请无效。"
constexpr int kMsgInviterInParty = 1441;    // "您当前正在组队中，无法邀请他人加入家族。"
constexpr int kMsgCandidateInParty = 1442;  // "对方正在组队中，无法邀请他加入家族唷..."
constexpr int kMsgCandidateInGuild = 1443;  // "对方已属于其他家族成员之一，无法邀请。"
constexpr int kMsgNoRight = 1458;  // "命令失效～您并没有此权限，若有问题请联系家族会长。"

constexpr int kChooseWindow = 388;
constexpr int kChooseWindowType = 2;
constexpr int kInviteWindow = 389;
constexpr int kInviteWindowType = 0;
constexpr int kFrontObjectsMax = 32;
constexpr size_t kChooseTextMax = 1024;
constexpr size_t kChooseWindowSize = 2048;
constexpr size_t kInviteWindowSize = 1024;
constexpr int kInviteRange = 1;
// A guild takes no invitation once it counts this many members.
constexpr int kInviteMemberLimit = GUILD_MEMBER_LIMIT - 1;

bool validPlayer(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE] && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

int guildIdOf(const Chara* c) {
    const CharaPlayerAux* aux = CHAR_getPlayerAux(c);
    return aux ? aux->data[CHAR_AUX_GUILDID] : -1;
}

// The character's guild, when it is in one.
GuildRecord* guildOf(Chara* c) {
    return guildIdOf(c) != -1 ? CHAR_getGuild(c) : nullptr;
}

bool inParty(const Chara* c) {
    return c->data[CHAR_PARTYMODE] != 0;
}

bool inBattle(const Chara* c) {
    return c->data[CHAR_BATTLEMODE] != 0;
}

bool acceptsGuilds(const Chara* c) {
    return CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_GUILD) != 0;
}

void tell(Chara* c, int id) {
    CHAR_sendSystemMessage(c, TRANSLATE_getText(id) ? TRANSLATE_getText(id) : "");
}

void tellName(Chara* c, int id, const char* name) {
    char line[512];
    CHAR_sendSystemMessage(c, TRANSLATE_format(line, sizeof line, id, name));
}

// The checks of the inviter that the choice repeats: a message and false when one fails.
bool inviterMayInvite(Chara* c, const GuildRecord* g) {
    if (inParty(c)) {
        tell(c, kMsgInviterInParty);
        return false;
    }
    if (g->memberCount > kInviteMemberLimit) {
        tell(c, kMsgGuildFull);
        return false;
    }
    return true;
}

// Opens the invitation window of the candidate and remembers who invited him into which guild.
void invite(Chara* c, GuildRecord* g, Chara* candidate) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(candidate);
    if (!ext) return;
    ext->guildInviter = c;
    ext->guildInviterSerial = CHAR_getEntrySerial(c);
    ext->guildInviteGuild = g->guildID;
    char text[kInviteWindowSize];
    TRANSLATE_format(text, sizeof text, kMsgInvitation, CHAR_getChar(c, CHAR_NAME), g->guildName);
    char window[kInviteWindowSize];
    UTIL_escapeField(text, window, sizeof window);
    const int fd = CHAR_viewFd(candidate);
    // BZ <type:i> <buttons:i> <window:i> <object:i> <text:s>
    if (fd >= 0) kwelproto_BZ_send(fd, kInviteWindowType, NPC_BUTTON_OKCLOSE, kInviteWindow, -1, window);
    tellName(c, kMsgInvited, CHAR_getChar(candidate, CHAR_NAME));
}

enum class Skipped { None, Party, Guild };

}  // namespace

void addGuildMember(Chara* c) {
    if (!validPlayer(c)) return;
    const int fd = CHAR_viewFd(c);
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    if (fd < 0 || !ext) return;
    const CharDirectionStep step = CHAR_directionTable[c->data[CHAR_DIR] & 7];
    int objects[kFrontObjectsMax];
    const int found =
        CHAR_getObjectsAtPoint(objects, kFrontObjectsMax, c->data[CHAR_MAPID], c->data[CHAR_FLOOR],
                               c->data[CHAR_X] + step.dx, c->data[CHAR_Y] + step.dy);
    auto playerOf = [&](int i) -> Chara* {
        const ObjectRecord& o = ObjectTable[objects[i]];
        if (o.type != OBJTYPE_CHARA) return nullptr;
        Chara* t = CHAR_getCharPointer(o.index);
        return validPlayer(t) && t != c ? t : nullptr;
    };
    bool anyPlayer = false;
    for (int i = 0; i < found && !anyPlayer; ++i) anyPlayer = playerOf(i) != nullptr;
    if (!anyPlayer) return;
    GuildRecord* g = guildOf(c);
    if (inBattle(c) || !g) return;
    if (!inviterMayInvite(c, g)) return;
    if (!(GUILD_getCharRights(c) & GUILD_RIGHT_INVITE)) {
        tell(c, kMsgNoRight);
        return;
    }
    Chara** list = ext->guildCandidates;
    for (int i = 0; i < CHAR_GUILDCANDIDATEMAX; ++i) {
        list[i] = nullptr;
        ext->guildCandidateSerials[i] = 0;
    }
    int n = 0;
    Skipped last = Skipped::None;
    for (int i = 0; i < found && n < CHAR_GUILDCANDIDATEMAX; ++i) {
        Chara* t = playerOf(i);
        if (!t || inBattle(t) || CHAR_getWorkFlg(__FILE__, __LINE__, t, CHAR_WORKFLG_INVISIBLE)) continue;
        if (inParty(t)) {
            last = Skipped::Party;
        } else if (guildIdOf(t) != -1) {
            last = Skipped::Guild;
        } else if (acceptsGuilds(t)) {
            ext->guildCandidateSerials[n] = CHAR_getEntrySerial(t);
            list[n++] = t;
        }
    }
    if (n == 0) {
        tell(c, last == Skipped::Party   ? kMsgCandidateInParty
                : last == Skipped::Guild ? kMsgCandidateInGuild
                                         : kMsgSwitchOff);
        return;
    }
    if (n == 1) {
        invite(c, g, list[0]);
        return;
    }
    std::string text = TRANSLATE_getText(kMsgWhom) ? TRANSLATE_getText(kMsgWhom) : "";
    for (int i = 0; i < n; ++i) {
        const std::string line = std::string(CHAR_getChar(list[i], CHAR_NAME)) + "\n";
        if (text.size() + line.size() > kChooseTextMax) {
            CONSOLE_printf("%s:%d addGuildMember window message buffer over\n", __FILE__, __LINE__);
            break;
        }
        text += line;
    }
    char window[kChooseWindowSize];
    UTIL_escapeField(text.c_str(), window, sizeof window);
    kwelproto_BZ_send(fd, kChooseWindowType, NPC_BUTTON_CLOSE, kChooseWindow, -1, window);
}

void GUILD_inviteMember(Chara* c, int button, const char* text) {
    if (!validPlayer(c)) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    GuildRecord* g = guildOf(c);
    if (button == NPC_BUTTON_CLOSE || CHAR_viewFd(c) < 0 || !g || !ext) {
        tell(c, kMsgDeclined);
        return;
    }
    if (!inviterMayInvite(c, g)) return;
    char* end = nullptr;
    const long n = text ? std::strtol(text, &end, 10) : 0;
    Chara* t = end != text && n >= 1 && n <= CHAR_GUILDCANDIDATEMAX ? ext->guildCandidates[n - 1] : nullptr;
    // A candidate who logged out since is no candidate, even when another player took his entry.
    if (t && CHAR_getEntrySerial(t) != ext->guildCandidateSerials[n - 1]) t = nullptr;
    if (!validPlayer(t) || NPC_getDistance(c, t) > kInviteRange || inBattle(t)) {
        tell(c, kMsgDeclined);
        return;
    }
    if (inParty(t)) {
        tell(c, kMsgCandidateInParty);
        return;
    }
    if (!acceptsGuilds(t)) {
        tell(c, kMsgDeclined);
        return;
    }
    if (guildIdOf(t) != -1) {
        tell(c, kMsgCandidateInGuild);
        return;
    }
    invite(c, g, t);
}

void GUILD_answerInviteWindow(Chara* invitee, int button) {
    if (!validPlayer(invitee)) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(invitee);
    // No invitation open (never opened, or already answered): a replayed answer does nothing.
    if (!ext || !ext->guildInviter) return;
    Chara* inviter = ext->guildInviter;
    const bool stillInviting = validPlayer(inviter) &&
                               CHAR_getEntrySerial(inviter) == ext->guildInviterSerial &&
                               guildIdOf(inviter) == ext->guildInviteGuild && guildOf(inviter) &&
                               (GUILD_getCharRights(inviter) & GUILD_RIGHT_INVITE);
    // An inviter who left, was expelled or lost the right no longer invites: the answer then finds
    // no inviter and the invitee is told the joining is off.
    if (!stillInviting) ext->guildInviter = nullptr;
    GUILD_answerInvite(invitee, button);
    ext->guildInviter = nullptr;
    ext->guildInviterSerial = 0;
    ext->guildInviteGuild = -1;
}
