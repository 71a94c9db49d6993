// The exchange shops Itemshop2 (gold; also buys the players' items) and Itemshop3 (crystal currency,
// with a stock per item): their display items, game-day opening hours, menu, purchases and sales.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_services.h"
#include "item/item.h"
#include "net/connect.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_itemshop.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"

namespace {

constexpr const char* kSrc = "npc/npc_itemshop2.c";
constexpr int kMsgBadItemId = 2065;  // "无效的物品编号(%s:%d) Npc: %s 物品编号:%d\n"
// The status parts a trade changes: the parameters and the gold.
constexpr int kStatusAfterTrade = static_cast<int>(0x88000000u);
// With this packet version a sell reply numbers its slots within the bag page the player has open,
// so sell() adds the page offset back.
constexpr int kPacketVerPaged = 2;
constexpr int kCrystalSlots = 20;
// Each crystal display slot takes three fields, counted from 0: id, price, stock. Slot 0 uses
// fields 9, 10 and 11; slot 2 uses 15, 16 and 17.
constexpr int kCrystalTriplesFrom = 9;

// Fields are counted from 0. The gap before FIELD_GOODS holds the 48 per-type fields that
// NPC_Itemshop2SellableCount reads from field 9 on: 9 + 48 = 57.
enum ShopField : int {
    FIELD_RATE = 0,
    FIELD_SELL_RATE = 1,
    FIELD_MENU_MODE = 2,
    FIELD_GREETING = 3,
    FIELD_AGAIN = 8,
    FIELD_GOODS = 57,  // Itemshop2: item ids, one per field
};

// What tells the two shops apart.
struct ShopKind {
    bool crystal;         // Itemshop3: pays in crystal currency, listed prices and stock
    const char* initTag;  // item log tags
    const char* giveTag;
};
// Both kinds are named objects with static storage because the handler templates below take them
// by reference as template arguments. That is how a plain function pointer in a window table knows
// which shop it serves.
constexpr ShopKind kGoldShop = {false, "npc_itemshop2.c:Init", "npc_itemshop2.c:GiveItem"};
constexpr ShopKind kCrystalShop = {true, "npc_itemshop3.c:Init", "npc_itemshop3.c:GiveItem"};
constexpr const char* kSellTag = "npc_itemshop2.c:DelItem";

// Upper limit of the display; initShop may fill fewer slots.
int displaySlots(const ShopKind& kind) {
    return kind.crystal ? kCrystalSlots : CHAR_itemSlotNum();
}

// The item id of display slot i as the argument names it, or -1.
int goodsIdOf(const Chara* npc, const ShopKind& kind, int slot) {
    // Slot 3 of the gold shop reads field 57 + 3 = 60, slot 3 of the crystal shop field 9 + 9 =
    // 18. Besides initShop, buy() calls this to learn which item to put back after handing one
    // out.
    const char* arg = NPC_getArgument(npc);
    if (!kind.crystal) return GUILD_getBarInt(arg, FIELD_GOODS + slot);
    return NPC_getBarInt(arg, kCrystalTriplesFrom + 3 * slot);
}

// A display item of the id in the NPC's slot: judged, a single unit, owned by the NPC, logged.
bool makeDisplayItem(Chara* npc, int slot, int itemId, const char* logTag) {
    const int item = ITEM_makeItem(itemId);
    if (item <= 0) return false;
    // One unit is enough for showing; buy() writes the real count just before it hands the item
    // over.
    ITEM_setInt(item, ITEMSET_REMAIN, 1);
    // A nonzero leak level marks the item as judged, the same test that sell() and the sell window
    // apply to a player's item.
    ITEM_setInt(item, ITEMSET_LEAKLEVEL, 1);
    ITEM_setWorkObjIndex(item, -1);
    ITEM_setCharPointer(item, npc);
    CHAR_setItemIndex(__FILE__, __LINE__, npc, slot, item);
    // The slot is read back to see whether it took the item. If it did not, nothing else would
    // hold the new item, so it is deleted here.
    if (CHAR_getItemIndex(__FILE__, __LINE__, npc, slot) != item) {
        ITEM_deleteItem(item, __FILE__, __LINE__);
        return false;
    }
    NPC_EventLogItem(npc, itemId, logTag);
    return true;
}

// Image 0 hides the NPC. Both image fields change together, and the object is then sent out again
// so that players around see the new look.
void showImage(Chara* npc, int image) {
    npc->data[CHAR_BASEIMAGENUMBER] = image;
    npc->data[CHAR_BASEBASEIMAGENUMBER] = image;
    CHAR_sendObjectToAround(npc->data[CHAR_OBJINDEX]);
}

// Reads the flag that initShop and loopShop maintain. Every talk and window handler of the two
// shops tests it first, since a window can still be on a player's screen when the hours end.
bool isOpen(const Chara* npc) {
    return npc->data[CHAR_NPC_SHOWN] != 0;
}

// Fills the display slots from 0 without a gap until the argument ends or an item cannot be made.
// A bad item does not refuse the NPC: the shop opens with the items made before it. Only a missing
// work block returns 0.
int initShop(Chara* npc, const ShopKind& kind) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (work == nullptr) return 0;
    const char* arg = NPC_getArgument(npc);
    const int slots = displaySlots(kind);
    // The creation marks the NPC in use only once its init returns, and the item slots take items only
    // into a character in use; a failed init clears the mark again.
    npc->data[CHAR_USE] = 1;
    // After the loop this is both the number of display items and the first slot left unfilled.
    int made = 0;
    for (; made < slots; ++made) {
        int id = goodsIdOf(npc, kind, made);
        if (kind.crystal) {
            const int price = NPC_getBarInt(arg, kCrystalTriplesFrom + 3 * made + 1);
            if (id == -1 || price < 1) break;
            // The work block holds a pair per crystal slot: the price at 2 * slot and the
            // remaining stock at 2 * slot + 1. priceBuy, buy and the crystal window rely on this
            // layout.
            work[2 * made] = price;
            work[2 * made + 1] = NPC_getBarInt(arg, kCrystalTriplesFrom + 3 * made + 2);  // -1: unlimited
        } else if (id == -1) {
            break;
        }
        if (!makeDisplayItem(npc, made, id, kind.initTag)) {
            CONSOLE_warnTag();
            CONSOLE_yellow("%s", TRANSLATE_format(nullptr, 0, kMsgBadItemId, kSrc, __LINE__,
                                                  CHAR_getChar(npc, CHAR_NAME), id));
            break;
        }
    }
    // The goods windows stop at the first empty slot, so the slot after the last item must be
    // empty.
    if (made < slots) CHAR_unsetItem(__FILE__, __LINE__, npc, made);
    // The image has to be saved before showImage(npc, 0) overwrites it; loopShop takes it from
    // here when the shop opens again.
    npc->data[CHAR_NPC_SAVEDIMAGE] = npc->data[CHAR_BASEIMAGENUMBER];
    npc->data[CHAR_NPC_SHOWN] = NPC_EventPhaseShown(npc);
    if (!isOpen(npc)) showImage(npc, 0);
    return 1;
}

