// The dust bin NPC type: a player pages through its bag, picks an item and confirms, and the item is
// thrown away; by a chance set in the argument a reward item follows, from a weighted list or at random.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_shop.h"

namespace {

// Lets a player discard one bag item and perhaps receive something for it. dustTalked resets the
// dialogue and sends the first page, previousPage and nextPage move through the list, choose fixes
// one item and asks for confirmation, and throwAway deletes it and rolls for the reward. The
// handlers share three fields of the player's extension record: dustState is the page number until
// dustChosen is set and the item's slot afterwards, and dustItem is the chosen item's index. The
// reply handlers therefore test dustChosen before they rely on dustState.
constexpr int kMsgGot = 1212;      // "获得了 %s 。"
constexpr int kMsgThrown = 1227;   // "丢掉了 %s 。"
constexpr int kMsgList = 1229;     // "1\n要把什么丢掉呢？\n"
constexpr int kMsgConfirm = 1230;  // "\n%s 真的要丢掉吗？"
constexpr int kMsgBadList = 1125;  // "error:随机的Bug"

constexpr int kListWindow = 371;
constexpr int kConfirmWindow = 372;

// Argument fields (from 1).
constexpr int kFieldChance = 1;
constexpr int kFieldList = 2;
constexpr int kFieldJudge = 3;
constexpr int kChanceRoll = 1000;
constexpr int kJudgeUnjudged = 1;
constexpr int kJudgeJudged = 2;

// A page lists the items from its first on, and one more than it offers to choose, so that the player
// sees that a next page follows.
constexpr int kPageItems = 8;
// The ninth line of a page is the same item as the first line of the next page; choose refuses it
// here.
constexpr int kPageLines = 9;

constexpr int kStatusAll = -1;
constexpr int kFieldSize = 1024;

std::string fieldOf(Chara* npc, int n) {
    char buf[kFieldSize];
    if (!UTIL_GETFIELD(NPC_getArgument(npc), "|", n, buf, sizeof buf)) return "";
    return buf;
}

// A missing or unreadable field counts as 0, which means no reward when it is the chance and an
// unchanged item when it is the judge mode.
int intField(Chara* npc, int n) {
    int v = 0;
    return NPC_ShopReadInt(fieldOf(npc, n).c_str(), &v) ? v : 0;
}

// The occupied bag slots in slot order.
std::vector<int> bagItems(Chara* player) {
    std::vector<int> slots;
    const int limit = CHAR_usableItemSlots(player);
    // The limit is an exclusive slot number, not a count of items. Empty slots are skipped, so a
    // position in the result is not a slot number, and choose has to look the slot up in this
    // list.
    for (int s = CHAR_ITEMSLOT_BAG; s < limit; ++s)
        if (ITEM_CHECKINDEX(__FILE__, __LINE__, CHAR_getItemIndex(__FILE__, __LINE__, player, s)))
            slots.push_back(s);
    return slots;
}

// An item's shown name as a window text carries it.
std::string shownName(int item) {
    const char* name = ITEM_getDisplayName(item);
    char escaped[kFieldSize];
    return UTIL_escapeField(name ? name : "", escaped, sizeof escaped);
}

void sendPage(Chara* npc, Chara* player, int page) {
    const std::vector<int> items = bagItems(player);
    std::string text = TRANSLATE_getText(kMsgList);
    int buttons = NPC_BUTTON_CLOSE;
    const size_t first = static_cast<size_t>(page) * kPageItems;
    // With 17 items, page 1 starts at index 8 and reaches index 16, its ninth line, so the next
    // button appears. With 16 items it stops at index 15 and there is no such button.
    for (size_t i = first; i < items.size() && i < first + kPageLines; ++i) {
        text += shownName(CHAR_getItemIndex(__FILE__, __LINE__, player, items[i]));
        text += "\n";
        if (i == first + kPageLines - 1) buttons |= NPC_BUTTON_NEXT;
    }
    if (page > 0) buttons |= NPC_BUTTON_PREV;
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, buttons, kListWindow, text.c_str());
}

CharaPlayerExt* dustOf(Chara* player) {
    return CHAR_getPlayerExt(player);
}

