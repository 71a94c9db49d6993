// The event-script commands that put new items into the talker's bag: plain, unjudged and judged gifts,
// a gift only when the bag has room, stackable gifts that fill the stacks first, items that expire and
// items stamped with the player's account; most of them draw their item from a weighted random list.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_event.h"

namespace {

constexpr int kMsgGiveItem = 1098;       // "error:GiveItem指令错误"
constexpr int kMsgBadItem = 1114;        // "error:无效的物品"
constexpr int kMsgNotStackItem = 1121;   // "error:并非StackItem"
constexpr int kMsgGiveStackItem = 1122;  // "error:GiveStackItem指令错误"
constexpr int kMsgRandomList = 1125;     // "error:随机的Bug"
constexpr int kMsgGiveItemEx = 1160;     // "error:giveitemex指令错误"
constexpr int kMsgGiveStampItem = 1186;  // "error:givestampitem指令错误"
constexpr int kMsgGiveTimeItem = 1207;   // "error:givetimeitem指令错误"
constexpr int kMsgGot = 1212;            // "获得了 %s 。"

constexpr const char kLogGiveItem[] = "npc_event.c:GiveItem";
constexpr const char kLogGiveStackItem[] = "npc_event.c:GiveStackItem";
constexpr const char kLogGiveTimeItem[] = "npc_event.c:GiveTimeItem";
constexpr const char kLogGiveStampItem[] = "npc_event.c:GiveStampItem";

constexpr int kRandomListMax = 256;
constexpr int kStatusAll = -1;
constexpr int kJudged = 1;
constexpr int kUnjudged = 0;
constexpr int kTimeLimitRunning = 1;
constexpr int64_t kSecondsPerMinute = 60;

// What a giving command was asked for: the item id, its numbers after it (count, then minutes for
// timed items) and the notice text.
struct GiveArgs {
    int id = 0;
    int value[2] = {1, 0};
    EventNoticeText notice;
};

enum class Read { OK, BAD, REPORTED };

// id { ',' number } (up to `numbers` of them) [',' '(' msg ')'], or '(' random list ')' [',' '(' msg ')']
// whose drawn count is the first number. The notice text may follow only after all numbers.
Read readGiveArgs(char** args, int message, int numbers, GiveArgs* out) {
    char* p = *args;
    if (*p == '(') {
        ++p;
        if (!NPC_EventPickFromList(&p, &out->id, &out->value[0], message)) return Read::REPORTED;
    } else {
        if (!NPC_EventTakeNumber(&p, &out->id)) return Read::BAD;
        for (int i = 0; i < numbers && *p == ','; ++i) {
            ++p;
            if (!NPC_EventTakeNumber(&p, &out->value[i])) return Read::BAD;
        }
    }
    if (*p == ',') {
        ++p;
        if (!NPC_EventTakeNoticeText(&p, &out->notice)) return Read::BAD;
    }
    *args = p;
    return Read::OK;
}

// The parsed arguments, or the command's error line printed (once) and false.
bool giveArgs(char** args, int message, int numbers, GiveArgs* out) {
    const Read r = readGiveArgs(args, message, numbers, out);
    if (r == Read::BAD) NPC_EventScriptError(message);
    return r == Read::OK;
}

// The refresh after a gift: parameters, the whole status, and the talker as the players around see it.
void refreshTalker(Chara* talker) {
    CHAR_updateParameters(talker);
    CHAR_sendStatus(talker, kStatusAll);
    CHAR_sendObjectToAround(talker->data[CHAR_OBJINDEX]);
}

// Puts a new item into an empty bag slot of the talker; when the slot does not take it the item is
// deleted (nothing of it stays in the world) and false comes back.
bool placeItem(Chara* talker, int slot, int item) {
    CHAR_setItemIndex(__FILE__, __LINE__, talker, slot, item);
    if (CHAR_getItemIndex(__FILE__, __LINE__, talker, slot) != item) {
        CHAR_unsetItem(__FILE__, __LINE__, talker, slot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
        return false;
    }
    ITEM_setWorkObjIndex(item, -1);
    return true;
}

// The placed item's slot to the client and its log line.
void announcePlaced(Chara* talker, int slot, int item, const char* reason) {
    CHAR_sendItemDataSlot(talker, &slot);
    NPC_EventLogItem(talker, ITEM_getInt(item, ITEMSET_ID), reason);
}

// A new item of the id, or -1 after the error line of message.
int makeItem(int id, int message) {
    const int item = ITEM_makeItem(id);
    if (item < 0) NPC_EventScriptError(message);
    return item;
}

// Sets the stack of a new item to what is still to give, within its stack size; the pieces it holds.
int fillNewStack(int item, int count) {
    const int pieces = std::min(count, ITEM_getInt(item, ITEMSET_MAXREMAIN));
    ITEM_setInt(item, ITEMSET_REMAIN, pieces);
    return pieces;
}

enum class Leak { AS_MADE, UNJUDGED, JUDGED };

// "giveitem" and its unjudged and judged forms.
int giveItems(EventCmdCall& call, char** args, Leak leak) {
    GiveArgs a;
    if (!giveArgs(args, kMsgGiveItem, 1, &a)) return EVENT_CMD_LINE0;
    Chara* talker = call.talker;
    int count = a.value[0];
    while (count > 0) {
        const int slot = CHAR_findEmptyItemBox(talker);
        if (slot < 0) return NPC_EventScriptFail(kMsgGiveItem);
        const int item = makeItem(a.id, kMsgBadItem);
        if (item < 0) return EVENT_CMD_LINE0;
        if (leak != Leak::AS_MADE)
            ITEM_setInt(item, ITEMSET_LEAKLEVEL, leak == Leak::JUDGED ? kJudged : kUnjudged);
        // Only a judged item is given as a stack; an unjudged one counts as one piece, whatever it holds.
        int pieces = 1;
        if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == kJudged && ITEM_getInt(item, ITEMSET_MAXREMAIN) > 1)
            pieces = fillNewStack(item, count);
        if (!placeItem(talker, slot, item)) return NPC_EventScriptFail(kMsgGiveItem);
        NPC_EventSendNotice(talker, kMsgGot, a.notice, NPC_EventItemName(item));
        announcePlaced(talker, slot, item, kLogGiveItem);
        count -= pieces;
    }
    refreshTalker(talker);
    return EVENT_CMD_GOON;
}

// Empty item slots from the first bag slot up to the slots the talker may use.
int freeBagSlots(Chara* talker) {
    int free = 0;
    const int n = CHAR_usableItemSlots(talker);
    for (int s = CHAR_ITEMSLOT_BAG; s < n; ++s)
        if (CHAR_getItemIndex(__FILE__, __LINE__, talker, s) < 0) ++free;
    return free;
}

// The slot's item when it is a live item of the id, else -1.
int itemOfId(Chara* talker, int slot, int id) {
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, talker, slot);
    if (item < 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return -1;
    return ITEM_getInt(item, ITEMSET_ID) == id ? item : -1;
}

// One stamped gift; false after the error line (a made item that cannot be given is deleted).
bool giveStamped(Chara* talker, int id, const char* text) {
    const int slot = CHAR_findEmptyItemBox(talker);
    if (slot < 0) {
        NPC_EventScriptError(kMsgGiveStampItem);
        return false;
    }
    const int item = makeItem(id, kMsgGiveStampItem);
    if (item < 0) return false;
    ITEM_setInt(item, ITEMSET_LEAKLEVEL, kJudged);
    const int flags = ITEM_getInt(item, ITEMSET_OTHERFLG);
    // Stamped items never stack, and an item that carries another's stamp is not stamped again.
    const bool refused = ITEM_getInt(item, ITEMSET_MAXREMAIN) > 1 ||
                         ((flags & ITEM_OTHERFLG_INCUSE_BIT) != 0 && ITEM_getMemo(item)[0] != '\0');
    if (refused) {
        ITEM_deleteItem(item, __FILE__, __LINE__);
        NPC_EventScriptError(kMsgGiveStampItem);
        return false;
    }
    ITEM_setMemo(item, text);
    ITEM_setInt(item, ITEMSET_OTHERFLG, (flags | ITEM_OTHERFLG_INCUSE_BIT) & ~ITEM_OTHERFLG_HANKO_BIT);
    ITEM_setRenameKey(item, CHAR_getChar(talker, CHAR_CDKEY));
    if (!placeItem(talker, slot, item)) {
        NPC_EventScriptError(kMsgGiveStampItem);
        return false;
    }
    announcePlaced(talker, slot, item, kLogGiveStampItem);
    return true;
}

}  // namespace

