// The ItemCount NPC type: its table row, the header of its script, the shown item, its counting windows
// and the deposit and withdrawal of pieces.

#include "npc/npc_itemcount.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/checked_format.h"
#include "core/console.h"
#include "core/file_replace.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_status.h"
#include "npc/npc_args.h"
#include "npc/npc_event.h"
#include "npc/npc_position.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"

namespace {

constexpr int kMsgNoScript = 1258;      // the NPC's script file cannot be opened
constexpr int kMsgNoTotal = 1259;       // "total" is not given
constexpr int kMsgNoWorkFile = 1261;    // the work file cannot be opened
constexpr int kMsgNoItem = 1265;        // "item" is not given
constexpr int kMsgNoType = 1266;        // "type" is not given
constexpr int kMsgSaveFailed = 1267;    // saving the work file failed
constexpr int kMsgCollected = 1268;     // "%s %d" handed over
constexpr int kMsgTakenFree = 1269;     // "%s %d" taken
constexpr int kMsgTakenPaid = 1270;     // "%s %d" taken for "%d" gold
constexpr int kMsgNoMainWindow = 2173;  // the counting window cannot be opened

// Also the reason given for the new shown item that NPC_ItemCountSelectEntry makes, so it doesn't
// mark withdrawals alone.
constexpr const char* kLogReason = "npc_itemcoumt:windowitemcountmain_select_none";
constexpr const char* kLogInit = "npc_itemcoumt:Init";
constexpr int kReplyRange = 6;
constexpr int kMaxAmount = 999;
constexpr int kCountText = 32767;
constexpr int kSystemText = 256;
// Items with a different leak level are ignored when counting, depositing and topping up stacks,
// even if their id matches.
constexpr int kJudged = 1;
constexpr int64_t kLoopSpreadStepMs = 97;  // between the first loop passes of counters made one after another

// The returned block is the live state of the NPC, indexed by the ITEMCOUNT_ constants: a write
// through it takes effect at once for the window, the transactions and the next save.
int32_t* rec(Chara* npc) {
    return NPC_getWorkBlock(npc);
}
// Type 0 collects pieces from players. A nonzero type hands them out, for gold if ITEMCOUNT_GOLD
// is set.
bool selling(Chara* npc) {
    return rec(npc)[ITEMCOUNT_TYPE] != 0;
}
// The index check must stay first: slotItem can return the index of an empty slot, and the field
// reads after it need a real item.
bool isPiece(int item, int itemId) {
    return ITEM_CHECKINDEX(__FILE__, __LINE__, item) && ITEM_getInt(item, ITEMSET_ID) == itemId &&
           ITEM_getInt(item, ITEMSET_LEAKLEVEL) == kJudged;
}
int slotItem(Chara* c, int slot) {
    return CHAR_getItemIndex(__FILE__, __LINE__, c, slot);
}

void logNpc(Chara* npc, int itemId, const char* reason) {
    NPC_EventLogItem(npc, itemId, reason);
}

// One judged piece of the id, owned by the NPC, into its item slot 0; false after the console line.
bool makeShownItem(Chara* npc, int itemId, const char* reason) {
    const int item = ITEM_makeItem(itemId);
    if (item < 0) {
        CONSOLE_printf("%s:%d from %s:%d NpcName(%s) ItemNo %d\n", __FILE__, __LINE__, __FILE__, __LINE__,
                       CHAR_getChar(npc, CHAR_NAME), itemId);
        return false;
    }
    // A single piece is the resting state of slot 0. When a withdrawal hands this piece over,
    // withdraw raises the number to the amount given.
    ITEM_setInt(item, ITEMSET_REMAIN, 1);
    ITEM_setInt(item, ITEMSET_LEAKLEVEL, kJudged);
    ITEM_setWorkObjIndex(item, -1);
    ITEM_setCharPointer(item, npc);
    // Nothing here frees an item already in slot 0, so withdraw and NPC_ItemCountSelectEntry take
    // the old one out before calling.
    CHAR_setItemIndex(__FILE__, __LINE__, npc, 0, item);
    logNpc(npc, itemId, reason);
    return true;
}

// The header of the script, as the entry readers see it: the two lists whole.
struct HeaderLists {
    // The lists are parallel: entry i of the script is totals[i] pieces of item items[i].
    std::vector<int> totals, items;
    // False means the list stopped at something that is not a number; the numbers before it are
    // still in the vector.
    bool totalsOk = true, itemsOk = true;
    bool totalSeen = false, itemSeen = false;
};

// A comma list of numbers; false at the first non-number.
bool readList(const char* p, std::vector<int>* out) {
    out->clear();
    while (true) {
        int v;
        if (!NPC_ItemCountReadNumber(&p, &v)) return false;
        out->push_back(v);
        // After a number, a comma or the end of the line must follow. Other text makes the result
        // false, but the number just read stays in the list.
        if (*p != ',') return *p == '\0';
        ++p;
    }
}

// The result is false when the file can't be opened, and then alone. Missing or malformed lists
// are reported through the flags of h, which the caller has to check.
bool readHeaderLists(const char* path, HeaderLists* h) {
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char line[NPC_SCRIPT_LINE_SIZE];
    NPC_ItemCountLineNo = 0;
    while (NPC_ItemCountReadLine(f, line)) {
        // The header ends at the first line starting with "block"; a total= or item= line after it
        // has no effect.
        if (std::strncmp(line, "block", 5) == 0) break;
        // The first total= line wins and later ones are skipped. The "=" is required here, while
        // readInitHeader also takes the key without it.
        if (std::strncmp(line, "total=", 6) == 0 && !h->totalSeen) {
            h->totalSeen = true;
            h->totalsOk = readList(line + 6, &h->totals);
        } else if (std::strncmp(line, "item=", 5) == 0 && !h->itemSeen) {
            h->itemSeen = true;
            h->itemsOk = readList(line + 5, &h->items);
        }
    }
    std::fclose(f);
    return true;
}

// The amount field of window 375: what the player carries, or the room its bag has.
int64_t carried(Chara* player, int itemId, int* lastSlot) {
    int64_t sum = 0;
    *lastSlot = -1;
    // The count starts at slot 0, so slots before the bag are included. deposit walks the same
    // range, which is why it can rely on this sum.
    const int end = CHAR_usableItemSlots(player);
    for (int s = 0; s < end; ++s) {
        const int item = slotItem(player, s);
        if (!isPiece(item, itemId)) continue;
        sum += ITEM_getInt(item, ITEMSET_REMAIN);
        *lastSlot = s;
    }
    return sum;
}
// Counts one full stack for an empty bag slot and the free part of a started one. With a stack of
// 20, one empty slot and a piece holding 15 give 20 + 5 = 25.
int64_t room(Chara* player, int itemId, int stack) {
    int64_t sum = 0;
    const int end = CHAR_usableItemSlots(player);
    for (int s = CHAR_ITEMSLOT_BAG; s < end; ++s) {
        const int item = slotItem(player, s);
        if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item))
            sum += stack;
        else if (isPiece(item, itemId))
            sum += std::max(0, stack - ITEM_getInt(item, ITEMSET_REMAIN));
    }
    return sum;
}

