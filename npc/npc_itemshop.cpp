// The Itemshop NPC type: reads its greeting texts and up to 20 item ids, greets a player with the
// buy-or-sell box and opens the goods list when the player chooses to buy.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char/char_base.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "core/util.h"
#include "item/item.h"
#include "net/connect.h"
#include "npc/npc_args.h"
#include "npc/npc_itemshop.h"
#include "npc/npc_position.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"

namespace {

constexpr const char* kSrc = "npc/npc_itemshop.c";
constexpr const char* kListSrc = "npc/npc_itemshop";
constexpr int kMsgNoSuchText = 845;  // "登录讯息被指定于不存在之ID[%d]\n"
constexpr int kFieldSize = 128;

// Argument fields (counted from 1) and the work ints they fill.
constexpr int kTextFields = 5;    // fields 1-5 -> work 0-4; field 2 is the greeting
constexpr int kWorkGreeting = 1;  // work int of the greeting text
constexpr int kFieldValueA = 6;   // -> work 6
constexpr int kFieldValueB = 7;   // -> work 7
constexpr int kWorkValueA = 6;
constexpr int kWorkValueB = 7;
constexpr int kFirstItemField = 8;  // 8, 10, ..., 46
constexpr int kMaxItems = 20;
constexpr int kWorkFirstItem = 8;
constexpr int kWorkItemEnd = 48;  // work ints 8-47 are cleared
// The texts of these work ints head the goods window.
constexpr int kGoodsTexts[] = {0, 2, 3, 4};

constexpr int kListSize = 32768;
// The fourth goods column shown for every row.
constexpr int kGoodsFixedColumn = 99;

bool readIntField(const char* arg, int n, int* out) {
    char text[kFieldSize];
    if (!UTIL_GETFIELD(arg, "|", n, text, sizeof text)) return false;
    *out = UTIL_atoiClamped(text);
    return true;
}

// Face to face within 2 cells, or at most 1 cell away.
constexpr NpcShopReach kReach = {2, 0, 0, 1};

void sendWindow(Chara* npc, Chara* player, int type, int seqNo, const char* text) {
    NPC_ShopSendWindow(player, npc, type, NPC_BUTTON_NONE, seqNo, text);
}

// The template's part of an item id, null when the id has none.
const ItemPart* templateOf(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    return row < 0 ? nullptr : &ITEM_itemSetArray[row].part;
}

int initFromArgument(Chara* npc, int32_t* work, const char* arg) {
    const int limit = MSG_getMsgTxtLimit();
    for (int i = 0; i < kTextFields; ++i) {
        int id = 0;
        if (!readIntField(arg, i + 1, &id)) return 0;
        if (id < 0 || id >= limit) {
            CONSOLE_printf("%s:%d ", kSrc, __LINE__);
            CONSOLE_msg(kMsgNoSuchText, id);
            return 0;
        }
        work[i] = id;
    }
    if (!readIntField(arg, kFieldValueA, &work[kWorkValueA])) return 0;
    if (!readIntField(arg, kFieldValueB, &work[kWorkValueB])) return 0;
    for (int w = kWorkFirstItem; w < kWorkItemEnd; ++w) work[w] = -1;
    int next = kWorkFirstItem;
    for (int i = 0; i < kMaxItems; ++i) {
        int id = 0;
        if (!readIntField(arg, kFirstItemField + 2 * i, &id)) continue;
        if (id < 0 || id >= ITEM_maxIdPlusOne || templateOf(id) == nullptr) {
            CONSOLE_yellow("%s:%d err.It ID is disable.\n", kSrc, __LINE__);
            continue;
        }
        work[next++] = id;
    }
    CHAR_setInt(npc, CHAR_WHICHTYPE, NPC_KIND_ITEMSHOP);
    return 1;
}

}  // namespace

int NPC_ItemshopInit(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    const char* arg = NPC_getArgument(npc);
    if (work != nullptr && initFromArgument(npc, work, arg)) return 1;
    CONSOLE_printf("%s:%d err:npc argument [%s]\n", kSrc, __LINE__, arg);
    return 0;
}

namespace {

void greet(Chara* npc, Chara* talker, const char*, int, int) {
    const int32_t* work = NPC_getWorkBlock(npc);
    if (work == nullptr) return;
    char text[kListSize];
    std::snprintf(text, sizeof text, "%s|%s|%d", NPC_ShopEscaped(CHAR_getChar(npc, CHAR_NAME)).c_str(),
                  MSG_getMsgText(work[kWorkGreeting]), CHAR_getInt(npc, CHAR_BASEIMAGENUMBER));
    sendWindow(npc, talker, NPC_WINDOW_SHOP, NPC_WINDOW_ITEMSHOP_MENU, text);
}

// A choice that does not fit 32 bits is refused, not read as some other number.
void menuChoice(Chara* npc, Chara* player, int, int, const char* data) {
    int choice = 0;
    if (NPC_ShopReadInt(data, &choice) && choice == 1) NPC_ItemshopSendBuyWindow(npc, player);
}

constexpr NpcWindowHandlerEntry kWindows[] = {
    {NPC_WINDOW_ITEMSHOP_MENU, NPC_BUTTON_NONE, menuChoice},
};

}  // namespace

const NpcShopType NpcItemshopType = {.kind = NPC_KIND_ITEMSHOP,
                                     .init = NPC_ItemshopInit,
                                     .talked = greet,
                                     .talkReach = kReach,
                                     .replyReach = kReach,
                                     .windows = kWindows,
                                     .windowRows = 1,
                                     .keepsWindow = false};

void NPC_ItemshopSendBuyWindow(Chara* npc, Chara* player) {
    if (CONNECT_getFdFromChar(player) < 0) return;
    const int32_t* work = NPC_getWorkBlock(npc);
    if (work == nullptr) return;
    NpcShopList list;
    const int level = CHAR_getInt(player, CHAR_LV);
    for (int w = kWorkFirstItem; w < kWorkItemEnd && work[w] != -1; ++w) {
        const int id = work[w];
        const ItemPart* t = templateOf(id);
        const bool fits =
            list.addf("%s|%d|%d|%d|%d|%d|%s|", NPC_ShopEscaped(ITEM_getTrueNameById(id)).c_str(), id,
                      t ? t->data[ITEMSET_BASEIMAGENUMBER] : -1, level >= ITEM_getLevelById(id) ? 1 : 0,
                      t ? t->data[ITEMSET_COST] : -1, kGoodsFixedColumn,
                      t ? MSG_getMsgText(t->data[ITEMSET_EXPLANATION2]) : "");
        if (!fits) {
            CONSOLE_yellow("%s:%d err: buffer over\n", kListSrc, __LINE__);
            list.clear();
            break;
        }
    }
    // Every row keeps its closing "|" in this window.
    const std::string rows = list.empty() ? std::string() : list.text() + "|";
    static char text[kListSize];
    std::snprintf(text, sizeof text, "0|%s|%s|%s|%s|%s", MSG_getMsgText(work[kGoodsTexts[0]]),
                  MSG_getMsgText(work[kGoodsTexts[1]]), MSG_getMsgText(work[kGoodsTexts[2]]),
                  MSG_getMsgText(work[kGoodsTexts[3]]), rows.c_str());
    sendWindow(npc, player, NPC_WINDOW_SHOPBUY, NPC_WINDOW_ITEMSHOP_GOODS, text);
}
