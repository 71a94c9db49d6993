// The target list of a player and its two senders: the candidates in front of the player, and the
// details of the place the client chose.

#include "char/char_target.h"

#include <cstdio>
#include <cstring>

#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_recalc.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/console.h"
#include "core/util.h"
#include "map/map_object.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"

namespace {

constexpr const char* kSource = "char/char_send";
constexpr int kFrontObjectsMax = 20;
constexpr int kNameMax = 127;
constexpr int kListTextSize = 256;   // the candidate text: 255 bytes and the end
constexpr int kReplyTextSize = 512;  // the details text: 511 bytes and the end
// Skills whose targets are chosen differently: 221 reaches only other players, 222 only
// characters showing a morph image.
constexpr int kSkillOthersOnly = 221;
constexpr int kSkillMorphOnly = 222;
// A pet in this state is not offered as a target.
constexpr int kPetStateResting = CHAR_PETWALK_WALKING;

bool live(const Chara* c) {
    return c && CHAR_CheckCharPointer(c);
}

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

bool isPet(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET;
}

bool petRests(const Chara* pet) {
    return pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kPetStateResting;
}

// A player elsewhere that may be offered: it takes party requests, is not fighting and not hidden.
bool playerOffered(const Chara* c) {
    return CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_PARTY) && c->data[CHAR_BATTLEMODE] == 0 &&
           !CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_INVISIBLE);
}

// Appends `piece` when it fits whole in a text of `size` bytes (the end included); a cut entry would
// shift every field the client reads after it.
bool appendWhole(char* text, size_t size, const char* piece) {
    const size_t len = std::strlen(text);
    const size_t add = std::strlen(piece);
    if (len + add + 1 > size) return false;
    std::memcpy(text + len, piece, add + 1);
    return true;
}

// "name|level|injury|hp|max hp|fp|max fp|"
// False once an entry did not fit: no later entry may follow it, or the fields would shift.
bool appendEntry(char* text, size_t size, const Chara* c, const char* name) {
    char entry[kReplyTextSize];
    std::snprintf(entry, sizeof entry, "%s|%d|%d|%d|%d|%d|%d|", name, c->data[CHAR_LV], c->data[CHAR_INJURY],
                  c->data[CHAR_HP], c->data[CHAR_MAXHP], c->data[CHAR_FP], c->data[CHAR_MAXFP]);
    return appendWhole(text, size, entry);
}

void sendReply(int fd, int kind, const char* text) {
    if (kind == CHAR_LISTREPLY_NFV)
        kwelproto_nFV_send(fd, text);
    else
        kwelproto_ND_send(fd, text);
}

// The list becomes `head` followed by its pets that exist and are not resting.
void narrowToWithPets(Chara** list, Chara* head) {
    for (int i = 0; i < CHAR_TARGETLISTMAX; ++i) list[i] = nullptr;
    list[0] = head;
    int n = 1;
    for (int p = 0; p < CHAR_MAXPETHAVE; ++p) {
        Chara* pet = CHAR_getPet(head, p);
        if (live(pet) && !petRests(pet)) list[n++] = pet;
    }
}

void narrowTo(Chara** list, Chara* only) {
    for (int i = 0; i < CHAR_TARGETLISTMAX; ++i) list[i] = nullptr;
    list[0] = only;
}

// The skill id of skill slot k, -1 when the slot holds no known skill.
int skillIdOfSlot(Chara* v, int skillSlot) {
    const int id = CHAR_getSkillId(__FILE__, __LINE__, v, skillSlot);
    return id >= 0 && SKILL_getSkillIndex(id) >= 0 ? id : -1;
}

}  // namespace

Chara* CHAR_getTargetListEntry(const Chara* chara, int place) {
    if (!chara || place < 0 || place >= CHAR_TARGETLISTMAX) return nullptr;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    return ext ? ext->targetList[place] : nullptr;
}