// The item's shown name within 31 bytes, whole characters.
std::string shortName(int item) {
    const char* name = ITEM_getDisplayName(item);
    std::string s = name ? name : "";
    size_t keep = 0;
    for (size_t i = 0; i < s.size();) {
        // A byte of 0x80 or above starts a two-byte character, so both bytes are kept or dropped
        // together. Sixteen such characters take 32 bytes, and the cut falls after the fifteenth,
        // at 30. A lone high byte at the very end counts as one.
        const size_t step = static_cast<unsigned char>(s[i]) >= 0x80 && i + 1 < s.size() ? 2 : 1;
        if (i + step > 31) break;
        i += step;
        keep = i;
    }
    return s.substr(0, keep);
}

// The arguments must follow the order of the placeholders in the message: the name, the number of
// pieces and, for a paid withdrawal, the gold.
void sendText(Chara* player, int id, std::initializer_list<CheckedArg> args) {
    char text[kSystemText];
    UTIL_formatChecked(text, sizeof text, TRANSLATE_getText(id), args);
    CHAR_sendSystemMessage(player, text);
}

// The new count is saved before the script goes on; if saving fails, the script isn't run. The
// last argument is the script line number in CHAR_WINDOWBUFFER1, the same one
// NPC_ItemCountOpenCountWindow reads its line from.
void afterTransaction(Chara* npc, Chara* player) {
    if (!NPC_ItemCountSaveWorkFile(npc)) {
        CONSOLE_yellow("%s:%d %s", __FILE__, __LINE__, TRANSLATE_getText(kMsgSaveFailed));
        return;
    }
    NPC_ItemCountRunScript(npc, player, 0, nullptr, player->data[CHAR_WINDOWBUFFER1]);
}

