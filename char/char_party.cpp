// Party lookups, leaving and disbanding a party, the party notice and the injury marks.
//
// A leader's party array lists the whole party, itself at place 0; a member's array holds only its
// leader at place 0, so the member list is always read from the leader.

#include "char/char_party.h"

#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/translate.h"
#include "lua/lua_typed_events.h"
#include "lua/npc_lua.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"

namespace {

constexpr int kMsgDisbanded = 502;
constexpr int kMsgLeft = 503;  // with the leaver's name
constexpr int kMsgYouLeft = 504;
constexpr int kPartyTextSize = 64;
constexpr int kNoticeLeft = 0;  // bNY kind: no longer in a party
constexpr int kTFCuLeft = 1;    // TFCu after a leave or disband with texts

bool isPlayer(const Chara* c) {
    return c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

bool live(const Chara* c) {
    return c && CHAR_CheckCharPointer(c);
}

// The party array to read for `c`: its own as leader, else its leader's; null when there is none.
Chara* const* partyArrayOf(Chara* c) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    if (!ext) return nullptr;
    if (c->data[CHAR_PARTYMODE] == CHAR_PARTY_LEADER) return ext->party;
    Chara* leader = ext->party[0];
    if (!live(leader)) return nullptr;
    CharaPlayerExt* leaderExt = CHAR_getPlayerExt(leader);
    return leaderExt ? leaderExt->party : nullptr;
}

// A walking pet is drawn only beside a player in no party: once the party is over it is placed anew
// and those around see the player again.
void refreshWalkingPet(Chara* c) {
    if (c->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE || c->data[CHAR_WALKINGPET] == -1) return;
    c->data[CHAR_WALKINGPETDIR] = -1;
    c->data[CHAR_WALKINGPETPREVDIR] = c->data[CHAR_DIR];
    CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
}

const char* partyText(int id) {
    const char* t = TRANSLATE_getText(id);
    return t ? t : "";
}

// After a member left at (x, y): the party ends when no member is left, else each member further
// than one cell from the one before it steps towards the place that one had.
void closeRanks(Chara* leader, CharaPlayerExt* lext, int x, int y) {
    bool anyMember = false;
    for (int i = 1; i < CHAR_PARTYMAX; ++i) anyMember = anyMember || live(lext->party[i]);
    if (!anyMember) {
        leader->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
        CHAR_sendPartyLeaderMark(leader, 0);
        refreshWalkingPet(leader);
        return;
    }
    Chara* ref = leader;
    for (int i = 1; i < CHAR_PARTYMAX; ++i) {
        Chara* m = lext->party[i];
        if (!live(m)) continue;
        if (NPC_getDistance(m, ref) > 1) {
            const int mx = m->data[CHAR_X], my = m->data[CHAR_Y];
            const int dir = CHAR_directionFromDelta(x - mx, y - my);
            if (dir >= 0) CHAR_walk(m, dir, 0);
            x = mx;
            y = my;
        }
        ref = m;
    }
}

}  // namespace

void CHAR_sendPartyLeaderMark(Chara* c, int on) {
    CHAR_sendWalkToAround(c->data[CHAR_OBJINDEX], CHAR_ACTLEADER, &on, 1);
}

int CHAR_getPartyArray(Chara* chara, Chara* out[CHAR_PARTYMAX]) {
    for (int i = 0; i < CHAR_PARTYMAX; ++i) out[i] = nullptr;
    if (!live(chara)) return 0;
    const int mode = chara->data[CHAR_PARTYMODE];
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if ((mode != CHAR_PARTY_LEADER && mode != CHAR_PARTY_CLIENT) || !ext) {
        out[0] = chara;
        return 1;
    }
    Chara* leader = mode == CHAR_PARTY_LEADER ? chara : ext->party[0];
    if (!leader) {
        out[0] = chara;
        return 1;
    }
    // A leader place that no longer holds a live player has no party array to read.
    CharaPlayerExt* leaderExt = live(leader) ? CHAR_getPlayerExt(leader) : nullptr;
    if (!leaderExt) return 0;
    int n = 0;
    for (Chara* m : leaderExt->party)
        if (live(m)) out[n++] = m;
    return n;
}

