// The brush man NPC type: it sells the goods of its own item slots for stacks of a currency item,
// refills each slot at once from the item data, and shows its goods in a list window.

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "core/console.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_shop.h"
#include "npc/npc_trade.h"

namespace {

constexpr int kMenuWindowType = 27;
constexpr int kListWindowType = 28;

// Argument fields.
constexpr int kFieldCurrency = 0;
constexpr int kFieldGreeting = 1;
constexpr int kFieldListHead[] = {2, 3, 4};
constexpr int kFieldThanks = 5;
constexpr int kFieldFirstGood = 6;  // then per good: item id, units per purchase, price
constexpr int kGoodFields = 3;
constexpr int kEndOfGoods = -1;

constexpr int kJudged = 1;
constexpr int kNoValue = -1;
// A pair whose price reaches this is refused: no purchase is worth it.
constexpr int64_t kPairPriceLimit = INT32_MAX;
// More numbers than this in one reply are refused (a bag holds far fewer goods).
constexpr int kMaxReplyNumbers = 256;

constexpr const char* kLogInit = "npc_brushman.c:Init";
constexpr const char* kLogPaid = "npc_event.c:DelItem";
constexpr const char* kLogGiven = "npc_brushman.c:GiveItem";

int field(Chara* npc, int n) {
    return GUILD_getBarInt(NPC_getArgument(npc), n);
}
int goodId(Chara* npc, int slot) {
    return field(npc, kFieldFirstGood + kGoodFields * slot);
}
int goodUnits(Chara* npc, int slot) {
    return field(npc, kFieldFirstGood + kGoodFields * slot + 1);
}
int goodPrice(Chara* npc, int slot) {
    return field(npc, kFieldFirstGood + kGoodFields * slot + 2);
}

std::string numberOrEmpty(int v) {
    return v == kNoValue ? std::string() : std::to_string(v);
}

int stackSize(int item) {
    return ITEM_getInt(item, ITEMSET_MAXREMAIN);
}
bool stackable(int item) {
    return stackSize(item) > 1;
}

// A new good of the NPC's slot: judged, on no map, a stack of the units of one purchase.
int makeGood(Chara* npc, int slot) {
    const int item = ITEM_makeItem(goodId(npc, slot));
    if (item < 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return -1;
    ITEM_setInt(item, ITEMSET_LEAKLEVEL, kJudged);
    ITEM_setWorkObjIndex(item, -1);
    if (stackable(item)) ITEM_setInt(item, ITEMSET_REMAIN, goodUnits(npc, slot));
    return item;
}

void logSystem(Chara* npc, int itemId, const char* reason) {
    LOG_item("SYSTEM", CHAR_getChar(npc, CHAR_NAME), itemId, reason, npc->data[CHAR_MAPID],
             npc->data[CHAR_FLOOR], npc->data[CHAR_X], npc->data[CHAR_Y]);
}

int brushInit(Chara* npc) {
    // The creation marks the NPC in use only once its init returns, and the item slots take items only
    // into a character in use; a failed init clears the mark again.
    npc->data[CHAR_USE] = 1;
    const int slots = CHAR_itemSlotNum();
    int k = 0;
    for (; k < slots && goodId(npc, k) != kEndOfGoods; ++k) {
        const int item = makeGood(npc, k);
        if (item < 0) break;
        CHAR_setItemIndex(__FILE__, __LINE__, npc, k, item);
        logSystem(npc, ITEM_getInt(item, ITEMSET_ID), kLogInit);
    }
    if (k < slots) CHAR_setItemIndex(__FILE__, __LINE__, npc, k, -1);
    return 1;
}

// The good of an NPC slot that the list shows (every slot before the first empty one), or -1.
int listedGood(Chara* npc, int slot) {
    if (slot < 0 || slot >= CHAR_itemSlotNum()) return -1;
    for (int k = 0; k <= slot; ++k) {
        const int item = npc->data[CHAR_ITEMINDEX + k];
        if (item == -1) return -1;
        if (k == slot) return item > 0 && ITEM_CHECKINDEX(__FILE__, __LINE__, item) ? item : -1;
    }
    return -1;
}

void sendMenu(Chara* npc, Chara* player, int msgField) {
    const std::string text = std::to_string(npc->data[CHAR_BASEIMAGENUMBER]) + "|" +
                             NPC_ShopEscaped(CHAR_getChar(npc, CHAR_NAME)) + "|" +
                             NPC_ShopEscaped(MSG_getMsgText(field(npc, msgField)));
    NPC_ShopSendWindow(player, npc, kMenuWindowType, NPC_BUTTON_NONE, NPC_WINDOW_BRUSHMAN_MENU, text.c_str());
}

// ---- the purchase -------------------------------------------------------------------------------------

// One pair of a reply, checked against the list.
struct Order {
    int slot;
    int64_t count;
    int64_t bagSlots;  // the bag slots its goods fill
};

bool isCurrency(int item, int currency) {
    return item > 0 && ITEM_CHECKINDEX(__FILE__, __LINE__, item) &&
           ITEM_getInt(item, ITEMSET_ID) == currency && ITEM_getInt(item, ITEMSET_LEAKLEVEL) != 0;
}
// What a currency item pays: its stack, or 1 for a single one.
int64_t worth(int item) {
    const int remain = ITEM_getInt(item, ITEMSET_REMAIN);
    return remain < 2 ? 1 : remain;
}
int bagItem(Chara* player, int slot) {
    return player->data[CHAR_ITEMINDEX + slot];
}

// The pairs of the reply up to a slot below 0 (the end of the list), each naming a listed good, with the
// total price; false when the reply is refused as a whole (an unlisted slot, a missing or negative count,
// a good without a price or without units, a pair priced at the limit, or more goods than any bag holds).
bool readOrders(Chara* npc, const char* data, int bagLimit, std::vector<Order>* orders, int64_t* total) {
    int numbers[kMaxReplyNumbers + 1];
    const int n = NPC_ShopReadInts(data, numbers, kMaxReplyNumbers + 1);
    if (n <= 0 || n > kMaxReplyNumbers) return false;
    int64_t sum = 0, slots = 0;
    for (int i = 0; i < n && numbers[i] >= 0; i += 2) {
        if (i + 1 >= n) return false;
        const int slot = numbers[i];
        const int64_t count = numbers[i + 1];
        const int item = listedGood(npc, slot);
        const int64_t price = goodPrice(npc, slot);
        if (item < 0 || count < 0 || price < 0) return false;
        if (price * count >= kPairPriceLimit) return false;
        int64_t fills = count;
        if (stackable(item)) {
            const int64_t units = goodUnits(npc, slot);
            if (units < 1 && count > 0) return false;
            fills = (units * count + stackSize(item) - 1) / stackSize(item);
        }
        sum += price * count;
        slots += fills;
        if (slots > bagLimit) return false;
        orders->push_back({slot, count, fills});
    }
    *total = sum;
    return true;
}

// The bag slots the goods may fill: the empty ones. The goods are placed before the currency is taken,
// so the stacks the payment uses up are no room for them.
int64_t emptyBagSlots(Chara* player) {
    int64_t room = 0;
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_usableItemSlots(player); ++s)
        if (bagItem(player, s) == -1) ++room;
    return room;
}

// The bag slots holding currency, in bag order.
std::vector<int> purseOf(Chara* player, int currency) {
    std::vector<int> purse;
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_usableItemSlots(player); ++s)
        if (isCurrency(bagItem(player, s), currency)) purse.push_back(s);
    return purse;
}

