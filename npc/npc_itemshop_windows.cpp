// The goods windows of the exchange shops (Itemshop2 buy and sell lists, the Itemshop3 crystal list),
// and the count an Itemshop2 takes of one item.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/server.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_place.h"
#include "net/connect.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_itemshop.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"

namespace {

// Must agree with the number of slots that initShop fills for the crystal shop, as each slot has
// its price and stock in the work block.
constexpr int kCrystalShopSlots = 20;
constexpr int kCrystalDefaultStack = 20;
// Item types from this one on are never refused by the equip test of the buy list.
constexpr int kFirstNonEquipType = 23;
// Exchange-shop argument fields (from 0).
enum ShopField : int {
    // These numbers describe the same argument that npc_itemshop2.cpp reads, so a change of layout
    // has to be made in both places.
    FIELD_BUY_RATE = 0,
    FIELD_SELL_RATE = 1,
    FIELD_BUY_TEXT1 = 4,
    FIELD_BUY_TEXT2 = 5,
    FIELD_BUY_TEXT3 = 6,
    FIELD_SELL_TEXT = 7,
    FIELD_TYPE_FIRST = 9,  // one field per item type 0-47
};
constexpr int kBoughtTypeNum = 48;
constexpr int kTypeLikeTemplate = 55;  // goes by the field of type 17
// 9 + 17 = 26, the field that type 17 itself uses.
constexpr int kTypeLikeTemplateField = 26;
constexpr int kPacketVerPaged = 2;

// -1 stands for a value the item does not have; it goes out as an empty field so that the later
// fields keep their places.
std::string numberOrNothing(int value) {
    return value == -1 ? std::string() : std::to_string(value);
}

// The list goes out without its closing "|"; a goods row that did not fit has ended it.
void sendWindow(Chara* npc, Chara* player, int type, int seqNo, const NpcShopList& list) {
    NPC_ShopSendWindow(player, npc, type, NPC_BUTTON_NONE, seqNo, list.text().c_str());
}

std::string headOf(Chara* npc) {
    return std::to_string(CHAR_getInt(npc, CHAR_BASEIMAGENUMBER)) + "|" +
           NPC_ShopEscaped(CHAR_getChar(npc, CHAR_NAME)) + "|";
}

// The product is taken in 64 bits: 20000000 at 150 percent passes 32 bits on the way to 30000000.
// Fractions are dropped, as in the prices that buy() and sell() charge.
int64_t percentOf(int64_t value, int percent) {
    return value * percent / 100;
}

}  // namespace

void NPC_Itemshop2SendBuyWindow(Chara* npc, Chara* player) {
    if (CONNECT_getFdFromChar(player) < 0) return;
    const char* arg = NPC_getArgument(npc);
    NpcShopList w;
    std::string head = headOf(npc);
    for (int f : {FIELD_BUY_TEXT1, FIELD_BUY_TEXT2, FIELD_BUY_TEXT3})
        head += std::string(MSG_getMsgText(GUILD_getBarInt(arg, f))) + "|";
    w.add(head.c_str());
    const int percent = NPC_getBarInt0(arg);
    const int slots = CHAR_itemSlotNum();
    for (int slot = 0; slot < slots; ++slot) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, npc, slot);
        // The rows carry no slot number, while the buy reply names display slots. The list
        // therefore ends at an empty slot and does not skip it, which would shift the rows after
        // it.
        if (item < 0) break;
        const int cost = ITEM_getInt(item, ITEMSET_COST);
        const int maxRemain = ITEM_getInt(item, ITEMSET_MAXREMAIN);
        // Only a mark for the player: the purchase itself does not test it.
        const bool usable =
            ITEM_getInt(item, ITEMSET_TYPE) >= kFirstNonEquipType || CHAR_canEquipItem(player, item, 0) == 1;
        std::string row = NPC_ShopEscaped(ITEM_getTrueName(item)) + "|" +
                          numberOrNothing(ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER)) + "|" +
                          (cost == -1 ? std::string() : std::to_string(percentOf(cost, percent))) + "|" +
                          NPC_ShopItemDescription(item) + "|" + (usable ? "1" : "0") + "|" +
                          (maxRemain == -1 ? std::string("1") : std::to_string(maxRemain)) + "|";
        // A row that does not fit ends the list; the rows before it are still sent.
        if (!w.add(row.c_str())) break;
    }
    sendWindow(npc, player, NPC_WINDOW_SHOPBUY, NPC_WINDOW_EXCHANGE_BUY, w);
}