// ---- random lists -------------------------------------------------------------------------------------

int NPC_EventPickFromList(char** cursor, int* id, int* count, int listMessage, const char* where) {
    struct Entry {
        int id;
        int count;
        int64_t upTo;  // the weights of the entries up to this one
    };
    Entry entries[kRandomListMax];
    int n = 0;
    int64_t total = 0;
    char* p = *cursor;
    auto report = [&](int message) {
        *cursor = p;
        if (where)
            CONSOLE_printf("\n%s %s\n", where, TRANSLATE_getText(message));
        else
            NPC_EventScriptError(message);
        return 0;
    };
    auto malformed = [&] { return report(listMessage); };
    auto unusable = [&] { return report(kMsgRandomList); };
    while (true) {
        Entry e{0, 1, 0};
        int weight = 1;
        if (!NPC_EventTakeNumber(&p, &e.id)) return malformed();
        if (*p == '%') {
            ++p;
            if (!NPC_EventTakeNumber(&p, &weight) || weight < 0) return malformed();
        }
        if (*p == '$') {
            ++p;
            if (!NPC_EventTakeNumber(&p, &e.count)) return malformed();
        }
        if (n == kRandomListMax) return malformed();
        total += weight;
        e.upTo = total;
        entries[n++] = e;
        if (*p == ')') {
            ++p;
            break;
        }
        if (*p != ',') return malformed();
        ++p;
    }
    // ",n" after the list gives every entry that count; ",(" is the calling command's notice text.
    if (p[0] == ',' && p[1] != '(') {
        ++p;
        int all = 0;
        if (!NPC_EventTakeNumber(&p, &all)) return unusable();
        for (int i = 0; i < n; ++i) entries[i].count = all;
    }
    if (total < 1 || total > INT32_MAX) return unusable();
    const int r = UTIL_random(1, static_cast<int>(total));
    for (int i = 0; i < n; ++i) {
        if (entries[i].upTo < r) continue;
        *id = entries[i].id;
        *count = entries[i].count;
        *cursor = p;
        return 1;
    }
    return unusable();
}

