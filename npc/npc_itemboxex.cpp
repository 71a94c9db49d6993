// The "ItemboxEX" NPC type: a chest on the map that a key opens once for the opener's party (gold,
// items or a monster battle) and that shows again some minutes later.

#include "npc/npc_itemboxex.h"

#include <algorithm>
#include <cstdint>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_box.h"
#include "item/item_fields.h"
#include "npc/npc_args.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kMsgMonstersOut = 842;  // "从宝箱中出现了怪物。"
constexpr int kMsgPickedGold = 839;   // "捡到了%d金币。"
constexpr int kMsgPickedItem = 506;   // "捡到了%s。"
constexpr int kMsgBadKeyId = 2161;    // "宝箱的钥匙编号错误。\n"
constexpr int kMsgOpenGently = 2168;  // "你轻轻地打开了宝箱。"
constexpr int kMsgMonsters = 2169;    // "怪物出现了！"
constexpr int kMsgOpenChest = 2171;   // "你小心地打开了宝箱。"

// The work block: these slot numbers are also what the key use reads (item/item_box_open.cpp).
constexpr int kChestCode = CHAR_NPC_WORK + 0;
constexpr int kKeyId = CHAR_NPC_WORK + 1;
constexpr int kShowAt = CHAR_NPC_WORK + 2;
constexpr int kImage = CHAR_NPC_WORK + 3;
constexpr int kOpened = CHAR_NPC_WORK + 4;
constexpr int kType = CHAR_NPC_WORK + 6;

// Argument fields, from 0.
constexpr int kFieldLevel = 0;
constexpr int kFieldMinutes = 1;
constexpr int kFieldGold = 2;
constexpr int kFieldMonsters = 3;
constexpr int kFieldFirstItem = 4;
constexpr int kItemFields = 3;
constexpr int kFieldKey = 7;
constexpr int kFieldType = 8;

constexpr int kKeyChest = 4;
constexpr int kBattleChest = 4;  // the battle mode of a chest NPC

// The common chests: their code and the chance out of 100 that monsters come out instead.
struct CommonChest {
    int code;
    int monsterChance;
};
constexpr CommonChest kCommonChests[] = {{18004, 50}, {18003, 0}, {18002, 10}};

const CommonChest* commonChest(int type) {
    return type >= 1 && type <= 3 ? &kCommonChests[type - 1] : nullptr;
}

int field(const Chara* npc, int n) {
    return GUILD_getBarInt(NPC_getArgument(npc), n);
}

enum Outcome { NOTHING = 0, GOLD = 1, ITEMS = 2, MONSTERS = 3 };

// What a key chest gives: drawn uniformly among the kinds its fields allow.
Outcome keyChestOutcome(bool gold, bool monsters, bool items) {
    if (items) {
        if (gold && monsters) return static_cast<Outcome>(UTIL_random(GOLD, MONSTERS));
        if (gold) return static_cast<Outcome>(UTIL_random(GOLD, ITEMS));
        if (monsters) return static_cast<Outcome>(UTIL_random(ITEMS, MONSTERS));
        return ITEMS;
    }
    if (gold && monsters) return UTIL_random(0, 1) == 0 ? GOLD : MONSTERS;
    if (gold) return GOLD;
    if (monsters) return MONSTERS;
    return NOTHING;
}

void sendText(Chara* chara, int id, int64_t value) {
    char text[256];
    TRANSLATE_format(text, sizeof text, id, static_cast<int>(value));
    CHAR_sendSystemMessage(chara, text);
}

void toParty(Chara* player, int id) {
    CHAR_sendSystemMessageToParty(player, TRANSLATE_getText(id));
}

// What a chest gives is logged under this reason, so that every gold and item gain can be traced.
constexpr const char* kLogReason = "ItemBoxEXOpen";

// Gold within the carrying ceiling; the message names what was really added.
void giveGold(Chara* member, int64_t amount) {
    const int64_t added = std::max<int64_t>(NPC_ShopCredit(member, amount, NpcCredit::CAP), 0);
    sendText(member, kMsgPickedGold, added);
    CHAR_sendStatus(member, CHAR_STATUS_GOLD);
    if (added > 0)
        LOG_gold(CHAR_getChar(member, CHAR_CDKEY), CHAR_getChar(member, CHAR_NAME), static_cast<int>(added),
                 kLogReason, member->data[CHAR_MAPID], member->data[CHAR_FLOOR], member->data[CHAR_X],
                 member->data[CHAR_Y]);
}

// The share of full durability a found tool or weapon keeps: by a roll out of 100, a band of percents.
int durabilityPercent() {
    struct Band {
        int upTo, low, high;
    };
    static constexpr Band kBands[] = {{10, 1, 24}, {35, 25, 49}, {75, 50, 74}, {90, 75, 99}, {100, 100, 100}};
    const int roll = UTIL_random(1, 100);
    for (const Band& b : kBands)
        if (roll <= b.upTo) return UTIL_random(b.low, b.high);
    return 100;
}

