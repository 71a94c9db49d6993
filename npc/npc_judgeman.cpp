// The judge and repair NPC types: what serving an item costs, and the replies that judge or repair the
// bag items they name for gold.

#include "npc/npc_judgeman.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/game_rules.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_args.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kRateField = 0;
constexpr int kLevelEndsList = -1;
constexpr int kJudged = 1;
// With this packet version the judge's slots count from the bag page the player has open.
constexpr int kPacketVerBagPages = 2;
// More different slot numbers than there are slots always hold one out of range.
constexpr int kMaxReplySlots = CHAR_ITEMSLOT_MAX;

// Weapons and armour: the only items a repairer takes.
constexpr int kRepairTypeFirst = 0;
constexpr int kRepairTypeLast = 14;

// The type factor of a price: the band the item type falls in, else the default.
struct FactorBand {
    int firstType, lastType, factor;
};
struct PriceRule {
    const FactorBand* bands;
    int bandCount;
    int otherFactor;
    int (*rate)(const char* argument);
};

constexpr FactorBand kJudgeBands[] = {{0, 22, 60}};
constexpr FactorBand kRepairBands[] = {{INT_MIN, 5, 60}};

int judgeRate(const char* argument) {
    return NPC_getBarInt0(argument);
}
int repairRate(const char* argument) {
    return GUILD_getBarInt(argument, kRateField);
}

constexpr PriceRule kJudgePrice = {kJudgeBands, static_cast<int>(std::size(kJudgeBands)), 30, judgeRate};
constexpr PriceRule kRepairPrice = {kRepairBands, static_cast<int>(std::size(kRepairBands)), 30, repairRate};

int factorOf(const PriceRule& rule, int type) {
    for (int i = 0; i < rule.bandCount; ++i)
        if (type >= rule.bands[i].firstType && type <= rule.bands[i].lastType) return rule.bands[i].factor;
    return rule.otherFactor;
}

// level^3 x factor x rate / 100; a product past 64 bits saturates (no hand holds that much gold).
int64_t priceOf(const PriceRule& rule, Chara* npc, int itemIndex) {
    if (!npc || !ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return 0;
    const int64_t level = ITEM_getInt(itemIndex, ITEMSET_LEVEL);
    const int64_t rate = rule.rate(NPC_getArgument(npc));
    if (level <= 0 || rate <= 0) return 0;
    const int64_t terms[] = {level, level, level, factorOf(rule, ITEM_getInt(itemIndex, ITEMSET_TYPE)), rate};
    int64_t product = 1;
    for (int64_t t : terms)
        if (__builtin_mul_overflow(product, t, &product)) return INT64_MAX;
    return product / 100;
}

int64_t addPrice(int64_t sum, int64_t price) {
    int64_t out = 0;
    return __builtin_add_overflow(sum, price, &out) ? INT64_MAX : out;
}

// The live item of a bag slot (8 up to the player's usable slots), or -1.
int bagItem(Chara* player, int64_t slot) {
    if (slot < CHAR_ITEMSLOT_BAG || slot >= CHAR_usableItemSlots(player)) return -1;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, static_cast<int>(slot));
    return item > 0 && ITEM_CHECKINDEX(__FILE__, __LINE__, item) ? item : -1;
}

bool levelEndsList(int itemIndex) {
    return ITEM_getInt(itemIndex, ITEMSET_LEVEL) == kLevelEndsList;
}

void charged(Chara* player) {
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, CHAR_STATUS_GOLD);
}

// ---- Judgeman
// -----------------------------------------------------------------------------------------------

int64_t judgeSlot(Chara* player, int slot) {
    if (GameRules.packet_ver != kPacketVerBagPages) return slot;
    return slot + int64_t{CHAR_BAGPAGE_SLOTS} * CHAR_openBagPage(player);
}

void judgeTalked(Chara* npc, Chara* talker, const char*, int, int) {
    NPC_JudgemanSendList(npc, talker);
}

// The slots in order up to the first that cannot be judged; exactly those are charged and judged.
void judgeReplied(Chara* npc, Chara* player, int, int, const char* data) {
    int slots[kMaxReplySlots];
    const int n = NPC_ServiceReadSlots(data, slots, kMaxReplySlots);
    if (n < 0) return;
    std::vector<int> served;
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t slot = judgeSlot(player, slots[i]);
        const int item = bagItem(player, slot);
        if (item < 0 || !NPC_JudgemanServes(item) || levelEndsList(item)) break;
        served.push_back(static_cast<int>(slot));
        sum = addPrice(sum, NPC_JudgemanPrice(npc, item));
    }
    if (NPC_ShopPay(player, sum)) {
        charged(player);
        for (int slot : served) {
            ITEM_setInt(bagItem(player, slot), ITEMSET_LEAKLEVEL, kJudged);
            CHAR_sendItemDataOne(player, slot);
        }
    }
    NPC_JudgemanSendList(npc, player);
}