// Expects n from 1 to kMaxAmount, as countReply checks. The deposit is all or nothing: every
// refusal comes before the first change.
void deposit(Chara* npc, Chara* player, int n) {
    int32_t* w = rec(npc);
    int last;
    const int64_t have = carried(player, w[ITEMCOUNT_ITEMID], &last);
    // The sum is made in 64 bits so that it can't overflow. With a total of 100 and a count of 95,
    // five pieces are accepted and six refused.
    if (last < 0 || have < n || int64_t{w[ITEMCOUNT_COUNT]} + n > w[ITEMCOUNT_TOTAL]) return;
    // The name is copied now because the loop below may delete the item it comes from.
    const std::string name = shortName(slotItem(player, last));
    // The count can be raised in advance because the check above proved that the player holds at
    // least n pieces.
    w[ITEMCOUNT_COUNT] += n;
    int left = n;
    const int end = CHAR_usableItemSlots(player);
    // Slots are emptied in rising order. Depositing 7 from stacks of 5 and 10 deletes the first,
    // leaving 2 to take, and reduces the second to 8.
    for (int s = 0; s < end && left > 0; ++s) {
        const int item = slotItem(player, s);
        if (!isPiece(item, w[ITEMCOUNT_ITEMID])) continue;
        const int remain = ITEM_getInt(item, ITEMSET_REMAIN);
        if (remain > left) {
            ITEM_setInt(item, ITEMSET_REMAIN, remain - left);
            left = 0;
        } else {
            left -= remain;
            // The slot is cleared before the item is deleted, so it doesn't keep the index of an
            // item that is gone.
            CHAR_unsetItem(__FILE__, __LINE__, player, s);
            ITEM_deleteItem(item, __FILE__, __LINE__);
        }
        CHAR_sendItemDataOne(player, s);
    }
    sendText(player, kMsgCollected, {name.c_str(), n});
    afterTransaction(npc, player);
}