constexpr int kWornTypesBelow = 24;

void giveItem(Chara* npc, Chara* member) {
    int id = 0;
    while (id == 0) id = field(npc, kFieldFirstItem + UTIL_random(0, kItemFields - 1));
    if (CHAR_findEmptyItemBox(member) < 0) {
        giveGold(member, 1);
        return;
    }
    const int item = ITEM_makeItem(id);
    if (item < 0) return;
    if (ITEM_getInt(item, ITEMSET_TYPE) < kWornTypesBelow) {
        const int64_t full = ITEM_getInt(item, ITEMSET_MAXDURABILITY);
        ITEM_setInt(item, ITEMSET_DURABILITY,
                    static_cast<int>(std::max<int64_t>(full * durabilityPercent() / 100, 1)));
    }
    if (NPC_ShopPlaceItem(member, item, kLogReason) < 0) return;
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgPickedItem, ITEM_getNamePtrByJudge(item));
    CHAR_sendSystemMessage(member, text);
}

void startBattle(Chara* npc, Chara* leader) {
    BATTLE_CreateVsEnemy(leader, kBattleChest, npc);
}

void openCommon(Chara* npc, Chara* player, const CommonChest& chest, Chara* const* party, int n) {
    if (UTIL_random(1, 100) <= chest.monsterChance) {
        toParty(player, kMsgMonstersOut);
        startBattle(npc, party[0]);
        return;
    }
    toParty(player, kMsgOpenChest);
    ITEMBOX_giveBoxItems(party, n, chest.code, field(npc, kFieldLevel) / 10 + 1);
}

void openKeyChest(Chara* npc, Chara* player, Chara* const* party, int n) {
    const int gold = field(npc, kFieldGold);
    const bool monsters = field(npc, kFieldMonsters) != 0;
    bool items = false;
    for (int i = 0; i < kItemFields; ++i) items = items || field(npc, kFieldFirstItem + i) != 0;
    // A negative gold field still counts as set; the credit refuses a negative amount, so it pays 0.
    switch (keyChestOutcome(gold != 0, monsters, items)) {
        case GOLD:
            toParty(player, kMsgOpenGently);
            for (int i = 0; i < n; ++i)
                giveGold(party[i], static_cast<int64_t>(gold) * UTIL_random(70, 100) / 100);
            break;
        case ITEMS:
            toParty(player, kMsgOpenGently);
            for (int i = 0; i < n; ++i) giveItem(npc, party[i]);
            break;
        case MONSTERS:
            toParty(player, kMsgMonsters);
            if (CHAR_CheckCharPointer(player) && npc->data[CHAR_BASEIMAGENUMBER] != 0)
                startBattle(npc, party[0]);
            break;
        case NOTHING:
            break;
    }
}

void showOrHide(Chara* npc, int image) {
    npc->data[CHAR_BASEIMAGENUMBER] = image;
    CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
}

}  // namespace

int NPC_ItemBoxEXInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_ITEMBOXEX;
    const int key = field(npc, kFieldKey);
    const int type = field(npc, kFieldType);
    if (type == -1) return 0;
    if (type == kKeyChest && key == 0) {
        CONSOLE_printf("%s", TRANSLATE_getText(kMsgBadKeyId));
        return 0;
    }
    const CommonChest* common = commonChest(type);
    npc->data[kChestCode] = common ? common->code : 0;
    npc->data[kKeyId] = type == kKeyChest ? key : 0;
    npc->data[kOpened] = 0;
    npc->data[kImage] = npc->data[CHAR_BASEIMAGENUMBER];
    npc->data[kType] = type;
    return 1;
}

void NPC_ItemBoxEXLoop(Chara* npc) {
    if (NowTime.sec < npc->data[kShowAt]) return;
    npc->data[kOpened] = 0;
    showOrHide(npc, npc->data[kImage]);
}

void NPC_ItemBoxEXOpen(Chara* npc, Chara* player) {
    if (!CHAR_CheckCharPointer(npc) || !CHAR_CheckCharPointer(player)) return;
    Chara* party[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyOrSelf(player, party);
    const int type = npc->data[kType];
    if (const CommonChest* common = commonChest(type))
        openCommon(npc, player, *common, party, n);
    else if (type == kKeyChest)
        openKeyChest(npc, player, party, n);
    npc->data[kOpened] = 1;
    const int64_t showAt =
        static_cast<int64_t>(NowTime.sec) + static_cast<int64_t>(field(npc, kFieldMinutes)) * 60;
    npc->data[kShowAt] = static_cast<int32_t>(std::clamp<int64_t>(showAt, INT32_MIN, INT32_MAX));
    showOrHide(npc, 0);
}