void dustTalked(Chara* npc, Chara* talker, const char*, int, int) {
    CharaPlayerExt* ext = dustOf(talker);
    // Starting over also drops a choice still waiting for its answer: a late yes to the old
    // confirm window then finds dustChosen at 0 and throws nothing away.
    ext->dustState = 0;
    ext->dustChosen = 0;
    sendPage(npc, talker, 0);
}

void previousPage(Chara* npc, Chara* player, int, int, const char*) {
    CharaPlayerExt* ext = dustOf(player);
    if (ext->dustChosen || ext->dustState <= 0 || CHAR_usableItemSlots(player) < kPageLines) return;
    sendPage(npc, player, --ext->dustState);
}

void nextPage(Chara* npc, Chara* player, int, int, const char*) {
    CharaPlayerExt* ext = dustOf(player);
    if (ext->dustChosen || ext->dustState < 0) return;
    const size_t next = static_cast<size_t>(ext->dustState + 1) * kPageItems;
    // The next page needs at least one item of its own. With 20 items, page 1 may move on (20 is
    // more than 16), but page 2 may not (20 is not more than 24).
    if (bagItems(player).size() <= next) return;
    sendPage(npc, player, ++ext->dustState);
}

void choose(Chara* npc, Chara* player, int, int, const char* data) {
    CharaPlayerExt* ext = dustOf(player);
    int line = 0;
    if (ext->dustChosen || ext->dustState < 0 || !NPC_ShopReadInt(data, &line)) return;
    const std::vector<int> items = bagItems(player);
    const size_t i = static_cast<size_t>(ext->dustState) * kPageItems + static_cast<size_t>(line - 1);
    if (line < 1 || line > kPageItems || i >= items.size()) {
        ext->dustState = CHAR_usableItemSlots(player);
        return;
    }
    const int slot = items[i];
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, player, slot);
    // From here dustState holds a slot instead of a page. dustChosen is set with it, so that
    // paging and a second choice are ignored and cannot take the slot for a page number.
    ext->dustState = slot;
    ext->dustChosen = 1;
    ext->dustItem = item;
    char text[kFieldSize];
    TRANSLATE_format(text, sizeof text, kMsgConfirm, shownName(item).c_str());
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, kConfirmWindow, text);
}

// Any mode other than these two leaves the level the item was made with.
void applyJudge(int item, int mode) {
    if (mode == kJudgeUnjudged) ITEM_setInt(item, ITEMSET_LEAKLEVEL, 0);
    if (mode == kJudgeJudged) ITEM_setInt(item, ITEMSET_LEAKLEVEL, 1);
}

void randomReward(Chara* player, int judge) {
    // Room is checked before the item is made, so a full bag costs no item creation.
    if (CHAR_findEmptyItemBox(player) < 0) return;
    const int item = ITEM_makeItem(ITEM_getRandomItemId());
    if (item < 0) return;
    applyJudge(item, judge);
    if (NPC_ShopPlaceItem(player, item, nullptr) < 0) return;
    char text[kFieldSize];
    TRANSLATE_format(text, sizeof text, kMsgGot, NPC_EventItemName(item));
    CHAR_sendSystemMessage(player, text);
}