// Acts only when the phase and the shown flag disagree, so the object is sent to the surroundings
// once per change and not on each pass of the loop.
void loopShop(Chara* npc) {
    const int present = NPC_EventPhaseShown(npc);
    if (!present && isOpen(npc)) {
        showImage(npc, 0);
        npc->data[CHAR_NPC_SHOWN] = 0;
    } else if (present && !isOpen(npc)) {
        showImage(npc, npc->data[CHAR_NPC_SAVEDIMAGE]);
        npc->data[CHAR_NPC_SHOWN] = 1;
    }
}

// The text is image|name|message|mode. textField chooses the message: the greeting, or the one
// shown again with a buy or sell reply. The mode is fixed at 1 for crystal and comes from the
// argument for gold.
void sendMenu(Chara* npc, Chara* player, const ShopKind& kind, int textField) {
    const char* arg = NPC_getArgument(npc);
    const int mode = kind.crystal ? 1 : GUILD_getBarInt(arg, FIELD_MENU_MODE);
    char name[256];
    UTIL_escapeField(CHAR_getChar(npc, CHAR_NAME), name, sizeof name);
    const std::string text = std::to_string(npc->data[CHAR_BASEIMAGENUMBER]) + "|" + name + "|" +
                             MSG_getMsgText(GUILD_getBarInt(arg, textField)) + "|" + std::to_string(mode);
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SHOP, NPC_BUTTON_NONE, NPC_WINDOW_EXCHANGE_MENU, text.c_str());
}

}  // namespace

// ---- reading replies ---------------------------------------------------------------------------------