int CHAR_getPartyOrSelf(Chara* chara, Chara* out[CHAR_PARTYMAX]) {
    const int n = CHAR_getPartyArray(chara, out);
    if (n > 0) return n;
    out[0] = chara;
    return 1;
}

int CHAR_isPartyMember(Chara* chara, Chara* other) {
    if (!live(chara) || !other) return 0;
    Chara* const* party = partyArrayOf(chara);
    if (!party) return 0;
    for (int i = 0; i < CHAR_PARTYMAX; ++i)
        if (party[i] == other && live(party[i])) return 1;
    return 0;
}

Chara* CHAR_getPartyLeader(CharaPlayerExt* ext, int mode) {
    if (!ext) return nullptr;
    Chara* first = live(ext->party[0]) ? ext->party[0] : nullptr;
    if (mode == CHAR_PARTY_LEADER || !first) return first;
    CharaPlayerExt* leaderExt = CHAR_getPlayerExt(first);
    if (!leaderExt) return nullptr;
    return live(leaderExt->party[0]) ? leaderExt->party[0] : nullptr;
}

Chara* CHAR_getPartyMember(CharaPlayerExt* ext, int mode, int i) {
    if (!ext || i < 0 || i >= CHAR_PARTYMAX) return nullptr;
    Chara* const* party = ext->party;
    if (mode != CHAR_PARTY_LEADER) {
        Chara* leader = ext->party[0];
        CharaPlayerExt* leaderExt = live(leader) ? CHAR_getPlayerExt(leader) : nullptr;
        if (!leaderExt) return nullptr;
        party = leaderExt->party;
    }
    return live(party[i]) ? party[i] : nullptr;
}

int CHAR_getPartyNum(Chara* player) {
    if (!live(player)) return -1;
    CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    if (!ext) return -1;
    Chara* const* party = ext->party;
    if (player->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE &&
        player->data[CHAR_PARTYMODE] != CHAR_PARTY_LEADER) {
        Chara* leader = ext->party[0];
        CharaPlayerExt* leaderExt = live(leader) ? CHAR_getPlayerExt(leader) : nullptr;
        if (!leaderExt) return -1;
        party = leaderExt->party;
    }
    for (int i = 1; i < CHAR_PARTYMAX; ++i)
        if (!live(party[i])) return i;
    return -1;
}

void CHAR_sendSystemMessageToParty(Chara* chara, const char* text) {
    Chara* members[CHAR_PARTYMAX];
    const int n = CHAR_getPartyArray(chara, members);
    for (int i = 0; i < n; ++i) CHAR_sendSystemMessage(members[i], text);
}

void CHAR_sendPetInjuryAction(Chara* chara, int petSlot) {
    if (!live(chara) || !isPlayer(chara) || CHAR_viewFd(chara) < 0) return;
    // A party's members walk without their pets, so no pet mark is shown for them.
    if (chara->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE) return;
    if (petSlot == -1 || petSlot != chara->data[CHAR_WALKINGPET]) return;
    Chara* pet = CHAR_getPet(chara, petSlot);
    if (!live(pet)) return;
    const int injured = pet->data[CHAR_INJURY] != 0 ? 1 : 0;
    CHAR_sendWalkToAround(chara->data[CHAR_OBJINDEX], CHAR_ACTPETINJURY, &injured, 1);
}

void CHAR_sendInjuryAction(Chara* chara) {
    if (!live(chara) || !isPlayer(chara)) return;
    int injured = 0;
    if (chara->data[CHAR_INJURY] != 0) {
        injured = 1;
    } else if (chara->data[CHAR_RIDEPET] != -1) {
        Chara* ride = CHAR_getPet(chara, chara->data[CHAR_RIDEPET]);
        if (live(ride) && CHAR_getInjuryGrade(ride->data[CHAR_INJURY]) != 0) injured = 1;
    }
    CHAR_sendWalkToAround(chara->data[CHAR_OBJINDEX], CHAR_ACTINJURY, &injured, 1);
}