// Hands over up to n pieces by filling started stacks and empty bag slots in slot order. With a
// stack of 20, a request for 30 and bag slots holding 15, nothing and nothing, it adds 5, then 20,
// then 5.
void withdraw(Chara* npc, Chara* player, int n) {
    int32_t* w = rec(npc);
    const int itemId = w[ITEMCOUNT_ITEMID];
    const int shown = slotItem(npc, 0);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, shown)) return;
    // A stack limit of 0 is treated as one piece per slot; otherwise room would find no space and
    // the loop would give nothing.
    const int stack = std::max(1, ITEM_getInt(shown, ITEMSET_MAXREMAIN));
    const std::string name = shortName(shown);
    const int64_t price = int64_t{n} * w[ITEMCOUNT_GOLD];
    // Room, stock and gold are checked for the whole request before anything moves. The price is
    // in 64 bits because up to 999 pieces are multiplied by the unit price.
    if (room(player, itemId, stack) < n || w[ITEMCOUNT_COUNT] < n || player->data[CHAR_GOLD] < price) return;
    int left = n;
    const int end = CHAR_usableItemSlots(player);
    // Starts at the first bag slot, as room does, so the space found there is the space filled
    // here.
    for (int s = CHAR_ITEMSLOT_BAG; s < end && left > 0; ++s) {
        const int item = slotItem(player, s);
        if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) {
            // The shown piece itself goes to the player, and a fresh one takes its place in slot 0
            // afterwards. It is read again on each turn because the one handed over before is no
            // longer the NPC's.
            const int piece = slotItem(npc, 0);
            if (!ITEM_CHECKINDEX(__FILE__, __LINE__, piece)) break;
            const int given = std::min(left, stack);
            CHAR_unsetItem(__FILE__, __LINE__, npc, 0);
            // Without stacking, the piece keeps the single unit set by makeShownItem.
            if (stack > 1) ITEM_setInt(piece, ITEMSET_REMAIN, given);
            const int at = CHAR_addItemToItemBox(__FILE__, __LINE__, player, piece);
            if (at < 0 || at >= end) {  // cannot happen with an empty slot; the piece goes back
                CHAR_setItemIndex(__FILE__, __LINE__, npc, 0, piece);
                break;
            }
            ITEM_setWorkObjIndex(piece, -1);
            CHAR_sendItemDataOne(player, at);
            NPC_EventLogItem(player, itemId, kLogReason);
            // Deducted before the next shown item is made: if that fails, the loop stops but this
            // piece still counts as delivered.
            left -= given;
            if (!makeShownItem(npc, itemId, kLogReason)) break;
        } else if (isPiece(item, itemId) && ITEM_getInt(item, ITEMSET_REMAIN) < stack) {
            const int remain = ITEM_getInt(item, ITEMSET_REMAIN);
            const int added = std::min(stack - remain, left);
            ITEM_setInt(item, ITEMSET_REMAIN, remain + added);
            CHAR_sendItemDataOne(player, s);
            left -= added;
        }
    }
    // Only what reached the player leaves the stock and is paid for.
    const int delivered = n - left;
    w[ITEMCOUNT_COUNT] -= delivered;
    // Computed anew from the delivered number, since an interrupted loop may have handed over
    // fewer pieces than the price above was for.
    const int64_t paid = int64_t{delivered} * w[ITEMCOUNT_GOLD];
    if (delivered > 0) {
        if (paid > 0 && NPC_ShopPay(player, paid)) {
            CHAR_sendStatus(player, CHAR_STATUS_GOLD);
            sendText(player, kMsgTakenPaid, {name.c_str(), delivered, static_cast<long long>(paid)});
        } else {
            sendText(player, kMsgTakenFree, {name.c_str(), delivered});
        }
    }
    // After a partial delivery the reduced stock is saved, but the script isn't continued as it is
    // after a full one.
    if (left > 0) {
        if (!NPC_ItemCountSaveWorkFile(npc))
            CONSOLE_yellow("%s:%d %s", __FILE__, __LINE__, TRANSLATE_getText(kMsgSaveFailed));
        return;
    }
    afterTransaction(npc, player);
}

// A reply of exactly 1 goes on to the counting window; a different number or unreadable data ends
// the exchange silently.
void mainReply(Chara* npc, Chara* player, int, int, const char* data) {
    int v = 0;
    if (!NPC_ShopReadInt(data, &v) || v != 1) return;
    if (!NPC_ItemCountOpenCountWindow(npc, player))
        CONSOLE_yellow("%s:%d %s", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoMainWindow));
}

// The reply holds a confirmation, which must be 1, and then the amount. A missing amount becomes 0
// and is refused by the range check.
void countReply(Chara* npc, Chara* player, int, int, const char* data) {
    int v[2] = {0, 0};
    const int fields = NPC_ShopReadInts(data, v, 2);
    if (fields < 1 || v[0] != 1) return;
    const int n = fields >= 2 ? v[1] : 0;
    const int32_t* w = rec(npc);
    // The NPC may have switched to another entry while the window was open. The item id and entry
    // index must still match those held in the player's window buffers, or the amount would be
    // applied to a different item.
    if (w[ITEMCOUNT_ITEMID] != player->data[CHAR_WINDOWBUFFER2] ||
        w[ITEMCOUNT_COUNTITEMID] != player->data[CHAR_WINDOWBUFFER3] || n < 1 || n > kMaxAmount)
        return;
    if (selling(npc))
        withdraw(npc, player, n);
    else
        deposit(npc, player, n);
}