// The reward list, put in parentheses, then its optional ",count" and ",(message id)". A list that
// cannot be read is reported with the bin that holds it.
void listReward(Chara* npc, Chara* player, const std::string& list, int judge) {
    std::vector<char> buf;
    // The list must not be empty, as its first and last characters are read; throwAway sends an
    // empty one to randomReward. The copy is needed because the reader takes a pointer to writable
    // text. A bare "100,200" becomes "(100,200)".
    if (list.front() != '(') buf.push_back('(');
    buf.insert(buf.end(), list.begin(), list.end());
    if (list.back() != ')') buf.push_back(')');
    buf.push_back('\0');
    // Reading starts just after the opening parenthesis, which is there in either case.
    char* p = buf.data() + 1;
    int id = 0, count = 0;
    char where[kFieldSize];
    std::snprintf(where, sizeof where, "Dust %s (%d %d %d %d) reward list:", CHAR_getChar(npc, CHAR_NAME),
                  npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], npc->data[CHAR_X], npc->data[CHAR_Y]);
    if (!NPC_EventPickFromList(&p, &id, &count, kMsgBadList, where)) return;
    EventNoticeText notice;
    if (*p == ',') {
        ++p;
        NPC_EventTakeNoticeText(&p, &notice);
    }
    if (count < 1) return;
    while (count > 0 && CHAR_findEmptyItemBox(player) >= 0) {
        const int item = ITEM_makeItem(id);
        if (item < 0) return;
        applyJudge(item, judge);
        int pieces = 1;
        // Only a judged item that can hold more than one piece is stacked. For a count of 25 and a
        // maximum of 10 the loop makes stacks of 10, 10 and 5; otherwise each item uses up one of
        // the count.
        if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) != 0 && ITEM_getInt(item, ITEMSET_MAXREMAIN) > 1) {
            pieces = std::min(count, ITEM_getInt(item, ITEMSET_MAXREMAIN));
            ITEM_setInt(item, ITEMSET_REMAIN, pieces);
        }
        // Copied before the item is placed, so the notice does not depend on the item afterwards.
        const std::string name = NPC_EventItemName(item);
        if (NPC_ShopPlaceItem(player, item, nullptr) < 0) return;
        NPC_EventSendNotice(player, kMsgGot, notice, name.c_str());
        count -= pieces;
    }
    if (count > 0) return;
    CHAR_updateParameters(player);
    CHAR_sendStatus(player, kStatusAll);
    CHAR_sendObjectToAround(player->data[CHAR_OBJINDEX]);
}

// Only the item of the line chosen in this dialogue, still in its slot, is thrown away, and only once.
void throwAway(Chara* npc, Chara* player, int, int, const char*) {
    CharaPlayerExt* ext = dustOf(player);
    const bool chosen = ext->dustChosen != 0;
    const int slot = ext->dustState;
    const int item = ext->dustItem;
    // Cleared before any check, so a repeated yes finds no choice, whichever way this call ends.
    ext->dustChosen = 0;
    ext->dustState = 0;
    if (!chosen || slot < CHAR_ITEMSLOT_BAG || slot >= CHAR_usableItemSlots(player)) return;
    // The bag may have changed while the confirm window was open. Both the slot and the item index
    // must still match, or a different item would be lost.
    if (CHAR_getItemIndex(__FILE__, __LINE__, player, slot) != item ||
        !ITEM_CHECKINDEX(__FILE__, __LINE__, item))
        return;
    // The message is built while the item still exists, as its name cannot be looked up after the
    // deletion. The item then leaves its slot before it is deleted, so the slot never points to a
    // deleted item.
    char text[kFieldSize];
    const char* name = ITEM_getDisplayName(item);
    TRANSLATE_format(text, sizeof text, kMsgThrown, name ? name : "");
    CHAR_sendSystemMessage(player, text);
    CHAR_unsetItem(__FILE__, __LINE__, player, slot);
    ITEM_deleteItem(item, __FILE__, __LINE__);
    CHAR_sendItemDataOne(player, slot);

    // The roll runs from 1 to 1000. A field of 250 lets rolls up to 250 through, 1000 lets every
    // roll through, and 0 lets none through.
    if (intField(npc, kFieldChance) < UTIL_random(1, kChanceRoll)) return;
    const int judge = intField(npc, kFieldJudge);
    const std::string list = fieldOf(npc, kFieldList);
    if (list.empty()) return randomReward(player, judge);
    listReward(npc, player, list, judge);
}

constexpr NpcShopReach kReplyReach = {2, 0, 0, 6};
// A no to the confirm window has no row here; the pending choice stays until dustTalked clears it.
constexpr NpcWindowHandlerEntry kWindows[] = {
    {kListWindow, NPC_BUTTON_NONE, choose},
    {kListWindow, NPC_BUTTON_PREV, previousPage},
    {kListWindow, NPC_BUTTON_NEXT, nextPage},
    {kConfirmWindow, NPC_BUTTON_YES, throwAway},
};

}  // namespace

// The bin needs no init function, since the state of a dialogue lies with the player. Several
// players can therefore use one bin at the same time without disturbing each other's page or
// choice.
const NpcShopType NpcDustType = {60,
                                 nullptr,
                                 dustTalked,
                                 NPC_SHOP_TALK_REACH,
                                 kReplyReach,
                                 kWindows,
                                 static_cast<int>(std::size(kWindows)),
                                 false};