// ---- Repairman
// ----------------------------------------------------------------------------------------------

void repairTalked(Chara* npc, Chara* talker, const char*, int, int) {
    NPC_RepairmanSendList(npc, talker);
}

// A quarter of the wear back (at least one point), and the full durability becomes what is left.
void repair(int itemIndex) {
    const int64_t durability = ITEM_getInt(itemIndex, ITEMSET_DURABILITY);
    const int64_t full = ITEM_getInt(itemIndex, ITEMSET_MAXDURABILITY);
    const int64_t after =
        std::min<int64_t>(durability + std::max<int64_t>((full - durability) / 4, 1), INT_MAX);
    ITEM_setInt(itemIndex, ITEMSET_DURABILITY, static_cast<int>(after));
    ITEM_setInt(itemIndex, ITEMSET_MAXDURABILITY, static_cast<int>(after));
}

// Every slot named must need repair, or nothing is charged or repaired.
void repairReplied(Chara* npc, Chara* player, int, int, const char* data) {
    int slots[kMaxReplySlots];
    const int n = NPC_ServiceReadSlots(data, slots, kMaxReplySlots);
    if (n < 0) return;
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const int item = bagItem(player, slots[i]);
        if (item < 0 || !NPC_RepairmanServes(item) || levelEndsList(item))
            return NPC_RepairmanSendList(npc, player);
        sum = addPrice(sum, NPC_RepairmanPrice(npc, item));
    }
    if (NPC_ShopPay(player, sum)) {
        charged(player);
        for (int i = 0; i < n; ++i) {
            const int item = bagItem(player, slots[i]);
            if (item < 0 || !NPC_RepairmanServes(item)) break;
            repair(item);
            CHAR_sendItemDataOne(player, slots[i]);
        }
    }
    NPC_RepairmanSendList(npc, player);
}

// Face to face within 2, or at most 2 cells away.
constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};
constexpr NpcWindowHandlerEntry kJudgeWindows[] = {
    {NPC_WINDOW_JUDGEMAN, NPC_BUTTON_NONE, judgeReplied},
};
constexpr NpcWindowHandlerEntry kRepairWindows[] = {
    {NPC_WINDOW_REPAIRMAN, NPC_BUTTON_NONE, repairReplied},
};

}  // namespace

int64_t NPC_JudgemanPrice(Chara* npc, int itemIndex) {
    return priceOf(kJudgePrice, npc, itemIndex);
}
int64_t NPC_RepairmanPrice(Chara* npc, int itemIndex) {
    return priceOf(kRepairPrice, npc, itemIndex);
}

bool NPC_JudgemanServes(int itemIndex) {
    return ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex) &&
           ITEM_getInt(itemIndex, ITEMSET_LEAKLEVEL) != kJudged;
}
bool NPC_RepairmanServes(int itemIndex) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return false;
    const int type = ITEM_getInt(itemIndex, ITEMSET_TYPE);
    return type >= kRepairTypeFirst && type <= kRepairTypeLast &&
           ITEM_getInt(itemIndex, ITEMSET_DURABILITY) != ITEM_getInt(itemIndex, ITEMSET_MAXDURABILITY);
}

int NPC_ServiceReadSlots(const char* text, int* out, int max) {
    if (!text || !out || *text == '\0') return 0;
    int n = 0;
    for (const char* p = text;; ++p) {
        int v = 0;
        if (!NPC_ShopReadInt(p, &v)) return -1;
        if (n < max && std::find(out, out + n, v) == out + n) out[n++] = v;
        p = std::strchr(p, '|');
        if (!p) return n;
    }
}

const NpcShopType NpcJudgemanType = {NPC_KIND_JUDGEMAN,
                                     nullptr,
                                     judgeTalked,
                                     NPC_SHOP_TALK_REACH,
                                     kReplyReach,
                                     kJudgeWindows,
                                     static_cast<int>(std::size(kJudgeWindows)),
                                     false};
const NpcShopType NpcRepairmanType = {NPC_KIND_REPAIRMAN,
                                      nullptr,
                                      repairTalked,
                                      NPC_SHOP_TALK_REACH,
                                      kReplyReach,
                                      kRepairWindows,
                                      static_cast<int>(std::size(kRepairWindows)),
                                      false};