void NPC_Itemshop2SendSellWindow(Chara* npc, Chara* player) {
    if (CONNECT_getFdFromChar(player) < 0) return;
    const char* arg = NPC_getArgument(npc);
    NpcShopList w;
    w.add((headOf(npc) + MSG_getMsgText(GUILD_getBarInt(arg, FIELD_SELL_TEXT)) + "|").c_str());
    const int sellPercent = GUILD_getBarInt(arg, FIELD_SELL_RATE);
    // The page selects which bag slots are read, but the rows carry the number within the page.
    // sell() adds the page offset again when the reply arrives.
    const int page = GameRules.packet_ver == kPacketVerPaged ? CHAR_getInt(player, CHAR_SHOWNBAGPAGE) : 0;
    for (int number = CHAR_ITEMSLOT_BAG; number < CHAR_ITEMSLOT_BAG + CHAR_BAGPAGE_SLOTS; ++number) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, page * CHAR_BAGPAGE_SLOTS + number);
        // A bag may have gaps, and each row names its own slot, so empty slots can be skipped
        // here.
        if (item < 0) continue;
        // An unjudged item is listed under its first name and outward image at a price of 1, so
        // the window does not reveal what it is. sell() pays the same 1.
        const bool judged = ITEM_getInt(item, ITEMSET_LEAKLEVEL) != 0;
        const int maxRemain = ITEM_getInt(item, ITEMSET_MAXREMAIN);
        const int count = maxRemain > 1 ? ITEM_getInt(item, ITEMSET_REMAIN) : 1;
        const int image = judged ? ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER) : ITEM_getImageNumber(item);
        const int cost = ITEM_getInt(item, ITEMSET_COST);
        std::string price;
        // An item without a cost gets an empty price, and sell() refuses it.
        if (cost != -1) price = judged ? std::to_string(percentOf(cost, sellPercent)) : std::string("1");
        const char* name = judged ? ITEM_getTrueName(item) : ITEM_getFirstName(item);
        const int sellUnit = ITEM_getInt(item, ITEMSET_SELLUNIT);
        // The last two fields belong together: how many sell units the shop takes, and how many
        // pieces one unit has. 25 pieces with a sell unit of 10 give 2 and 10.
        std::string row = NPC_ShopEscaped(name) + "|" + std::to_string(count) + "|" + numberOrNothing(image) +
                          "|" + price + "|" + std::to_string(number) + "|" +
                          std::to_string(NPC_ShopLockMark(item)) + "|" + NPC_ShopEscaped(ITEM_getMemo(item)) +
                          "|" + NPC_ShopItemDescription(item) + "|" +
                          std::to_string(NPC_Itemshop2SellableCount(npc, item)) + "|" +
                          std::to_string(sellUnit >= 1 ? sellUnit : maxRemain) + "|";
        if (!w.add(row.c_str())) break;
    }
    sendWindow(npc, player, NPC_WINDOW_SHOPSELL, NPC_WINDOW_EXCHANGE_SELL, w);
}

void NPC_Itemshop3SendBuyWindow(Chara* npc, Chara* player) {
    if (CONNECT_getFdFromChar(player) < 0) return;
    const char* arg = NPC_getArgument(npc);
    const int32_t* work = NPC_getWorkBlock(npc);
    if (work == nullptr) return;
    NpcShopList w;
    std::string head = headOf(npc);
    for (int f : {FIELD_BUY_TEXT1, FIELD_BUY_TEXT2, FIELD_BUY_TEXT3})
        head += std::string(MSG_getMsgText(NPC_getBarInt(arg, f))) + "|";
    w.add(head.c_str());
    const int percent = NPC_getBarInt(arg, FIELD_BUY_RATE);
    for (int slot = 0; slot < kCrystalShopSlots; ++slot) {
        const int item = CHAR_getItemIndex(__FILE__, __LINE__, npc, slot);
        if (item < 0) break;
        // Price and stock come from the work block that initShop filled, two entries per slot, and
        // buy() lowers the stock there.
        const int base = work[2 * slot];
        const int maxRemain = ITEM_getInt(item, ITEMSET_MAXREMAIN);
        // Two fields in one string: twenty stacks' worth of units, then the stack size. A maximum
        // of 5 gives "100|5", and -1 gives "20|1".
        std::string stack = maxRemain == -1 ? std::to_string(kCrystalDefaultStack) + "|1"
                                            : std::to_string(int64_t{kCrystalDefaultStack} * maxRemain) +
                                                  "|" + std::to_string(maxRemain);
        // The stock goes out as stored, so an unlimited one appears as -1.
        std::string row = NPC_ShopEscaped(ITEM_getTrueName(item)) + "|" +
                          numberOrNothing(ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER)) + "|" +
                          (base == -1 ? std::string() : std::to_string(percentOf(base, percent))) + "|" +
                          stack + "|" + std::to_string(work[2 * slot + 1]) + "|" +
                          NPC_ShopItemDescription(item) + "|";
        if (!w.add(row.c_str())) break;
    }
    sendWindow(npc, player, NPC_WINDOW_CRYSTALBUY, NPC_WINDOW_EXCHANGE_BUY, w);
}

// Serves both as the count shown in the sell window and as the limit sell() enforces, so the two
// cannot disagree on the rules. For stacks the result is in sell units, not pieces.
int NPC_Itemshop2SellableCount(Chara* npc, int itemIndex) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return 0;
    if (ITEM_getInt(itemIndex, ITEMSET_CANSELL) == 0) return 0;
    // An item with any wear is refused.
    if (ITEM_getInt(itemIndex, ITEMSET_DURABILITY) != ITEM_getInt(itemIndex, ITEMSET_MAXDURABILITY)) return 0;
    const int type = ITEM_getInt(itemIndex, ITEMSET_TYPE);
    // Type 3 goes by field 12. Types outside 0-47 other than 55 have no field and are not bought.
    int field = -1;
    if (type >= 0 && type < kBoughtTypeNum) field = FIELD_TYPE_FIRST + type;
    if (type == kTypeLikeTemplate) field = kTypeLikeTemplateField;
    if (field < 0) return 0;
    // A field the argument does not reach counts as bought; only a written 0 refuses the type.
    if (GUILD_getBarInt(NPC_getArgument(npc), field) == 0) return 0;
    const int maxRemain = ITEM_getInt(itemIndex, ITEMSET_MAXREMAIN);
    if (maxRemain == 1) return 1;
    if (maxRemain <= 0) return 0;
    const int remain = ITEM_getInt(itemIndex, ITEMSET_REMAIN);
    const int sellUnit = ITEM_getInt(itemIndex, ITEMSET_SELLUNIT);
    // Incomplete units are not sold: 25 pieces at 10 per unit give 2, and 5 pieces give 0.
    if (sellUnit >= 1) return remain / sellUnit;
    // Without a sell unit, only a full stack is taken, as one sale; sell() then removes the whole
    // item.
    return remain == maxRemain ? 1 : 0;
}