bool NPC_ExchangeReadPairs(const char* data, std::vector<NpcExchangePair>* out) {
    // "3|2|5|1" gives the pairs (3, 2) and (5, 1). "3|2|5" gives only (3, 2), because a slot
    // without a count is dropped.
    std::vector<long long> numbers;
    std::vector<bool> barAfter;
    const char* p = data;
    while (*p != '\0') {
        const char* start = p;
        if (*p == '+' || *p == '-') ++p;
        // Checked before strtoll, which would itself skip leading blanks and would report no error
        // for text without digits.
        if (*p < '0' || *p > '9') break;
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(start, &end, 10);
        // Nothing has been written to out at this point, so a refused reply leaves the caller's
        // vector as it was.
        if (errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
        numbers.push_back(v);
        p = end;
        barAfter.push_back(*p == '|');
        if (*p != '|') break;
        ++p;
    }
    for (size_t i = 0; i + 1 < numbers.size(); i += 2)
        out->push_back({static_cast<int>(numbers[i]), static_cast<int>(numbers[i + 1]), barAfter[i]});
    return true;
}

namespace {

using Pair = NpcExchangePair;

// The rule counts in units of ten thousand: 500 means 5000000 gold. Widening before the
// multiplication keeps a large setting from overflowing.
int64_t goldCap() {
    return int64_t{GameRules.maxgoldhave} * 10000;
}

// ---- buying ----------------------------------------------------------------------------------------

int displayItemAt(Chara* npc, int slot) {
    // The slot comes from the player's reply, so its range is checked before it is used as an
    // index.
    if (slot < 0 || slot >= CHAR_itemSlotNum()) return -1;
    return CHAR_getItemIndex(__FILE__, __LINE__, npc, slot);
}

// Never below 1. An item whose maximum is -1 or 0 counts as a single unit, and the delivery loop
// in buy() moves forward on every pass.
int stackOf(int item) {
    return std::max(1, ITEM_getInt(item, ITEMSET_MAXREMAIN));
}

// The item limit counts from slot 0, including the slots before the bag, hence the subtraction.
// The result can be negative, which priceBuy treats as no room.
int freeBagSlots(Chara* player) {
    int used = 0;
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s)
        if (player->data[CHAR_ITEMINDEX + s] > 0) ++used;
    return player->data[CHAR_ITEMLIMIT] - CHAR_ITEMSLOT_BAG - used;
}

// The priced pairs of a buy reply, or false when the reply is refused.
bool priceBuy(Chara* npc, Chara* player, const ShopKind& kind, const std::vector<Pair>& pairs,
              std::vector<int64_t>* unitPrices, int64_t* total) {
    const int32_t* work = NPC_getWorkBlock(npc);
    const int rate = NPC_getBarInt0(NPC_getArgument(npc));
    int64_t needed = 0;
    // First pass: the bag slots the order will take. A bad slot only ends the count, as the second
    // pass refuses the whole reply for it.
    for (const Pair& pair : pairs) {
        const int item = displayItemAt(npc, pair.slot);
        if (item < 0) break;
        const int stack = ITEM_getInt(item, ITEMSET_MAXREMAIN);
        // Stacks are rounded up: 25 units with a stack of 20 need (25 + 19) / 20 = 2 slots. Items
        // that do not stack need one slot per unit.
        needed += stack < 2 ? int64_t{pair.count} : (int64_t{pair.count} + stack - 1) / stack;
    }
    if (freeBagSlots(player) < needed) return false;
    *total = 0;
    int64_t asked[kCrystalSlots] = {};  // units asked of each limited stock over all pairs
    // Second pass: the price of each pair. One bad pair refuses the whole order, and nothing has
    // been taken from the player yet.
    for (const Pair& pair : pairs) {
        const int item = displayItemAt(npc, pair.slot);
        if (item < 0 || ITEM_getInt(item, ITEMSET_COST) < 0 || pair.count < 1) return false;
        int64_t unit = 0;
        if (kind.crystal) {
            if (pair.slot >= kCrystalSlots || work == nullptr || work[2 * pair.slot] < 0) return false;
            // A slot named in two pairs must not sell past its stock together.
            const int stock = work[2 * pair.slot + 1];
            asked[pair.slot] += pair.count;
            // A negative stock means unlimited.
            if (stock >= 0 && asked[pair.slot] > stock) return false;
            // The rate is a percentage and the fraction is dropped: a price of 50 at rate 150
            // gives 75, a price of 5 at rate 50 gives 2.
            unit = int64_t{work[2 * pair.slot]} * rate / 100;
        } else {
            unit = int64_t{ITEM_getInt(item, ITEMSET_COST)} * rate / 100;
        }
        // Every price of one shop has the rate's sign: a negative one makes the total negative.
        if (unit < 0 || (unit > 0 && unit > goldCap() / pair.count)) return false;
        *total += unit * pair.count;
        // Stays parallel to pairs, so buy() can refund each pair at the unit price that was
        // charged.
        unitPrices->push_back(unit);
    }
    // A total that passes the last test fits 32 bits, since the purse does; the subtraction in
    // buy() depends on that.
    const int64_t purse = kind.crystal ? player->data[CHAR_CRYSTAL] : player->data[CHAR_GOLD];
    return *total >= 0 && *total <= purse;
}

// Money back for units paid and not handed out.
void refund(Chara* player, const ShopKind& kind, int64_t amount) {
    // The crystal sum is built in 64 bits and cut at INT32_MAX, because a larger value would not
    // survive being stored back.
    if (kind.crystal) {
        player->data[CHAR_CRYSTAL] =
            static_cast<int32_t>(std::min<int64_t>(INT32_MAX, player->data[CHAR_CRYSTAL] + amount));
    } else {
        NPC_ShopCredit(player, amount, NpcCredit::CAP);
    }
}

// Takes the money for the whole order first, then hands it out stack by stack, and finally pays
// back what could not be delivered. All checks lie before the payment.
void buy(Chara* npc, Chara* player, const ShopKind& kind, const char* data) {
    // Sent before the reply is examined, so the player gets the menu back even when the purchase
    // is refused.
    sendMenu(npc, player, kind, FIELD_AGAIN);
    std::vector<Pair> pairs;
    if (!NPC_ExchangeReadPairs(data, &pairs) || pairs.empty()) return;
    std::vector<int64_t> unit;
    int64_t total = 0;
    if (!priceBuy(npc, player, kind, pairs, &unit, &total)) return;
    if (kind.crystal)
        player->data[CHAR_CRYSTAL] -= static_cast<int32_t>(total);
    else if (!NPC_ShopPay(player, total))
        return;
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, kStatusAfterTrade);
    int32_t* work = NPC_getWorkBlock(npc);
    int64_t undelivered = 0;
    bool stopped = false;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& pair = pairs[i];
        int left = pair.count;
        // Taken from the argument and not from the display item, which leaves the NPC's slot
        // during delivery. priceBuy has already checked the slot's range.
        const int id = goodsIdOf(npc, kind, pair.slot);
        while (left > 0 && !stopped) {
            const int item = displayItemAt(npc, pair.slot);
            if (item < 0) break;  // the display item could not be made again: the next pair
            // One stack per pass: 45 units with a stack of 20 go out as 20, 20 and 5.
            const int units = std::min(left, stackOf(item));
            // The display item itself becomes the sold item. It leaves the NPC's slot and loses
            // its owner before it is placed with the player, which also frees the slot for its
            // replacement.
            CHAR_unsetItem(__FILE__, __LINE__, npc, pair.slot);
            ITEM_setInt(item, ITEMSET_REMAIN, units);
            ITEM_setCharPointer(item, nullptr);
            const bool given = NPC_ShopPlaceItem(player, item, kind.giveTag) >= 0;
            if (given) {
                left -= units;
                // Only a limited stock counts down; a negative one stays as it is. The new figure
                // is what the next window shows and the next priceBuy tests.
                if (kind.crystal && work != nullptr && work[2 * pair.slot + 1] >= 0)
                    work[2 * pair.slot + 1] = std::max(0, work[2 * pair.slot + 1] - units);
            } else {
                CONSOLE_printf("%s:%d from %s:%d\n", kSrc, __LINE__, __FILE__, __LINE__);
                stopped = true;
            }
            // Done after a failed delivery too, so the display is filled again either way. If it
            // fails, the slot stays empty and the next pass ends this pair.
            if (!makeDisplayItem(npc, pair.slot, id, kind.giveTag))
                CONSOLE_printf("%s:%d from %s:%d\n", kSrc, __LINE__, __FILE__, __LINE__);
        }
        // If 25 of 45 units at 75 each were not handed out, 25 * 75 = 1875 goes onto the refund.
        // After a stop, the later pairs are added in full because none of their units were
        // touched.
        undelivered += unit[i] * left;
        if (stopped) {
            for (size_t j = i + 1; j < pairs.size(); ++j) undelivered += unit[j] * pairs[j].count;
            break;
        }
    }
    if (undelivered <= 0) return;
    refund(player, kind, undelivered);
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, kStatusAfterTrade);
}

