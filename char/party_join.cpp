// Joining a party: the join itself, the request of a player facing others and the answer to its
// choice window.
//
// A leader's place 0 holds itself and places 1-4 its members, who keep the place they joined into;
// a member's place 0 names its leader.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_typed_events.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"

namespace {

constexpr int kMsgJoinedYours = 498;  // with the joiner's name
constexpr int kMsgJoined = 499;
constexpr int kMsgCannotJoin = 500;
constexpr int kMsgWhichParty = 501;
constexpr int kMsgChoiceRefused = 785;
constexpr int kPartyTextSize = 64;
constexpr int kNoticeJoin = 1;    // bNY kind: the answer to a join request
constexpr int kTFCuJoined = 0;    // TFCu after a join
constexpr int kButtonClose = 2;   // the close button of a window answer
constexpr int kWindowSelect = 2;  // BZ type: a list to choose from
constexpr int kWindowButtons = 2;
constexpr int kPartyWindow = 4;
constexpr int kWindowTextMax = 1024;
constexpr int kWindowEscapedMax = 2048;
constexpr int kJoinRange = 1;

bool live(const Chara* c) {
    return c && CHAR_CheckCharPointer(c);
}

bool livePlayer(const Chara* c) {
    return live(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c);
}

const char* partyText(int id) {
    const char* t = TRANSLATE_getText(id);
    return t ? t : "";
}

// The first member place (1-4) of the block holding no live player; -1 when all are taken.
int freePlace(const CharaPlayerExt* ext) {
    for (int i = 1; i < CHAR_PARTYMAX; ++i)
        if (!live(ext->party[i])) return i;
    return -1;
}

void enter(Chara* joiner, Chara* leader, CharaPlayerExt* lext, int place) {
    lext->party[place] = joiner;
    CHAR_getWalkQueue(joiner)[0] = '\0';  // a member walks behind its leader, not its own route
    joiner->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    CHAR_getPlayerExt(joiner)->party[0] = leader;
}

// Whether a leader (or a player alone) may be joined through a request or its window.
bool acceptsJoiners(Chara* leader) {
    return leader->data[CHAR_BATTLEMODE] == 0 && CHAR_getFlg(__FILE__, __LINE__, leader, CHAR_FLG_PARTY) &&
           CHAR_getPartyNum(leader) != -1;
}

Chara** candidatesOf(Chara* c) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext ? ext->partyCandidates : nullptr;
}

// BZ <2> <2> <4> <-1> <text>: the players to choose from, one name a line after the question.
void sendChoiceWindow(int fd, Chara* const* list, int n) {
    char text[kWindowTextMax + 1];
    STRCPYSAFE(text, sizeof text, partyText(kMsgWhichParty));
    for (int i = 0; i < n; ++i) {
        const char* name = CHAR_getChar(list[i], CHAR_NAME);
        if (std::strlen(text) + std::strlen(name) + 1 > static_cast<size_t>(kWindowTextMax)) {
            CONSOLE_printf("%s:%d window message buffer over\n", __FILE__, __LINE__);
            break;
        }
        std::strcat(text, name);
        std::strcat(text, "\n");
    }
    char escaped[kWindowEscapedMax];
    UTIL_escapeField(text, escaped, sizeof escaped);
    kwelproto_BZ_send(fd, kWindowSelect, kWindowButtons, kPartyWindow, -1, escaped);
}

// The row a window answer names: 1 and up, or 0 when the text is not a number.
int rowOf(const char* text) {
    if (!text) return 0;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < 1 || v > CHAR_PARTYCANDIDATEMAX) return 0;
    return static_cast<int>(v);
}

void refuseChoice(Chara* p, int fd) {
    CHAR_sendSystemMessage(p, partyText(kMsgChoiceRefused));
    if (fd >= 0) kwelproto_bNY_send(fd, kNoticeJoin, 0);
}

}  // namespace

