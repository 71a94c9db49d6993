// The simple trade NPC type: on talk it takes one required item from the player, gives a reward item,
// says its texts and may warp the player's party afterwards.

#include <climits>
#include <cstdint>
#include <iterator>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/checked_format.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_position.h"
#include "npc/npc_trade.h"

namespace {

constexpr int kTurnAction = 50;
constexpr int kMsgGot = 525;   // "得到了%s。"
constexpr int kMsgLost = 526;  // "失去了%s。"
constexpr const char* kLogTaken = "EventDel";
constexpr const char* kLogGiven = "AutoEventAdd";

// The work block, in this order.
enum Work : int {
    kWorkThanks = 0,
    kWorkRequest = 1,
    kWorkOwned = 2,
    kWorkFull = 3,
    kWorkRequired = 4,
    kWorkReward = 5,
    kWorkDistance = 6,
    kWorkWarp = 7,  // map set, floor, x, y
};
constexpr int kWarpFloor = kWorkWarp + 1;

// The argument field each work value comes from, and its default.
struct FieldOfWork {
    int field, work, otherwise;
};
constexpr FieldOfWork kFields[] = {
    {0, kWorkRequired, -1}, {1, kWorkReward, -1}, {2, kWorkThanks, 0},   {3, kWorkOwned, 0},
    {4, kWorkRequest, 0},   {5, kWorkFull, 0},    {6, kWorkDistance, 1},
};
constexpr int kWarpField = 7;

int tradeInit(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (!work) return 0;
    const char* arg = NPC_getArgument(npc);
    for (const FieldOfWork& f : kFields) {
        work[f.work] = f.otherwise;
        NPC_getBarFieldInt(f.field, arg, &work[f.work]);
    }
    int warp[4] = {0, 0, 0, 0};
    NPC_getBarFieldInts4(kWarpField, arg, warp);
    for (int i = 0; i < 4; ++i) work[kWorkWarp + i] = warp[i];
    return 1;
}

void say(Chara* player, Chara* npc, int msgText) {
    CHAR_sendNpcTalk(player, npc, MSG_getMsgText(msgText));
}

struct Holding {
    int requiredSlot = -1;  // the first slot holding the required item
    bool reward = false;
};
Holding holdingOf(Chara* player, int required, int reward) {
    Holding out;
    const int slots = CHAR_usableItemSlots(player);
    for (int s = 0; s < slots; ++s) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, s);
        if (item <= 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) continue;
        const int id = ITEM_getInt(item, ITEMSET_ID);
        if (required > 0 && id == required && out.requiredSlot < 0) out.requiredSlot = s;
        if (reward > 0 && id == reward) out.reward = true;
    }
    return out;
}

void takeRequired(Chara* player, int slot) {
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, slot);
    const char* name = ITEM_getNamePtrByJudge(item);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgLost, name ? name : "");
    NPC_EventLogItem(player, ITEM_getInt(item, ITEMSET_ID), kLogTaken);
    CHAR_delItemWithMessage(player, slot, text);
}

void warpParty(Chara* player, const int32_t* work) {
    Chara* party[CHAR_PARTYMAX];
    const int n = CHAR_getPartyOrSelf(player, party);
    for (int i = 0; i < n; ++i)
        if (CHAR_CheckCharPointer(party[i]))
            CHAR_WARP(party[i], work[kWorkWarp], work[kWarpFloor], work[kWorkWarp + 2], work[kWorkWarp + 3]);
    CHAR_sendPartyInfo(player);
}

void tradeTalked(Chara* npc, Chara* player, const char*, int, int) {
    const int32_t* work = NPC_getWorkBlock(npc);
    if (!work || NPC_isFacingTarget(player, npc, work[kWorkDistance]) != 1) return;
    npc->data[CHAR_POSE] = kTurnAction;
    npc->data[CHAR_DIR] = NPC_getRelativeDir(npc, player);
    CHAR_sendCharaToAround(npc->data[CHAR_OBJINDEX], kTurnAction, 0);

    const int required = work[kWorkRequired];
    const int rewardId = work[kWorkReward];
    const Holding holding = holdingOf(player, required, rewardId);
    if (holding.reward) return say(player, npc, work[kWorkOwned]);
    if (required > 0 && holding.requiredSlot < 0) {
        const char* name = ITEM_getTrueNameById(required);
        char text[1024];
        UTIL_formatChecked(text, sizeof text, MSG_getMsgText(work[kWorkRequest]), {name ? name : ""});
        CHAR_sendNpcTalk(player, npc, text);
        return;
    }
    // The reward is made and its bag slot found before the required item goes: a trade that cannot
    // hand the reward over takes nothing.
    int reward = -1;
    if (rewardId > 0) {
        reward = ITEM_makeItem(rewardId);
        if (reward < 0) return;
        if (CHAR_findEmptyItemBox(player) < 0) {
            ITEM_deleteItem(reward, __FILE__, __LINE__);
            return say(player, npc, work[kWorkFull]);
        }
    }
    if (required > 0) takeRequired(player, holding.requiredSlot);
    if (reward > 0) {
        const char* shown = ITEM_getNamePtrByJudge(reward);
        char text[256];
        TRANSLATE_format(text, sizeof text, kMsgGot, shown ? shown : "");
        if (NPC_ShopPlaceItem(player, reward, kLogGiven) < 0) return;
        CHAR_checkHaveItemEffect(player, reward);
        CHAR_sendSystemMessage(player, text);
    }
    say(player, npc, work[kWorkThanks]);
    if (work[kWarpFloor] >= 1) warpParty(player, work);
}

}  // namespace

// The talk distance is the NPC's own (checked by the talk itself); the row lets any facing talker in.
const NpcShopType NpcSimpleTradeType = {
    .kind = NPC_KIND_SIMPLETRADE,
    .init = tradeInit,
    .talked = tradeTalked,
    .talkReach = {.faceToFace = 0, .faceDistance = 0, .facing = INT_MAX, .distance = 0},
    .replyReach = {},
    .windows = nullptr,
    .windowRows = 0,
    .keepsWindow = false,
};