// The section name is a template argument so that one body gives a separate plain function for
// each button, as the handler table needs. CHAR_WINDOWBUFFER2 is passed on to the script here,
// whereas countReply compares it with an item id: its meaning depends on the window.
template <const char* Section>
void runSection(Chara* npc, Chara* player, int, int, const char*) {
    NPC_ItemCountRunScript(npc, player, player->data[CHAR_WINDOWBUFFER2], Section, 0);
}
// These are named arrays because a string literal can't be a template argument.
constexpr char kOk[] = "windowok:";
constexpr char kCancel[] = "windowcancel:";
constexpr char kNext[] = "windownext:";
constexpr char kPrev[] = "windowprev:";
constexpr char kYes[] = "windowyes:";
constexpr char kNo[] = "windowno:";

// The main and counting windows are listed without a button, as their handlers read the answer
// from the reply data. The message window has one row per button, leading to the script section of
// that name.
constexpr NpcWindowHandlerEntry kWindows[] = {
    {ITEMCOUNT_WINDOW_MAIN, NPC_BUTTON_NONE, mainReply},
    {ITEMCOUNT_WINDOW_COUNT, NPC_BUTTON_NONE, countReply},
    {ITEMCOUNT_WINDOW_MESSAGE, NPC_BUTTON_OK, runSection<kOk>},
    {ITEMCOUNT_WINDOW_MESSAGE, NPC_BUTTON_CLOSE, runSection<kCancel>},
    {ITEMCOUNT_WINDOW_MESSAGE, NPC_BUTTON_NEXT, runSection<kNext>},
    {ITEMCOUNT_WINDOW_MESSAGE, NPC_BUTTON_PREV, runSection<kPrev>},
    {ITEMCOUNT_WINDOW_MESSAGE, NPC_BUTTON_YES, runSection<kYes>},
    {ITEMCOUNT_WINDOW_MESSAGE, NPC_BUTTON_NO, runSection<kNo>},
};

const NpcShopType kItemCountType = {
    NPC_KIND_ITEMCOUNT,
    nullptr,
    nullptr,
    {},
    {0, 0, 0, kReplyRange},
    kWindows,
    static_cast<int>(sizeof kWindows / sizeof kWindows[0]),
    false,
};

// The header values init reads: the first numbers of the lists, each key after an optional "=".
struct InitHeader {
    // The defaults stand for a missing key. NPC_ItemCountInit refuses the NPC if total, item or
    // type still has its default, so an explicit total of 0 is refused too; a missing gold becomes
    // a price of 0.
    int total = 0, itemId = -1, type = -1, gold = -1;
};
// Reads just the start of the value, so "total=10,20" gives 10: a counter begins with the first
// entry of its lists.
bool firstNumber(const char* p, int* out) {
    if (*p == '=') ++p;
    return NPC_ItemCountReadNumber(&p, out);
}
void readInitHeader(FILE* f, InitHeader* h) {
    char line[NPC_SCRIPT_LINE_SIZE];
    NPC_ItemCountLineNo = 0;
    struct Key {
        const char* word;
        int* value;
    };
    // Keys are matched as prefixes of the line, and the first match ends the search.
    const Key keys[] = {{"total", &h->total}, {"item", &h->itemId}, {"type", &h->type}, {"gold", &h->gold}};
    while (NPC_ItemCountReadLine(f, line)) {
        if (std::strncmp(line, "block", 5) == 0) break;
        for (const Key& k : keys)
            if (std::strncmp(line, k.word, std::strlen(k.word)) == 0) {
                firstNumber(line + std::strlen(k.word), k.value);
                break;
            }
    }
}

// Counters are made together at start-up and would all save their work files in one later pass: each
// first loop pass falls at its own point of the interval, so the writes spread over it.
void spreadFirstLoop(Chara* npc) {
    // Shared by all counters and raised once for each that gets past the interval check, which
    // gives successive ones different offsets.
    static int64_t made = 0;
    const int64_t interval = npc->data[CHAR_LOOPINTERVAL];
    // Leaves out intervals too short to spread, and keeps a zero from reaching the modulo below.
    if (interval < 2) return;
    // The offset wraps within the interval. At 1000 ms the first three counters get 0, 97 and 194
    // ms, and the twelfth gets 1067 % 1000 = 67 ms. The last factor turns milliseconds into
    // microseconds.
    const int64_t aheadUs = (made++ * kLoopSpreadStepMs) % interval * 1000;
    // Moving the start back makes part of the interval count as already elapsed, so the first pass
    // comes that much sooner.
    const int64_t startUs = static_cast<int64_t>(NowTime.sec) * 1000000 + NowTime.usec - aheadUs;
    npc->data[CHAR_LOOPSTARTSEC] = static_cast<int32_t>(startUs / 1000000);
    npc->data[CHAR_LOOPSTARTUSEC] = static_cast<int32_t>(startUs % 1000000);
}

}  // namespace