int CHAR_LeaveParty(Chara* chara) {
    Chara* party[CHAR_PARTYMAX];
    CHAR_getPartyArray(chara, party);
    // A script may keep a player in its party; the leave then changes nothing.
    if (live(party[0]) && Script_Lua && NPC_Lua_GetEventFunc(LuaEvent::PartyEvent) &&
        NPC_Lua_NL_PartyEventCallBack(chara, party[0], PARTY_EVENT_LEAVE) == 0)
        return 0;
    return CHAR_DischargeParty(chara, 1);
}

void CHAR_leavePartyAtLogout(Chara* chara) {
    // The record is released after the logout: a party that kept it would point at a free or reused
    // entry, so a refusal of the script cannot keep the player in.
    if (CHAR_LeaveParty(chara) == 0) CHAR_DischargeParty(chara, 1);
}

int CHAR_DischargeParty(Chara* p, int notify) {
    if (!live(p) || !isPlayer(p)) return 0;
    CharaPlayerExt* ext = CHAR_getPlayerExt(p);
    if (!ext) return 0;
    const int mode = p->data[CHAR_PARTYMODE];
    if (mode == CHAR_PARTY_LEADER) {
        for (int i = 0; i < CHAR_PARTYMAX; ++i) {
            Chara* m = ext->party[i];
            if (live(m) && isPlayer(m)) {
                if (CharaPlayerExt* mext = CHAR_getPlayerExt(m)) mext->party[0] = nullptr;
                m->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
                const int fd = CHAR_viewFd(m);
                if (notify) {
                    if (fd >= 0) kwelproto_bNY_send(fd, kNoticeLeft, 1);
                    CHAR_sendSystemMessage(m, partyText(kMsgDisbanded));
                    if (fd >= 0) kwelproto_TFCu_send(fd, kTFCuLeft);
                } else if (fd >= 0) {
                    kwelproto_bNY_send(fd, kNoticeLeft, 1);
                }
                refreshWalkingPet(m);
            }
            ext->party[i] = nullptr;
        }
        CHAR_sendPartyLeaderMark(p, 0);
    } else if (mode == CHAR_PARTY_CLIENT) {
        const int fd = CHAR_viewFd(p);
        p->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
        Chara* leader = ext->party[0];
        CharaPlayerExt* lext = live(leader) && isPlayer(leader) ? CHAR_getPlayerExt(leader) : nullptr;
        if (!lext) return 0;
        ext->party[0] = nullptr;
        int k = -1;
        for (int i = 0; i < CHAR_PARTYMAX; ++i)
            if (lext->party[i] == p) {
                k = i;
                lext->party[i] = nullptr;
                break;
            }
        char left[kPartyTextSize];
        TRANSLATE_format(left, sizeof left, kMsgLeft, CHAR_getChar(p, CHAR_NAME));
        if (notify) {
            CHAR_sendSystemMessage(p, partyText(kMsgYouLeft));
            if (fd >= 0) kwelproto_TFCu_send(fd, kTFCuLeft);
            CHAR_sendPartyData(p, k);
            if (fd >= 0) kwelproto_bNY_send(fd, kNoticeLeft, 1);
            for (Chara* m : lext->party) {
                if (!live(m)) continue;
                CHAR_sendSystemMessage(m, left);
                const int mfd = CHAR_viewFd(m);
                if (mfd >= 0) kwelproto_TFCu_send(mfd, kTFCuLeft);
                CHAR_sendPartyData(m, k);
            }
        } else {
            CHAR_sendPartyData(p, k);
            if (fd >= 0) kwelproto_bNY_send(fd, kNoticeLeft, 1);
            for (Chara* m : lext->party)
                if (live(m)) CHAR_sendPartyData(m, k);
        }
        closeRanks(leader, lext, p->data[CHAR_X], p->data[CHAR_Y]);
    }
    refreshWalkingPet(p);
    return 1;
}