void CHAR_sendTargetList(Chara* v, int mode, int skillSlot) {
    if (!live(v) || !isPlayer(v)) return;
    const int fd = CHAR_viewFd(v);
    CharaPlayerExt* ext = CHAR_getPlayerExt(v);
    if (fd < 0 || !ext) return;
    Chara** list = ext->targetList;
    for (int i = 0; i < CHAR_TARGETLISTMAX; ++i) list[i] = nullptr;

    const int skillId = mode == CHAR_TARGETLIST_SKILL ? skillIdOfSlot(v, skillSlot) : -1;
    Chara* party[CHAR_PARTYMAX];
    const int partyNum = CHAR_getPartyArray(v, party);
    int e = 0;
    if (skillId != kSkillOthersOnly) list[e++] = v;
    for (int i = 0; i < partyNum; ++i)
        if (party[i] != v) list[e++] = party[i];

    // What stands on the cell in front of the player.
    const CharDirectionStep step = CHAR_directionTable[v->data[CHAR_DIR] & 7];
    int objects[kFrontObjectsMax];
    const int n = CHAR_getObjectsAtPoint(objects, kFrontObjectsMax, v->data[CHAR_MAPID], v->data[CHAR_FLOOR],
                                         v->data[CHAR_X] + step.dx, v->data[CHAR_Y] + step.dy);
    int filled = e;
    for (int i = 0; i < n && filled < CHAR_TARGETLISTMAX; ++i) {
        const ObjectRecord& o = ObjectTable[objects[i]];
        if (o.type != OBJTYPE_CHARA) continue;
        Chara* c = CHAR_getCharPointer(o.index);
        if (!live(c)) continue;
        // Restricted use reaches only the player itself, which never stands in front of itself.
        if (mode == CHAR_TARGETLIST_RESTRICTED && c != v) continue;
        bool add = false;
        if (skillId == kSkillMorphOnly) {
            add = !isPlayer(c) && CHAR_isTitleItem(c->data[CHAR_BASEBASEIMAGENUMBER]);
        } else if (isPlayer(c)) {
            add = !CHAR_isPartyMember(v, c) && playerOffered(c);
        } else if (skillId != kSkillOthersOnly && isPet(c)) {
            add = !petRests(c);
        }
        if (add) list[filled++] = c;
    }

    // Players first, then the others, each in the order found.
    Chara* found[CHAR_TARGETLISTMAX];
    int m = 0;
    for (int i = e; i < filled; ++i)
        if (isPlayer(list[i])) found[m++] = list[i];
    for (int i = e; i < filled; ++i)
        if (!isPlayer(list[i])) found[m++] = list[i];
    for (int i = 0; i < m; ++i) list[e + i] = found[i];

    char text[kListTextSize] = "";
    for (int i = e; i < filled; ++i) {
        char name[kNameMax + 1];
        STRCPYSAFE(name, sizeof name, CHAR_getChar(list[i], CHAR_NAME));
        char piece[kNameMax + 8];
        std::snprintf(piece, sizeof piece, "%s|%d|", name, isPlayer(list[i]) ? 0 : 1);
        if (!appendWhole(text, sizeof text, piece)) break;
    }
    if (mode == CHAR_TARGETLIST_SKILL)
        kwelproto_ysVc_send(fd, text);
    else
        kwelproto_LY_send(fd, text);
}

void CHAR_sendCharListReply(Chara* v, int place, int kind) {
    if (!live(v) || !isPlayer(v)) return;
    const int fd = CHAR_viewFd(v);
    CharaPlayerExt* ext = CHAR_getPlayerExt(v);
    if (fd < 0 || !ext) return;
    if (place < 0 || place >= CHAR_TARGETLISTMAX) {
        CONSOLE_printf("%s:%d err: cdkey = %s charname=%s\n", kSource, __LINE__, CHAR_getChar(v, CHAR_CDKEY),
                       CHAR_getChar(v, CHAR_NAME));
        kwelproto_ND_send(fd, "");
        return;
    }
    Chara** list = ext->targetList;
    Chara* t = list[place];
    char text[kReplyTextSize] = "";
    if (!live(t)) {
        sendReply(fd, kind, text);
        return;
    }
    if (t == v) {
        narrowToWithPets(list, v);
    } else if (isPlayer(t)) {
        if (!CHAR_isPartyMember(v, t) && !NPC_isInFrontOf(v, t, 1)) {
            sendReply(fd, kind, text);
            return;
        }
        narrowToWithPets(list, t);
        bool room = appendEntry(text, sizeof text, t, CHAR_getChar(t, CHAR_NAME));
        for (int i = 1; room && i < CHAR_TARGETLISTMAX && list[i]; ++i)
            room = appendEntry(text, sizeof text, list[i], CHAR_getUseName(list[i]));
    } else if (isPet(t)) {
        Chara* owner = CHAR_getPetOwner(t);
        bool near;
        if (!live(owner) || petRests(t))
            near = NPC_isInFrontOf(v, t, 1);
        else
            // The player's own pet is near it as much as a party member's.
            near = owner == v || CHAR_isPartyMember(v, owner) || NPC_isInFrontOf(v, owner, 1);
        if (!near) {
            sendReply(fd, kind, text);
            return;
        }
        narrowTo(list, t);
        appendEntry(text, sizeof text, t, CHAR_getChar(t, CHAR_NAME));
    } else {
        narrowTo(list, t);
        appendEntry(text, sizeof text, t, CHAR_getChar(t, CHAR_NAME));
    }
    sendReply(fd, kind, text);
}