int CHAR_JoinParty(Chara* joiner, Chara* target) {
    // A player already in a party, or joining itself, would end up held by two leaders' places.
    if (!livePlayer(joiner) || !livePlayer(target) || joiner == target ||
        joiner->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE)
        return 0;
    if (Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::PartyEvent) &&
        NPC_Lua_NL_PartyEventCallBack(joiner, target, PARTY_EVENT_JOIN) == 0)
        return 0;

    Chara* leader = target;
    if (target->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE) {
        leader = CHAR_getPartyLeader(CHAR_getPlayerExt(target), target->data[CHAR_PARTYMODE]);
        if (!livePlayer(leader)) {
            CONSOLE_printf(" %s:%d err\n", __FILE__, __LINE__);
            return 0;
        }
        if (leader->data[CHAR_ACTIVE] != 1 || leader == joiner) return 0;
    }
    CharaPlayerExt* lext = CHAR_getPlayerExt(leader);
    const int place = freePlace(lext);
    if (leader->data[CHAR_PARTYMODE] == CHAR_PARTY_NONE) {
        // A party starts around a lone player (or a former leader a stale pointer still named).
        if (leader->data[CHAR_ACTIVE] != 1) return 0;
        if (place < 0) {
            CONSOLE_printf("%s : %d err none empty party slot\n", __FILE__, __LINE__);
            return 0;
        }
        CHAR_sendPartyLeaderMark(leader, 1);
        leader->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
        lext->party[0] = leader;
        if (leader->data[CHAR_WALKINGPET] != -1) CHAR_sendObjectToAround(leader->data[CHAR_OBJINDEX]);
        enter(joiner, leader, lext, place);
        CHAR_sendPartyData(leader, 0);
    } else {
        if (place < 0) {
            CONSOLE_printf("%s : %d err none empty party slot\n", __FILE__, __LINE__);
            return 0;
        }
        enter(joiner, leader, lext, place);
    }

    for (int i = 0; i < CHAR_PARTYMAX; ++i)
        if (live(lext->party[i])) CHAR_sendPartyData(joiner, i);
    char joined[kPartyTextSize];
    TRANSLATE_format(joined, sizeof joined, kMsgJoinedYours, CHAR_getChar(joiner, CHAR_NAME));
    for (Chara* m : lext->party) {
        if (!live(m)) continue;
        if (m == joiner) {
            CHAR_sendSystemMessage(joiner, partyText(kMsgJoined));
        } else {
            CHAR_sendPartyData(m, place);
            CHAR_sendSystemMessage(m, joined);
        }
        const int fd = CHAR_viewFd(m);
        if (fd >= 0) kwelproto_TFCu_send(fd, kTFCuJoined);
    }
    CHAR_sendPartyInfo(joiner);
    if (joiner->data[CHAR_WALKINGPET] != -1) CHAR_sendObjectToAround(joiner->data[CHAR_OBJINDEX]);
    return 1;
}

void CHAR_JoinPartyRequest(Chara* p) {
    const int fd = livePlayer(p) ? CHAR_viewFd(p) : -1;
    if (fd < 0) {
        CONSOLE_printf("%s : %d err\n", __FILE__, __LINE__);
        return;
    }
    if (p->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE || p->data[CHAR_BATTLEMODE] != 0) {
        kwelproto_bNY_send(fd, kNoticeJoin, 0);
        return;
    }
    Chara** list = candidatesOf(p);
    for (int i = 0; i < CHAR_PARTYCANDIDATEMAX; ++i) list[i] = nullptr;

    const CharDirectionStep step = CHAR_directionTable[p->data[CHAR_DIR] & 7];
    const ObjectRecord* top = MAP_getTopObj(__FILE__, __LINE__, p->data[CHAR_MAPID], p->data[CHAR_FLOOR],
                                            p->data[CHAR_X] + step.dx, p->data[CHAR_Y] + step.dy);
    if (!top) {
        kwelproto_bNY_send(fd, kNoticeJoin, 0);
        return;
    }
    int n = 0;
    bool playersThere = false;
    for (const ObjectRecord* o = top; o && n < CHAR_PARTYCANDIDATEMAX; o = o->next) {
        if (o->type != OBJTYPE_CHARA) continue;
        Chara* t = CHAR_getCharPointer(o->index);
        if (!livePlayer(t) || !t->data[CHAR_USE]) continue;
        playersThere = true;
        Chara* leader = t;
        if (t->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT && CHAR_getPlayerExt(t)->party[0] != t) {
            leader = CHAR_getPlayerExt(t)->party[0];
            if (!livePlayer(leader)) {
                CONSOLE_printf(" %s:%d err\n", __FILE__, __LINE__);
                continue;
            }
        } else if (NPC_getDistance(p, t) > kJoinRange) {
            continue;
        }
        if (!acceptsJoiners(leader) || CHAR_getWorkFlg(__FILE__, __LINE__, t, CHAR_WORKFLG_INVISIBLE))
            continue;
        list[n++] = t;
    }
    if (n == 0) {
        if (playersThere) CHAR_sendSystemMessage(p, partyText(kMsgCannotJoin));
        kwelproto_bNY_send(fd, kNoticeJoin, 0);
        return;
    }
    if (n == 1) {
        if (CHAR_JoinParty(p, list[0]) == 1) {
            kwelproto_bNY_send(fd, kNoticeJoin, 1);
            return;
        }
        CHAR_sendSystemMessage(p, partyText(kMsgCannotJoin));
        kwelproto_bNY_send(fd, kNoticeJoin, 0);
        return;
    }
    sendChoiceWindow(fd, list, n);
}

void CHAR_answerPartyWindow(Chara* p, int button, const char* text) {
    if (!livePlayer(p)) return;
    const int fd = CHAR_viewFd(p);
    if (button == kButtonClose || p->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE || fd < 0) {
        refuseChoice(p, fd);
        return;
    }
    const int row = rowOf(text);
    Chara* candidate = row > 0 ? candidatesOf(p)[row - 1] : nullptr;
    if (livePlayer(candidate)) {
        Chara* leader = candidate;
        if (candidate->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE) {
            leader = CHAR_getPartyLeader(CHAR_getPlayerExt(candidate), candidate->data[CHAR_PARTYMODE]);
            if (!livePlayer(leader)) {
                CONSOLE_printf(" %s:%d err\n", __FILE__, __LINE__);
                leader = nullptr;
            }
        }
        if (leader && NPC_getDistance(p, leader) <= kJoinRange && acceptsJoiners(leader) &&
            CHAR_JoinParty(p, leader) == 1) {
            kwelproto_bNY_send(fd, kNoticeJoin, 1);
            return;
        }
    }
    refuseChoice(p, fd);
}