// ---- the commands -------------------------------------------------------------------------------------

int NPC_EventCmdGiveItem(EventCmdCall& call, char** args) {
    return giveItems(call, args, Leak::AS_MADE);
}

int NPC_EventCmdGiveLeak0Item(EventCmdCall& call, char** args) {
    return giveItems(call, args, Leak::UNJUDGED);
}

int NPC_EventCmdGiveLeak1Item(EventCmdCall& call, char** args) {
    return giveItems(call, args, Leak::JUDGED);
}

int NPC_EventCmdGiveItemEx(EventCmdCall& call, char** args) {
    char* p = *args;
    int id = 0, wanted = 0;
    if (!NPC_EventTakeNumber(&p, &id) || *p != ',') return NPC_EventScriptFail(kMsgGiveItemEx);
    ++p;
    if (!NPC_EventTakeNumber(&p, &wanted) || *p != ',') return NPC_EventScriptFail(kMsgGiveItemEx);
    char* rest = p + 1;
    if (freeBagSlots(call.talker) < wanted) {
        NPC_EventCmdEndWindow(call, &rest);
        return EVENT_CMD_LINE1;
    }
    // The gift is the id and the count; the window text after them may hold commas of its own.
    *p = '\0';
    char* gift = *args;
    giveItems(call, &gift, Leak::AS_MADE);
    return EVENT_CMD_LINE1;
}