int64_t currencyHeld(Chara* player, const std::vector<int>& purse) {
    int64_t sum = 0;
    for (int s : purse) sum += worth(bagItem(player, s));
    return sum;
}

// Pays from the currency slots found before the goods came: a good of the currency's own id never pays.
void pay(Chara* player, int currency, const std::vector<int>& purse, int64_t total) {
    int64_t left = total;
    for (size_t i = 0; i < purse.size() && left > 0; ++i) {
        const int s = purse[i];
        const int item = bagItem(player, s);
        if (!isCurrency(item, currency)) continue;
        const int remain = ITEM_getInt(item, ITEMSET_REMAIN);
        if (remain >= 2 && remain > left) {
            ITEM_setInt(item, ITEMSET_REMAIN, static_cast<int>(remain - left));
            CHAR_sendItemDataOne(player, s);
            return;
        }
        left -= worth(item);
        NPC_EventLogItem(player, currency, kLogPaid);
        CHAR_unsetItem(__FILE__, __LINE__, player, s);
        CHAR_sendItemDataOne(player, s);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
}

// The goods that refill the NPC's slots, one per bag slot filled, all made before anything is paid: a
// sale that could not refill its slot does not happen. False (nothing kept) when one cannot be made.
bool makeRefills(Chara* npc, const std::vector<Order>& orders, std::vector<int>* refills) {
    for (const Order& o : orders)
        for (int64_t i = 0; i < o.bagSlots; ++i) {
            const int item = makeGood(npc, o.slot);
            if (item >= 0) {
                refills->push_back(item);
                continue;
            }
            CONSOLE_printf("%s:%d from %s:%d\n", __FILE__, __LINE__, __func__, o.slot);
            for (int made : *refills) ITEM_deleteItem(made, __FILE__, __LINE__);
            refills->clear();
            return false;
        }
    return true;
}

void deliver(Chara* npc, Chara* player, const Order& o, std::vector<int>::const_iterator& refill) {
    int64_t left = goodUnits(npc, o.slot) * o.count;
    for (int64_t i = 0; i < o.bagSlots; ++i) {
        const int to = CHAR_findEmptyItemBox(player);
        const int item = npc->data[CHAR_ITEMINDEX + o.slot];
        if (to < 0) {  // the empty slots were counted first: cannot happen
            CONSOLE_printf("%s:%d from %s:%d\n", __FILE__, __LINE__, __func__, o.slot);
            return;
        }
        CHAR_unsetItem(__FILE__, __LINE__, npc, o.slot);
        CHAR_setItemIndex(__FILE__, __LINE__, player, to, item);
        ITEM_setWorkObjIndex(item, -1);
        if (stackable(item)) {
            const int64_t pieces = left < stackSize(item) ? left : stackSize(item);
            ITEM_setInt(item, ITEMSET_REMAIN, static_cast<int>(pieces));
            left -= pieces;
        }
        CHAR_sendItemDataOne(player, to);
        CHAR_setItemIndex(__FILE__, __LINE__, npc, o.slot, *refill++);
        NPC_EventLogItem(player, ITEM_getInt(item, ITEMSET_ID), kLogGiven);
    }
}

// A reply of pairs "slot|count|slot|count...": everything asked is priced and delivered into empty bag
// slots, and only then paid from the bag's currency stacks; or nothing happens at all.
void purchase(Chara* npc, Chara* player, int, int, const char* data) {
    const int usable = CHAR_usableItemSlots(player);
    if (usable <= CHAR_ITEMSLOT_BAG) return;
    std::vector<Order> orders;
    int64_t total = 0;
    if (!readOrders(npc, data, usable - CHAR_ITEMSLOT_BAG, &orders, &total) || total < 1) return;
    const int currency = field(npc, kFieldCurrency);
    const std::vector<int> purse = purseOf(player, currency);
    if (currencyHeld(player, purse) < total) return;
    int64_t needed = 0;
    for (const Order& o : orders) needed += o.bagSlots;
    if (emptyBagSlots(player) < needed) return;
    std::vector<int> refills;
    if (!makeRefills(npc, orders, &refills)) return;
    auto refill = refills.cbegin();
    for (const Order& o : orders) deliver(npc, player, o, refill);
    // Refills a stopped delivery did not use go again: no made item stays nowhere.
    for (; refill != refills.cend(); ++refill) ITEM_deleteItem(*refill, __FILE__, __LINE__);
    pay(player, currency, purse, total);
    sendMenu(npc, player, kFieldThanks);
}

void brushTalked(Chara* npc, Chara* player, const char*, int, int) {
    sendMenu(npc, player, kFieldGreeting);
}
void menuReplied(Chara* npc, Chara* player, int, int, const char*) {
    NPC_BrushmanSendList(npc, player);
}
void listClosed(Chara* npc, Chara* player, int, int, const char*) {
    sendMenu(npc, player, kFieldGreeting);
}

// Face to face within 2, or at most 2 cells away.
constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};
constexpr NpcWindowHandlerEntry kWindows[] = {
    {NPC_WINDOW_BRUSHMAN_MENU, NPC_BUTTON_NONE, menuReplied},
    {NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, purchase},
    {NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_CLOSE, listClosed},
};

}  // namespace

