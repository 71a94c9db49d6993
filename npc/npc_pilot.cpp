// The Pilot NPC type of the generated dungeons: it takes one required item from the members of a party
// and gives each member a reward item; and the line it says to a whole party.

#include <cstdio>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "core/checked_format.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "net/kwel_send.h"
#include "npc/npc_args.h"
#include "npc/npc_field.h"
#include "npc/npc_position.h"

namespace {

constexpr int kPilotKind = 42;
constexpr int kTurnAction = 50;

// Work block of a Pilot (argument field in brackets).
constexpr int kWorkRewardText = 0;  // [1] said to each rewarded member, 0 none
constexpr int kWorkNoneText = 1;    // [0] no member carries the required item
constexpr int kWorkHaveText = 2;    // [2] every member already carries the reward
constexpr int kWorkRequired = 3;    // [3] required item id, -1 none
constexpr int kWorkReward = 4;      // [4] reward item id, -1 none
struct FieldOfWork {
    int field, work;
};
constexpr FieldOfWork kFields[] = {
    {0, kWorkNoneText}, {1, kWorkRewardText}, {2, kWorkHaveText}, {3, kWorkRequired}, {4, kWorkReward}};

constexpr int kMsgGot = 525;           // "得到了%s。"
constexpr int kMsgLost = 526;          // "失去了%s。"
constexpr int kMsgNoRoom = 507;        // the catalogue's "no room" line
constexpr int kMsgIllegalItem = 1215;  // "持有非法道具。"

constexpr const char* kLogTaken = "AutoEventDel";
constexpr const char* kLogGiven = "AutoEventAdd";

// What one member carries of the two items.
struct Carried {
    int requiredSlot = -1;  // the slot the required item is taken from: a bag copy when there is one
    bool requiredInBag = false;
    bool reward = false;
};
Carried carriedBy(Chara* c, int required, int reward) {
    Carried out;
    const int slots = CHAR_usableItemSlots(c);
    for (int s = 0; s < slots; ++s) {
        const int item = c->data[CHAR_ITEMINDEX + s];
        if (!ITEM_isLive(item)) continue;
        const int id = ITEM_getInt(item, ITEMSET_ID);
        if (id == reward) out.reward = true;
        if (id != required) continue;
        // A worn copy taken would leave no bag room for the reward: the bag copy goes first.
        if (out.requiredSlot < 0 || (!out.requiredInBag && s >= CHAR_ITEMSLOT_BAG)) out.requiredSlot = s;
        if (s >= CHAR_ITEMSLOT_BAG) out.requiredInBag = true;
    }
    return out;
}

// A message text used as a format whose one placeholder stands for an empty text.
std::string withEmptyPlaceholder(const char* text) {
    char out[1024];
    UTIL_formatChecked(out, sizeof out, text ? text : "", {""});
    return out;
}

void logItem(Chara* c, int itemId, const char* reason) {
    LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), itemId, reason, c->data[CHAR_MAPID],
             c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
}

void take(Chara* c, int slot) {
    const int item = c->data[CHAR_ITEMINDEX + slot];
    logItem(c, ITEM_getInt(item, ITEMSET_ID), kLogTaken);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgLost, ITEM_getNameByJudge(item));
    CHAR_delItemWithMessage(c, slot, text);
}

void give(Chara* c, Chara* npc, int rewardId, int rewardText) {
    const int item = ITEM_makeItem(rewardId);
    if (!ITEM_isLive(item)) return;
    const std::string name = ITEM_getNameByJudge(item);
    // A reward that finds no bag slot is deleted again: nothing of it stays anywhere.
    if (NPC_ShopPlaceItem(c, item, kLogGiven) < 0) {
        CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgNoRoom));
        return;
    }
    if (rewardText > 0) CHAR_sendNpcTalk(c, npc, MSG_getMsgText(rewardText));
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgGot, name.c_str());
    CHAR_sendSystemMessage(c, text);
}

int pilotInit(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return 0;
    work[kWorkRequired] = -1;
    work[kWorkReward] = -1;
    const char* arg = NPC_getArgument(npc);
    for (const FieldOfWork& f : kFields) {
        int v = work[f.work];
        if (NPC_getBarFieldInt(f.field, arg, &v) == 1) work[f.work] = v;
    }
    return 1;
}

void pilotTalked(Chara* npc, Chara* player, const char*, int, int) {
    if (player->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    npc->data[CHAR_POSE] = kTurnAction;
    npc->data[CHAR_DIR] = NPC_getRelativeDir(npc, player);
    CHAR_sendCharaToAround(npc->data[CHAR_OBJINDEX], kTurnAction, 0);

    const int32_t* work = NPC_getWorkBlock(npc);
    Chara* party[CHAR_PARTYMAX];
    const int n = CHAR_getPartyOrSelf(player, party);
    Carried carried[CHAR_PARTYMAX];
    bool allRewarded = true, anyRequired = false;
    for (int i = 0; i < n; ++i) {
        carried[i] = carriedBy(party[i], work[kWorkRequired], work[kWorkReward]);
        allRewarded = allRewarded && carried[i].reward;
        anyRequired = anyRequired || carried[i].requiredSlot >= 0;
    }
    if (allRewarded) {
        NPC_talkToParty(player, npc, MSG_getMsgText(work[kWorkHaveText]));
        return;
    }
    if (!anyRequired) {
        NPC_talkToParty(player, npc, withEmptyPlaceholder(MSG_getMsgText(work[kWorkNoneText])).c_str());
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (carried[i].requiredInBag || CHAR_findEmptyItemBox(party[i]) >= 0) continue;
        for (int k = 0; k < n; ++k) CHAR_sendSystemMessage(party[k], TRANSLATE_getText(kMsgIllegalItem));
        return;
    }
    for (int i = 0; i < n; ++i)
        if (carried[i].requiredSlot >= 0) take(party[i], carried[i].requiredSlot);
    for (int i = 0; i < n; ++i) give(party[i], npc, work[kWorkReward], work[kWorkRewardText]);
}

}  // namespace

const NpcShopType NpcPilotType = {
    .kind = kPilotKind,
    .init = pilotInit,
    .talked = pilotTalked,
    .talkReach = {.faceToFace = 0, .faceDistance = 0, .facing = 1, .distance = 0},
    .replyReach = {},
    .windows = nullptr,
    .windowRows = 0,
    .keepsWindow = false,
};

void NPC_talkToParty(Chara* player, Chara* npc, const char* text) {
    Chara* party[CHAR_PARTYMAX];
    const int n = CHAR_getPartyArray(player, party);
    const int speaker = npc && CHAR_CheckCharPointer(npc) ? npc->data[CHAR_OBJINDEX] : -1;
    char line[1024];
    std::snprintf(line, sizeof line, "P|%s", text ? text : "");
    for (int i = 0; i < n; ++i) {
        Chara* c = party[i];
        if (!CHAR_CheckCharPointer(c) || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
        const int fd = NPC_ShopPlayerFd(c);
        if (fd >= 0) kwelproto_zdr_send(fd, speaker, line, 0, 0);
    }
}
