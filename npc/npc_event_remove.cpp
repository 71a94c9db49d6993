// The event-script commands that take items from the talker or change its gold: items of an id (any,
// unjudged or judged ones), every bag item of an id, every dish and medicine, an item's durability,
// and gold by an amount or by an amount per level.

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_event.h"

namespace {

constexpr int kMsgKillItem = 1099;      // "error:KillItem指令错误"
constexpr int kMsgAddGold = 1100;       // "error:AddGold指令错误"
constexpr int kMsgAddGoldLevel = 1101;  // "error:AddGoldLevel指令错误"
constexpr int kMsgItemMissing = 1115;   // "error:无法删除物品"
constexpr int kMsgSetDur = 1128;        // "error:SetDur指令错误"
constexpr int kMsgKillDrugDish = 1133;  // "error:KillDrugDish指令错误"
constexpr int kMsgKillItemAll = 1142;   // "error:KillItemAll指令错误"
constexpr int kMsgGotGold = 1210;       // "获得了金钱 %d Ｇ。"
constexpr int kMsgGaveGold = 1211;      // "交出了金钱 %d Ｇ。"
constexpr int kMsgGaveItem = 1213;      // "交出了 %s 。"
constexpr int kMsgNearlyBroken = 1216;  // "%s 快要坏掉了。"
constexpr int kMsgBroken = 1217;        // "%s 已经坏了。"

constexpr const char kLogDelItem[] = "npc_event.c:DelItem";
constexpr const char kLogKillDrugItem[] = "npc_event.c:kill_drugitem";

constexpr int kStatusAll = -1;
constexpr int kJudged = 1;
constexpr int kUnjudged = 0;
// The item types "killdrugdish" takes away.
constexpr int kDrugDishTypes[] = {23, 43};  // dish, medicine

// The item of a slot when it is a live item, else -1.
int liveItemAt(Chara* talker, int slot) {
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, talker, slot);
    return item >= 0 && ITEM_CHECKINDEX(__FILE__, __LINE__, item) ? item : -1;
}

// The pieces an item counts for: its stack when it holds two or more, else one.
int piecesOf(int item) {
    const int remain = ITEM_getInt(item, ITEMSET_REMAIN);
    return remain >= 2 ? remain : 1;
}

// Removes the whole item of a slot: its log line, the slot emptied and sent, the item deleted.
void removeItem(Chara* talker, int slot, int item, const char* reason) {
    NPC_EventLogItem(talker, ITEM_getInt(item, ITEMSET_ID), reason);
    CHAR_unsetItem(__FILE__, __LINE__, talker, slot);
    CHAR_sendItemDataSlot(talker, &slot);
    ITEM_deleteItem(item, __FILE__, __LINE__);
}

void checkTitles(Chara* talker) {
    if (TITLE_checkTitles(talker, 1)) CHAR_sendTitles(talker);
}

// The refresh after items were taken: titles, parameters, both status texts and the talker to the
// players around.
void refreshAfterRemoval(Chara* talker) {
    checkTitles(talker);
    CHAR_updateParameters(talker);
    CHAR_sendStatus(talker, kStatusAll);
    CHAR_sendStatus2(talker, kStatusAll);
    CHAR_sendObjectToAround(talker->data[CHAR_OBJINDEX]);
}

// Which items of the id a "killitem" command may take.
enum class LeakFilter { ANY, NOT_JUDGED, NOT_UNJUDGED };

bool passes(int item, LeakFilter filter) {
    const int leak = ITEM_getInt(item, ITEMSET_LEAKLEVEL);
    return filter == LeakFilter::ANY || (filter == LeakFilter::NOT_JUDGED && leak != kJudged) ||
           (filter == LeakFilter::NOT_UNJUDGED && leak != kUnjudged);
}

// The first item slot (equipment included) holding an item of the id that passes the filter, or -1.
int findItem(Chara* talker, int id, LeakFilter filter, int* item) {
    const int slots = CHAR_itemSlotNum();
    for (int s = 0; s < slots; ++s) {
        const int i = liveItemAt(talker, s);
        if (i < 0 || ITEM_getInt(i, ITEMSET_ID) != id || !passes(i, filter)) continue;
        *item = i;
        return s;
    }
    return -1;
}

// The pieces of the id the talker holds that pass the filter, summed in 64 bits.
int64_t heldPieces(Chara* talker, int id, LeakFilter filter) {
    int64_t total = 0;
    const int slots = CHAR_itemSlotNum();
    for (int s = 0; s < slots; ++s) {
        const int i = liveItemAt(talker, s);
        if (i >= 0 && ITEM_getInt(i, ITEMSET_ID) == id && passes(i, filter)) total += piecesOf(i);
    }
    return total;
}