// ---- selling ---------------------------------------------------------------------------------------

void forgedCount(Chara* player, int count) {
    // Marks the connection as closed and, if the rule asks for it, disables the account. The
    // player can be without a connection, and a negative fd must not index ConnectTable.
    const int fd = CONNECT_getFdFromChar(player);
    CONSOLE_errorTag();
    CONSOLE_red("invalid sell count %d, fd:%d, cdkey: %s, name: %s", count, fd,
                CHAR_getChar(player, CHAR_CDKEY), CHAR_getChar(player, CHAR_NAME));
    if (fd >= 0) ConnectTable[fd].closed = 1;
    if (GameRules.anitcheatingflg) DB_disableAccount(player);
}

// Works pair by pair, and each sale is complete before the next is looked at. A pair that fails
// ends the reply, but the items already taken are still paid for after the loop.
void sell(Chara* npc, Chara* player, const char* data) {
    sendMenu(npc, player, kGoldShop, FIELD_AGAIN);
    std::vector<Pair> pairs;
    if (!NPC_ExchangeReadPairs(data, &pairs)) return;
    const int rate = GUILD_getBarInt(NPC_getArgument(npc), FIELD_SELL_RATE);
    const int page = GameRules.packet_ver == kPacketVerPaged ? CHAR_openBagPage(player) : 0;
    int64_t paid = 0;
    for (const Pair& pair : pairs) {
        // Computed in 64 bits because the slot may be any int. Slots before the bag, which a
        // player cannot sell from, and slots past the end stop the sale.
        const int64_t slot64 = int64_t{pair.slot} + int64_t{page} * CHAR_BAGPAGE_SLOTS;
        if (slot64 < CHAR_ITEMSLOT_BAG || slot64 >= CHAR_itemSlotNum() || !pair.barAfterSlot) break;
        const int slot = static_cast<int>(slot64);
        if (pair.count < 1) {
            forgedCount(player, pair.count);
            break;
        }
        // The item is looked up and judged afresh, since the bag may have changed after the window
        // was sent. The count is held to the same limit that the window displayed.
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, slot);
        if (item < 0 || NPC_Itemshop2SellableCount(npc, item) < pair.count ||
            ITEM_getInt(item, ITEMSET_COST) == -1)
            break;
        // A judged item is priced per sold unit and rounded before the multiplication, which
        // matches the price in the window: cost 75 at rate 50 is 37, and three units bring 111.
        const bool judged = ITEM_getInt(item, ITEMSET_LEAKLEVEL) != 0;
        // An unjudged item fetches 1 whatever the count.
        int64_t payment = 1;
        // A large rate times a large count passes 64 bits: such a payment passes the ceiling anyway.
        if (judged && __builtin_mul_overflow(int64_t{ITEM_getInt(item, ITEMSET_COST)} * rate / 100,
                                             int64_t{pair.count}, &payment))
            break;
        // A sale that would pass what the player may hold is not made: the item stays, nothing is cut.
        int64_t after = 0;
        if (__builtin_add_overflow(paid, payment, &after) ||
            after > GAMERULES_goldCeiling() - player->data[CHAR_GOLD])
            break;
        paid = after;
        // The count is in sell units, not single pieces. With 25 pieces, a sell unit of 10 and a
        // count of 2, the rest is 5 and the item stays in the bag with it. With no rest the code
        // falls through and removes the item.
        const int sellUnit = ITEM_getInt(item, ITEMSET_SELLUNIT);
        const int stack = ITEM_getInt(item, ITEMSET_MAXREMAIN);
        if (sellUnit > 0 && stack > 1) {
            const int64_t rest = int64_t{ITEM_getInt(item, ITEMSET_REMAIN)} - int64_t{pair.count} * sellUnit;
            if (rest > 0) {
                ITEM_setInt(item, ITEMSET_REMAIN, static_cast<int>(rest));
                CHAR_sendItemDataOne(player, slot);
                continue;
            }
        }
        // Logged before the deletion, while the item's id can still be read.
        NPC_EventLogItem(player, ITEM_getInt(item, ITEMSET_ID), kSellTag);
        CHAR_unsetItem(__FILE__, __LINE__, player, slot);
        CHAR_sendItemDataOne(player, slot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
    // The gold is credited once for all pairs, so each exit from the loop has to come through
    // here.
    int64_t gold = 0;
    if (__builtin_add_overflow(int64_t{player->data[CHAR_GOLD]}, paid, &gold)) gold = -1;  // far below 0
    player->data[CHAR_GOLD] = static_cast<int32_t>(gold < 0 ? 0 : std::min(gold, GAMERULES_goldCeiling()));
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, kStatusAfterTrade);
}

