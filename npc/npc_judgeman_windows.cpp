// The list windows of the judge and the repair NPC types: the bag items each would serve, with a price per
// row.

#include <cstddef>
#include <cstdint>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "npc/npc_judgeman.h"
#include "npc/npc_shop.h"

namespace {

// Builds one "|"-separated text per window: a header with the NPC's image and name, then a row for
// each bag item that NPC_JudgemanServes or NPC_RepairmanServes accepts. Each row carries a slot
// number, which the client's reply names and the reply handlers turn back into an item. The window
// is sent even when no item qualifies, with the header alone. Both lists only read the items;
// charging and changing them belongs to the replies.
constexpr int kJudgeWindowType = 20;
constexpr int kRepairWindowType = 22;
constexpr int kPacketVerBagPages = 2;
constexpr int kJudged = 1;
constexpr int kLevelUnknown = -1;

// A number field, empty for -1.
std::string numberOrEmpty(int v) {
    // Only -1 leaves the field empty; 0 is still written as "0".
    return v == -1 ? std::string() : std::to_string(v);
}

// The last two fields of a row: the memo (escaped; it is the player's own text) and the description.
std::string memoAndDescription(int itemIndex) {
    // Escaping keeps a "|" typed into the memo from splitting the row into extra fields. The
    // closing "|" lets the next row follow directly.
    return NPC_ShopEscaped(ITEM_getMemo(itemIndex)) + "|" + NPC_ShopItemDescription(itemIndex) + "|";
}

void startList(NpcShopList& list, Chara* npc) {
    list.addf("%d|%s|", npc->data[CHAR_BASEIMAGENUMBER],
              NPC_ShopEscaped(CHAR_getChar(npc, CHAR_NAME)).c_str());
}

// The live item of a slot below the player's usable slots, or -1.
int itemAt(Chara* player, int64_t slot) {
    // Only the upper end is checked, so callers must start at the bag's first slot. The comparison
    // is made in 64 bits, before the slot is narrowed to int.
    if (slot >= CHAR_usableItemSlots(player)) return -1;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, static_cast<int>(slot));
    return item > 0 && ITEM_CHECKINDEX(__FILE__, __LINE__, item) ? item : -1;
}

}  // namespace

void NPC_JudgemanSendList(Chara* npc, Chara* player) {
    if (!npc || NPC_ShopPlayerFd(player) < 0) return;
    // Must agree with the reply handler, which adds the open page to the slot numbers under this
    // same packet version; otherwise the page is 0.
    const int page = GameRules.packet_ver == kPacketVerBagPages ? CHAR_openBagPage(player) : 0;
    NpcShopList list;
    startList(list, npc);
    for (int number = CHAR_ITEMSLOT_BAG; number < CHAR_ITEMSLOT_BAG + CHAR_BAGPAGE_SLOTS; ++number) {
        const int item = itemAt(player, int64_t{page} * CHAR_BAGPAGE_SLOTS + number);
        if (item < 0 || !NPC_JudgemanServes(item)) continue;
        const int level = ITEM_getInt(item, ITEMSET_LEVEL);
        // An unknown level shows an empty price, and the reply stops at such an item. Otherwise
        // level 10, type 22 and rate 100 cost 1000 x 60 x 100 / 100 = 60000.
        const std::string price =
            level == kLevelUnknown ? std::string() : std::to_string(NPC_JudgemanPrice(npc, item));
        // The row holds the number within the page, not the real slot; the reply adds the page
        // again.
        list.add((NPC_ShopEscaped(ITEM_getFirstName(item)) + "|" + numberOrEmpty(ITEM_getImageNumber(item)) +
                  "|" + price + "|" + std::to_string(number) + "|" + std::to_string(NPC_ShopLockMark(item)) +
                  "|" + memoAndDescription(item))
                     .c_str());
    }
    NPC_ShopSendWindow(player, npc, kJudgeWindowType, NPC_BUTTON_NONE, NPC_WINDOW_JUDGEMAN,
                       list.text().c_str());
}

void NPC_RepairmanSendList(Chara* npc, Chara* player) {
    if (!npc || NPC_ShopPlayerFd(player) < 0) return;
    NpcShopList list;
    startList(list, npc);
    // Always the first bag page.
    for (int slot = CHAR_ITEMSLOT_BAG; slot < CHAR_ITEMSLOT_BAG + CHAR_BAGPAGE_SLOTS; ++slot) {
        const int item = itemAt(player, slot);
        if (item < 0 || !NPC_RepairmanServes(item)) continue;
        // A judged item shows its base image, any other the image ITEM_getImageNumber gives.
        const int image = ITEM_getInt(item, ITEMSET_LEAKLEVEL) == kJudged
                              ? ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER)
                              : ITEM_getImageNumber(item);
        // Here an unknown level shows as 0 rather than an empty field, and a reply naming that
        // item is turned down as a whole.
        const int64_t price =
            ITEM_getInt(item, ITEMSET_LEVEL) == kLevelUnknown ? 0 : NPC_RepairmanPrice(npc, item);
        list.add((NPC_ShopEscaped(ITEM_getTrueName(item)) + "|" + numberOrEmpty(image) + "|" +
                  std::to_string(price) + "|" + std::to_string(slot) + "|" +
                  std::to_string(NPC_ShopLockMark(item)) + "|" + memoAndDescription(item))
                     .c_str());
    }
    NPC_ShopSendWindow(player, npc, kRepairWindowType, NPC_BUTTON_NONE, NPC_WINDOW_REPAIRMAN,
                       list.text().c_str());
}