// What a "killitem" command was asked for.
struct KillArgs {
    int id = 0;
    int count = 1;
    int need = 0;  // 0: no need test
    EventNoticeText notice;
};

// id { ',' field }: the notice text "(n)" anywhere, the first plain number the count, the second the
// need. A third number is left where it stands.
bool readKillArgs(char** args, KillArgs* out) {
    char* p = *args;
    if (!NPC_EventTakeNumber(&p, &out->id)) return false;
    int numbers = 0;
    while (p[0] == ',') {
        char* field = p + 1;
        if (*field == '(') {
            if (out->notice.given || !NPC_EventTakeNoticeText(&field, &out->notice)) return false;
        } else {
            int n = 0;
            if (numbers == 2) break;
            if (!NPC_EventTakeNumber(&field, &n)) return false;
            (numbers++ == 0 ? out->count : out->need) = n;
        }
        p = field;
    }
    *args = p;
    return true;
}

void reportMissing(int id, int count) {
    CONSOLE_printf("\n%s:%u %s itemId:%d cnt:%d\n", EventScriptPath, EventScriptLineNo,
                   TRANSLATE_getText(kMsgItemMissing), id, count);
}

int killItems(EventCmdCall& call, char** args, LeakFilter filter) {
    KillArgs a;
    if (!readKillArgs(args, &a)) return NPC_EventScriptFail(kMsgKillItem);
    Chara* talker = call.talker;
    int count = a.count;
    if (count < 1) {
        refreshAfterRemoval(talker);
        return EVENT_CMD_GOON;
    }
    // The need is tested once, on what the talker holds before anything is taken.
    if (a.need > 1 && heldPieces(talker, a.id, filter) < a.need) return EVENT_CMD_LINE0;
    const int bagSize = talker->data[CHAR_ITEMLIMIT];
    while (true) {
        int item = -1;
        const int slot = findItem(talker, a.id, filter, &item);
        if (slot < 0) break;
        NPC_EventSendNotice(talker, kMsgGaveItem, a.notice, NPC_EventItemName(item));
        const int remain = ITEM_getInt(item, ITEMSET_REMAIN);
        if (remain >= 2 && count < remain) {
            ITEM_setInt(item, ITEMSET_REMAIN, remain - count);
            CHAR_sendItemDataSlot(talker, &slot);
            count = 0;
        } else {
            count -= piecesOf(item);
            removeItem(talker, slot, item, kLogDelItem);
        }
        if (count <= 0) {
            refreshAfterRemoval(talker);
            return EVENT_CMD_GOON;
        }
        if (slot >= bagSize) break;
    }
    reportMissing(a.id, count);
    refreshAfterRemoval(talker);
    return EVENT_CMD_GOON;
}

// Empties every bag slot whose item the test picks, with the notice of each item.
template <typename Pick>
void killBagItems(Chara* talker, const EventNoticeText& notice, Pick pick) {
    const int slots = CHAR_itemSlotNum();
    for (int s = CHAR_ITEMSLOT_BAG; s < slots; ++s) {
        const int item = liveItemAt(talker, s);
        if (item < 0 || !pick(item)) continue;
        NPC_EventSendNotice(talker, kMsgGaveItem, notice, NPC_EventItemName(item));
        removeItem(talker, s, item, kLogKillDrugItem);
    }
    refreshAfterRemoval(talker);
}

// The gold change of "addgold" and "addgoldlevel": within 0 and the ceiling, or nothing changes.
int changeGold(Chara* talker, int64_t amount, const EventNoticeText& notice, int message) {
    const int64_t gold = int64_t{talker->data[CHAR_GOLD]} + amount;
    if (gold < 0 || gold > GAMERULES_goldCeiling()) return NPC_EventScriptFail(message);
    talker->data[CHAR_GOLD] = static_cast<int32_t>(gold);
    CHAR_updateParameters(talker);
    CHAR_sendStatus(talker, CHAR_STATUS_GOLD);
    const int64_t shown = std::min<int64_t>(amount < 0 ? -amount : amount, INT32_MAX);
    NPC_EventSendNotice(talker, amount < 0 ? kMsgGaveGold : kMsgGotGold, notice, static_cast<int>(shown));
    return EVENT_CMD_GOON;
}

// n [',' '(' msg ')']; false on anything else after a comma.
bool readGoldArgs(char** args, int* n, EventNoticeText* notice) {
    char* p = *args;
    if (!NPC_EventTakeNumber(&p, n)) return false;
    if (*p == ',') {
        ++p;
        if (!NPC_EventTakeNoticeText(&p, notice)) return false;
    }
    *args = p;
    return true;
}

}  // namespace