// ---- the window rows ---------------------------------------------------------------------------------

template <const ShopKind& K>
void greet(Chara* npc, Chara* talker, const char*, int, int) {
    if (isOpen(npc)) sendMenu(npc, talker, K, FIELD_GREETING);
}
template <const ShopKind& K>
void menuChoice(Chara* npc, Chara* player, int, int, const char* data) {
    if (!isOpen(npc)) return;
    // Only the first character is looked at. The crystal shop ignores "2", as it buys nothing from
    // players.
    if (data[0] == '1') {
        if (K.crystal)
            NPC_Itemshop3SendBuyWindow(npc, player);
        else
            NPC_Itemshop2SendBuyWindow(npc, player);
    } else if (data[0] == '2' && !K.crystal) {
        NPC_Itemshop2SendSellWindow(npc, player);
    }
}
// Closing a goods window leads back to the menu with the first greeting, not the text used after a
// trade.
template <const ShopKind& K>
void backToMenu(Chara* npc, Chara* player, int, int, const char*) {
    if (isOpen(npc)) sendMenu(npc, player, K, FIELD_GREETING);
}
template <const ShopKind& K>
void buyReply(Chara* npc, Chara* player, int, int, const char* data) {
    if (isOpen(npc)) buy(npc, player, K, data);
}
void sellReply(Chara* npc, Chara* player, int, int, const char* data) {
    if (isOpen(npc)) sell(npc, player, data);
}