void NPC_BrushmanSendList(Chara* npc, Chara* player) {
    if (!npc || NPC_ShopPlayerFd(player) < 0) return;
    NpcShopList list;
    list.addf("%d|%s|", npc->data[CHAR_BASEIMAGENUMBER],
              NPC_ShopEscaped(CHAR_getChar(npc, CHAR_NAME)).c_str());
    for (int f : kFieldListHead) list.add((NPC_ShopEscaped(MSG_getMsgText(field(npc, f))) + "|").c_str());
    const int currency = field(npc, kFieldCurrency);
    const char* currencyName = ITEM_getTrueNameById(currency);
    list.addf("%d|%s|", currency, NPC_ShopEscaped(currencyName ? currencyName : "").c_str());
    for (int k = 0; k < CHAR_itemSlotNum(); ++k) {
        // The list ends at the first empty slot; a slot holding index 0 prints the accessor's line and is
        // left out.
        if (npc->data[CHAR_ITEMINDEX + k] < 0) break;
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, npc, k);
        if (item <= 0) continue;
        const bool live = ITEM_CHECKINDEX(__FILE__, __LINE__, item) != 0;
        std::string name, image, size, description;
        if (live) {
            name = NPC_ShopEscaped(ITEM_getTrueName(item));
            if (stackable(item)) name += "(" + std::to_string(stackSize(item)) + ")";
            image = numberOrEmpty(ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER));
            size = numberOrEmpty(stackSize(item));
            description = NPC_ShopItemDescription(item);
        }
        list.add((name + "|" + image + "|" + numberOrEmpty(goodPrice(npc, k)) + "|" + size + "|" +
                  description + "|")
                     .c_str());
    }
    NPC_ShopSendWindow(player, npc, kListWindowType, NPC_BUTTON_NONE, NPC_WINDOW_BRUSHMAN_LIST,
                       list.text().c_str());
}

const NpcShopType NpcBrushmanType = {NPC_KIND_BRUSHMAN,
                                     brushInit,
                                     brushTalked,
                                     NPC_SHOP_TALK_REACH,
                                     kReplyReach,
                                     kWindows,
                                     static_cast<int>(std::size(kWindows)),
                                     false};