// Returns 1 when the counter is ready and 0 to refuse it. The order matters: header values first,
// then the work file, which needs them for a fresh count, then the shown item, which needs the
// item id.
int NPC_ItemCountInit(Chara* npc) {
    char path[EVENT_SCRIPT_PATH_SIZE];
    FILE* f = NPC_ItemCountOpenScript(npc, path, sizeof path);
    if (!f) return 0;
    InitHeader h;
    readInitHeader(f, &h);
    std::fclose(f);
    int32_t* w = rec(npc);
    // No list entry has been chosen by index yet; NPC_ItemCountSelectEntry sets this later.
    w[ITEMCOUNT_COUNTITEMID] = -1;
    if (h.total == 0) {
        CONSOLE_yellow("%s:%d %s %s\n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoTotal),
                       CHAR_getChar(npc, CHAR_NAME));
        return 0;
    }
    if (h.itemId == -1) {
        CONSOLE_yellow("%s:%d %s\n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoItem));
        return 0;
    }
    if (h.type == -1) {
        CONSOLE_yellow("%s:%d %s\n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoType));
        return 0;
    }
    w[ITEMCOUNT_TOTAL] = h.total;
    w[ITEMCOUNT_ITEMID] = h.itemId;
    w[ITEMCOUNT_TYPE] = h.type;
    w[ITEMCOUNT_GOLD] = h.gold == -1 ? 0 : h.gold;
    // Zeroed before the work file is read, so that a count found there isn't overwritten.
    w[ITEMCOUNT_COUNT] = 0;
    npc->data[CHAR_NPC_TIMER1] = 0;
    npc->data[CHAR_NPC_TIMER2] = 0;
    npc->data[CHAR_NPC_TIMERSTAMP] = NowTime.sec;

    char work[ITEMCOUNT_PATH_SIZE];
    if (!NPC_ItemCountWorkFilePath(npc, work)) return 0;
    // errno is examined right after this call, so no other call that may change it can go in
    // between.
    if (!NPC_ItemCountReadWorkFile(npc, work)) {
        // Only a missing file is made anew: one that exists but cannot be read keeps its count.
        const bool missing = errno == ENOENT;
        if (!missing || !UTIL_replaceFile(work, "", 0)) {
            CONSOLE_yellow("%s:%d %s(%s) \n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoWorkFile), work);
            return 0;
        }
        // A new handing-out counter starts with its full total in stock, a collecting one with
        // nothing.
        w[ITEMCOUNT_COUNT] = selling(npc) ? w[ITEMCOUNT_TOTAL] : 0;
    }
    // The creation marks the NPC in use only once its init returns, and the item slots take items only
    // into a character in use; a failed init clears the mark again.
    npc->data[CHAR_USE] = 1;
    if (!makeShownItem(npc, w[ITEMCOUNT_ITEMID], kLogInit)) return 0;
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_ITEMCOUNT;
    CHAR_setItemIndex(__FILE__, __LINE__, npc, 1, -1);
    // Comes last, so a counter refused earlier takes no place in the spread.
    spreadFirstLoop(npc);
    return 1;
}

// Makes list entry index, counted from 0, the current one. Without replaceItem the count and the
// shown item stay as they are and just the total, the item id and the index change.
int NPC_ItemCountSelectEntry(Chara* npc, int index, bool replaceItem) {
    char path[EVENT_SCRIPT_PATH_SIZE];
    if (index < 0 || !NPC_ItemCountScriptPath(npc, path, sizeof path)) return 0;
    HeaderLists h;
    if (!readHeaderLists(path, &h) || !h.totalSeen || !h.itemSeen) return 0;
    // A list that stops at a non-number holds only the numbers before it.
    if (static_cast<int>(h.totals.size()) <= index || static_cast<int>(h.items.size()) <= index) return 0;
    // The work block is written after both lists are known to reach the index, so a refused index
    // leaves the former entry in force.
    int32_t* w = rec(npc);
    w[ITEMCOUNT_TOTAL] = h.totals[index];
    w[ITEMCOUNT_ITEMID] = h.items[index];
    w[ITEMCOUNT_COUNTITEMID] = index;
    if (replaceItem) {
        // A replaced item starts a new round: full stock when handing out, nothing collected
        // otherwise.
        w[ITEMCOUNT_COUNT] = selling(npc) ? w[ITEMCOUNT_TOTAL] : 0;
        const int old = slotItem(npc, 0);
        if (ITEM_CHECKINDEX(__FILE__, __LINE__, old)) {
            CHAR_unsetItem(__FILE__, __LINE__, npc, 0);
            ITEM_deleteItem(old, __FILE__, __LINE__);
        }
        // On failure the entry has already been switched and slot 0 is empty; the counting window
        // then has no NPC item to show.
        if (!makeShownItem(npc, w[ITEMCOUNT_ITEMID], kLogReason)) return 0;
    }
    return 1;
}

// Returns the highest usable index, so three totals and three items give 2. Malformed or unequal
// lists give -1, as do two missing ones. An unusable name or file gives 0, the same as a script
// with one entry.
int NPC_ItemCountMaxEntryIndex(const char* argument) {
    char path[EVENT_SCRIPT_PATH_SIZE];
    // Built before the checks because the error message prints it, even for a null or empty
    // argument.
    std::snprintf(path, sizeof path, "%s%s", EVENT_SCRIPT_DIR, argument ? argument : "");
    HeaderLists h;
    // The order of the tests matters: the file is opened after the name has passed the check.
    if (!argument || !*argument || !NPC_EventScriptNameOk(argument) || !readHeaderLists(path, &h)) {
        CONSOLE_yellow("%s:%d %s(%s) \n", __FILE__, __LINE__, TRANSLATE_getText(kMsgNoScript), path);
        return 0;
    }
    if (!h.totalsOk || !h.itemsOk || h.totals.size() != h.items.size()) return -1;
    return static_cast<int>(h.totals.size()) - 1;
}

int NPC_ItemCountOpenCountWindow(Chara* npc, Chara* player) {
    if (NPC_ShopPlayerFd(player) < 0) return 0;
    char path[EVENT_SCRIPT_PATH_SIZE];
    if (!NPC_ItemCountScriptPath(npc, path, sizeof path)) return 0;
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char line[NPC_SCRIPT_LINE_SIZE] = "";
    NPC_ItemCountLineNo = 0;
    // A line number counted from 1: the loop reads that many lines and leaves the last in the
    // buffer, so 12 ends on the twelfth. Reading through NPC_ItemCountReadLine keeps the numbering
    // that of the script reader.
    const int want = player->data[CHAR_WINDOWBUFFER1];
    int read = 0;
    while (read < want && NPC_ItemCountReadLine(f, line)) ++read;
    std::fclose(f);
    constexpr const char* kWord = "openitemcountwindow";
    // Fails if there is no line number, if the script is shorter than that, or if the line isn't
    // the command that opens this window.
    if (want < 1 || read != want || std::strncmp(line, kWord, std::strlen(kWord)) != 0) return 0;
    // Comma fields 2 to 5: message-text ids, each present one a number.
    std::string texts[4];
    const char* p = std::strchr(line + std::strlen(kWord), ',');
    for (int i = 0; i < 4 && p; ++i) {
        ++p;
        int id;
        const char* q = p;
        // A present field that isn't a number cancels the window, while missing trailing fields
        // just leave their texts empty.
        if (!NPC_ItemCountReadNumber(&q, &id)) return 0;
        const char* t = MSG_getMsgText(id);
        texts[i] = NPC_ShopEscaped(t ? t : "");
        p = std::strchr(q, ',');
    }
    int32_t* w = rec(npc);
    const int itemId = w[ITEMCOUNT_ITEMID];
    int last = -1;
    int64_t amount = 0;
    // The amount depends on the type: pieces carried when collecting, bag room for type 1, and 0
    // for other handing-out types.
    if (!selling(npc)) {
        amount = carried(player, itemId, &last);
    } else if (w[ITEMCOUNT_TYPE] == 1) {
        const int own = slotItem(npc, 0);
        const int stack = ITEM_CHECKINDEX(__FILE__, __LINE__, own) ? ITEM_getInt(own, ITEMSET_MAXREMAIN) : 0;
        amount = room(player, itemId, stack);
    }
    // Shows the player's own last piece when collecting and one is carried, otherwise the NPC's
    // piece in slot 0.
    const int shown = last >= 0 ? slotItem(player, last) : slotItem(npc, 0);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, shown)) return 0;
    const char* status = ITEM_makeItemStatusString(nullptr, -1, shown);
    std::string third;
    if (status) {
        const char* s = status;
        // Skips two separators to reach the third field: "a|b|c|d" gives "c". A status with fewer
        // fields leaves it empty.
        for (int i = 0; i < 2 && s; ++i) {
            s = std::strchr(s, '|');
            if (s) ++s;
        }
        if (s) third.assign(s, std::strcspn(s, "|"));
    }
    std::string text = std::to_string(npc->data[CHAR_BASEIMAGENUMBER]) + "|" +
                       NPC_ShopEscaped(CHAR_getChar(npc, CHAR_NAME)) + "|" +
                       std::to_string(w[ITEMCOUNT_TYPE]);
    // Empty texts still get their separator, so the fields after them keep their positions.
    for (const std::string& t : texts) text += "|" + t;
    const char* trueName = ITEM_getTrueName(shown);
    text += "|" + std::to_string(w[ITEMCOUNT_GOLD]) + "|" + std::to_string(itemId) + "|" +
            NPC_ShopEscaped(trueName ? trueName : "") + "|" + third + "|" +
            std::to_string(std::min<int64_t>(amount, INT32_MAX)) + "|" +
            std::to_string(ITEM_getInt(shown, ITEMSET_BASEIMAGENUMBER)) + "|" +
            std::to_string(w[ITEMCOUNT_TOTAL]) + "|" + std::to_string(w[ITEMCOUNT_COUNT]);
    if (text.size() > kCountText) text.resize(kCountText);
    return NPC_ShopSendWindow(player, npc, 31, NPC_BUTTON_NONE, ITEMCOUNT_WINDOW_COUNT, text.c_str()) ? 1 : 0;
}

// The NPC stands in for the player, as no one triggers this pass. Saving comes after the script
// and the timers, so the file holds the state they leave.
void NPC_ItemCountLoop(Chara* npc) {
    if (!npc || !CHAR_CheckCharPointer(npc)) return;
    NPC_ItemCountRunScript(npc, npc, 0, nullptr, 0);
    NPC_advanceGlobalTimers(npc);
    if (!NPC_ItemCountSaveWorkFile(npc))
        CONSOLE_yellow("%s:%d %s", __FILE__, __LINE__, TRANSLATE_getText(kMsgSaveFailed));
}

// Reacts to players and ignores other characters. The script runs from its start, and the work
// file is saved afterwards whether or not the count changed.
void NPC_ItemCountTalked(Chara* npc, Chara* talker, const char*, int, int) {
    if (!npc || !talker || !CHAR_CheckCharPointer(npc) || !CHAR_CheckCharPointer(talker) ||
        talker->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER)
        return;
    NPC_ItemCountRunScript(npc, talker, 0, nullptr, 0);
    if (!NPC_ItemCountSaveWorkFile(npc))
        CONSOLE_yellow("%s:%d %s", __FILE__, __LINE__, TRANSLATE_getText(kMsgSaveFailed));
}

// A reply counts only while the player is on the NPC's map and floor. The shared window code then
// gets kItemCountType, whose table leads to the handlers above.
void NPC_ItemCountWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data) {
    if (!npc || !player || player->data[CHAR_FLOOR] != npc->data[CHAR_FLOOR] ||
        player->data[CHAR_MAPID] != npc->data[CHAR_MAPID])
        return;
    NPC_ShopRunWindowTalked(kItemCountType, npc, player, seqNo, button, data);
}