// The type table wants an init that takes the NPC alone; these two supply the kind.
int initGold(Chara* npc) {
    return initShop(npc, kGoldShop);
}
int initCrystal(Chara* npc) {
    return initShop(npc, kCrystalShop);
}

// The buy and sell windows each have two rows that differ in the button: one handles the trade,
// the other the closing.
constexpr NpcWindowHandlerEntry kGoldWindows[] = {
    {NPC_WINDOW_EXCHANGE_MENU, NPC_BUTTON_NONE, menuChoice<kGoldShop>},
    {NPC_WINDOW_EXCHANGE_BUY, NPC_BUTTON_NONE, buyReply<kGoldShop>},
    {NPC_WINDOW_EXCHANGE_SELL, NPC_BUTTON_NONE, sellReply},
    {NPC_WINDOW_EXCHANGE_BUY, NPC_BUTTON_CLOSE, backToMenu<kGoldShop>},
    {NPC_WINDOW_EXCHANGE_SELL, NPC_BUTTON_CLOSE, backToMenu<kGoldShop>},
};
// The sell window has no trade handler here, but its row is kept so that both tables have five.
constexpr NpcWindowHandlerEntry kCrystalWindows[] = {
    {NPC_WINDOW_EXCHANGE_MENU, NPC_BUTTON_NONE, menuChoice<kCrystalShop>},
    {NPC_WINDOW_EXCHANGE_BUY, NPC_BUTTON_NONE, buyReply<kCrystalShop>},
    {NPC_WINDOW_EXCHANGE_SELL, NPC_BUTTON_NONE, nullptr},
    {NPC_WINDOW_EXCHANGE_BUY, NPC_BUTTON_CLOSE, backToMenu<kCrystalShop>},
    {NPC_WINDOW_EXCHANGE_SELL, NPC_BUTTON_CLOSE, backToMenu<kCrystalShop>},
};
// A reply: face to face within 2 cells, or at most 2 cells away.
constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};

}  // namespace

// windowRows has to equal the number of rows in the table it accompanies, here and in the type
// below.
const NpcShopType NpcItemshop2Type = {.kind = NPC_KIND_ITEMSHOP,
                                      .init = initGold,
                                      .talked = greet<kGoldShop>,
                                      .talkReach = NPC_SHOP_TALK_REACH,
                                      .replyReach = kReplyReach,
                                      .windows = kGoldWindows,
                                      .windowRows = 5,
                                      .keepsWindow = false};
const NpcShopType NpcItemshop3Type = {.kind = NPC_KIND_ITEMSHOP3,
                                      .init = initCrystal,
                                      .talked = greet<kCrystalShop>,
                                      .talkReach = NPC_SHOP_TALK_REACH,
                                      .replyReach = kReplyReach,
                                      .windows = kCrystalWindows,
                                      .windowRows = 5,
                                      .keepsWindow = false};

// Needs no shop kind: the image and the shown flag lie in the NPC's own data.
void NPC_ExchangeShopLoop(Chara* npc) {
    loopShop(npc);
}