int NPC_EventCmdGiveStackItem(EventCmdCall& call, char** args) {
    GiveArgs a;
    if (!giveArgs(args, kMsgGiveStackItem, 1, &a)) return EVENT_CMD_LINE0;
    const int stackSize = ITEM_getMaxRemainById(a.id);  // -1 without a template
    if (stackSize == -1) return NPC_EventScriptFail(kMsgBadItem);
    if (stackSize < 2) return NPC_EventScriptFail(kMsgNotStackItem);
    Chara* talker = call.talker;
    int count = a.value[0];
    int last = -1;  // the last item that received pieces
    const int slots = CHAR_itemSlotNum();
    for (int s = CHAR_ITEMSLOT_BAG; s < slots && count > 0; ++s) {
        const int item = itemOfId(talker, s, a.id);
        if (item < 0 || ITEM_getInt(item, ITEMSET_LEAKLEVEL) == kUnjudged) continue;
        const int remain = ITEM_getInt(item, ITEMSET_REMAIN);
        if (remain >= stackSize) continue;
        const int room = stackSize - remain;
        const int added = std::min(room, count);
        ITEM_setInt(item, ITEMSET_REMAIN, remain + added);
        count -= added;
        CHAR_sendItemDataSlot(talker, &s);
        last = item;
    }
    while (count > 0) {
        const int slot = CHAR_findEmptyItemBox(talker);
        if (slot < 0) return NPC_EventScriptFail(kMsgGiveItem);
        const int item = makeItem(a.id, kMsgBadItem);
        if (item < 0) return EVENT_CMD_LINE0;
        ITEM_setInt(item, ITEMSET_LEAKLEVEL, kJudged);
        int pieces = 1;
        if (count > 1 && ITEM_getInt(item, ITEMSET_MAXREMAIN) >= 2)
            pieces = fillNewStack(item, count);
        else
            ITEM_setInt(item, ITEMSET_REMAIN, 1);
        if (!placeItem(talker, slot, item)) return NPC_EventScriptFail(kMsgGiveItem);
        announcePlaced(talker, slot, item, kLogGiveStackItem);
        count -= pieces;
        last = item;
    }
    if (last >= 0) NPC_EventSendNotice(talker, kMsgGot, a.notice, ITEM_getTrueName(last));
    refreshTalker(talker);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdGiveTimeItem(EventCmdCall& call, char** args) {
    GiveArgs a;
    if (!giveArgs(args, kMsgGiveTimeItem, 2, &a)) return EVENT_CMD_LINE0;
    Chara* talker = call.talker;
    int count = a.value[0];
    const int64_t end = std::clamp<int64_t>(int64_t{NowTime.sec} + int64_t{a.value[1]} * kSecondsPerMinute,
                                            INT32_MIN, INT32_MAX);
    while (count > 0) {
        const int slot = CHAR_findEmptyItemBox(talker);
        if (slot < 0) return NPC_EventScriptFail(kMsgGiveTimeItem);
        const int item = makeItem(a.id, kMsgBadItem);
        if (item < 0) return EVENT_CMD_LINE0;
        ITEM_setInt(item, ITEMSET_LEAKLEVEL, kJudged);
        ITEM_setInt(item, ITEMSET_TIMELIMIT, kTimeLimitRunning);
        ITEM_setInt(item, ITEMSET_ENDTIME, static_cast<int>(end));
        int pieces = 1;
        if (ITEM_getInt(item, ITEMSET_MAXREMAIN) > 1) pieces = fillNewStack(item, count);
        if (!placeItem(talker, slot, item)) return NPC_EventScriptFail(kMsgGiveTimeItem);
        NPC_EventSendNotice(talker, kMsgGot, a.notice, ITEM_getTrueName(item));
        announcePlaced(talker, slot, item, kLogGiveTimeItem);
        count -= pieces;
    }
    refreshTalker(talker);
    return EVENT_CMD_GOON;
}

void GiveStampItem(Chara* talker, char** cursor) {
    char* p = *cursor;
    int id = 0, count = 1;
    const char* text = "";
    bool ok = NPC_EventTakeNumber(&p, &id);
    if (ok && *p == ',') {
        ++p;
        ok = NPC_EventTakeNumber(&p, &count);
        if (ok && *p == ',') {
            ++p;
            // The text is the rest of the line; a number there is a misplaced argument.
            ok = !NPC_EventIsNumber(p);
            text = p;
            p += std::strlen(p);
        }
    }
    if (!ok || *p != '\0') {
        NPC_EventScriptError(kMsgGiveStampItem);
        return;
    }
    *cursor = p;
    for (; count > 0; --count)
        if (!giveStamped(talker, id, text)) return;
    refreshTalker(talker);
}

int NPC_EventCmdGiveStampItem(EventCmdCall& call, char** args) {
    GiveStampItem(call.talker, args);
    return EVENT_CMD_LINE1;
}