int NPC_EventCmdKillItem(EventCmdCall& call, char** args) {
    return killItems(call, args, LeakFilter::ANY);
}

int NPC_EventDelItem(Chara* chara, const char* list, int) {
    if (!chara || !list) return 0;
    char text[EVENT_LINE_SIZE];
    std::snprintf(text, sizeof text, "%s", list);
    char* cursor = text;
    EventCmdCall call{chara, chara, "", nullptr, nullptr};
    return killItems(call, &cursor, LeakFilter::ANY) == EVENT_CMD_GOON ? 1 : 0;
}

int NPC_EventCmdKillLeak0Item(EventCmdCall& call, char** args) {
    return killItems(call, args, LeakFilter::NOT_JUDGED);
}

int NPC_EventCmdKillLeak1Item(EventCmdCall& call, char** args) {
    return killItems(call, args, LeakFilter::NOT_UNJUDGED);
}

int NPC_EventCmdKillItemAll(EventCmdCall& call, char** args) {
    char* p = *args;
    int id = 0;
    EventNoticeText notice;
    if (!NPC_EventTakeNumber(&p, &id)) return NPC_EventScriptFail(kMsgKillItemAll);
    if (*p == ',') {
        ++p;
        if (!NPC_EventTakeNoticeText(&p, &notice)) return NPC_EventScriptFail(kMsgKillItemAll);
    }
    *args = p;
    killBagItems(call.talker, notice, [id](int item) { return ITEM_getInt(item, ITEMSET_ID) == id; });
    return EVENT_CMD_GOON;
}

int NPC_EventCmdKillDrugDish(EventCmdCall& call, char** args) {
    EventNoticeText notice;
    if (**args == '(' && !NPC_EventTakeNoticeText(args, &notice))
        return NPC_EventScriptFail(kMsgKillDrugDish);
    killBagItems(call.talker, notice, [](int item) {
        const int type = ITEM_getInt(item, ITEMSET_TYPE);
        return std::find(std::begin(kDrugDishTypes), std::end(kDrugDishTypes), type) !=
               std::end(kDrugDishTypes);
    });
    return EVENT_CMD_GOON;
}

int NPC_EventCmdSetDur(EventCmdCall& call, char** args) {
    char* p = *args;
    int id = 0, value = 0;
    if (!NPC_EventTakeNumber(&p, &id) || *p != ',') return NPC_EventScriptFail(kMsgSetDur);
    ++p;
    const bool signed_ = *p == '+' || *p == '-';
    if (!NPC_EventTakeNumber(&p, &value)) return NPC_EventScriptFail(kMsgSetDur);
    Chara* talker = call.talker;
    int item = -1;
    const int slot = findItem(talker, id, LeakFilter::ANY, &item);
    if (slot < 0) return NPC_EventScriptFail(kMsgSetDur);
    *args = p;
    const int64_t wanted = signed_ ? int64_t{ITEM_getInt(item, ITEMSET_DURABILITY)} + value : value;
    if (wanted <= 0) {
        NPC_EventSendNotice(talker, kMsgBroken, EventNoticeText{}, NPC_EventItemName(item));
        removeItem(talker, slot, item, kLogDelItem);
        checkTitles(talker);
        return EVENT_CMD_GOON;
    }
    const int durability =
        static_cast<int>(std::min<int64_t>(wanted, ITEM_getInt(item, ITEMSET_MAXDURABILITY)));
    ITEM_setInt(item, ITEMSET_DURABILITY, durability);
    CHAR_sendItemDataSlot(talker, &slot);
    if (signed_ && value < 0 && int64_t{durability} <= -int64_t{value})
        NPC_EventSendNotice(talker, kMsgNearlyBroken, EventNoticeText{}, NPC_EventItemName(item));
    return EVENT_CMD_GOON;
}

int NPC_EventCmdAddGold(EventCmdCall& call, char** args) {
    int n = 0;
    EventNoticeText notice;
    if (!readGoldArgs(args, &n, &notice)) return NPC_EventScriptFail(kMsgAddGold);
    return changeGold(call.talker, n, notice, kMsgAddGold);
}

int NPC_EventCmdAddGoldLevel(EventCmdCall& call, char** args) {
    int n = 0;
    EventNoticeText notice;
    if (!readGoldArgs(args, &n, &notice)) return NPC_EventScriptFail(kMsgAddGoldLevel);
    return changeGold(call.talker, int64_t{n} * call.talker->data[CHAR_LV], notice, kMsgAddGoldLevel);
}
