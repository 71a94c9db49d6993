// The evaluation of a player's titles against the condition table: the checkers of the condition
// keywords, the gaining and losing of titles with the notices to the player, and the adding of one
// title to the player's title slots.

#include <cstdio>
#include <cstring>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/title.h"
#include "char/title_names.h"
#include "core/console.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "lua/lua_typed_events.h"

namespace {

constexpr const char* kUnit = "char/title";
constexpr size_t kNoticeSize = 64;
constexpr int kMsgLost = 1341;      // "失去%d%s称号！"
constexpr int kMsgGained = 1342;    // "得到%d%s称号！"
constexpr int kMsgUnitFew = 1347;   // "个"
constexpr int kMsgUnitMany = 1348;  // "组"
constexpr int kFewMax = 9;
constexpr int kSkillAnyLevel = -1;
constexpr int kSkillNotHeld = -2;

struct TitleResult {
    int titleId;
    int result;  // 1 earned, -1 not earned
};

// Conditions are evaluated on a copy of the player's record; its references still lead to the
// player's own blocks. Single buffers: evaluations never nest.
Chara g_snapshot;
std::vector<TitleResult> g_results;

bool isPlayer(Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE] && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// The relations of the operator codes, quantity first.
using Relation = bool (*)(long long quantity, long long value);
const Relation kRelations[] = {
    [](long long q, long long v) { return q <= v; }, [](long long q, long long v) { return q >= v; },
    [](long long q, long long v) { return q != v; }, [](long long q, long long v) { return q > v; },
    [](long long q, long long v) { return q < v; },  [](long long q, long long v) { return q == v; },
};
static_assert(sizeof kRelations / sizeof kRelations[0] == TITLE_OP_EQ + 1, "one relation per operator code");

bool relates(int op, long long quantity, long long value) {
    return op >= TITLE_OP_LE && op <= TITLE_OP_EQ && kRelations[op](quantity, value);
}

int valueCount(const int* values) {
    int n = 0;
    while (n < TITLE_CONFIG_VALUES && values[n] != -1) ++n;
    return n;
}

// The item index of a slot when it holds an item in use; reports the broken indexes it meets.
int usedItemAt(Chara* c, int slot) {
    const int item = c->data[CHAR_ITEMINDEX + slot];
    if (item == -1) return -1;
    if (item == 0) {
        CONSOLE_printf("%s:%d itemindex err\n", kUnit, __LINE__);
        return -1;
    }
    return ITEM_CHECKINDEX(kUnit, __LINE__, item) ? item : -1;
}

int checkItems(Chara* c, int slots, const int* values, int op) {
    const int n = valueCount(values);
    if (op == TITLE_OP_NE) {
        // "<>" asks that no item at all, judged or not, has the first value as its id.
        if (n == 0) return 1;
        for (int s = 0; s < slots; ++s) {
            const int item = usedItemAt(c, s);
            if (item > 0 && ITEM_getInt(item, ITEMSET_ID) == values[0]) return 0;
        }
        return 1;
    }
    for (int s = 0; s < slots; ++s) {
        const int item = usedItemAt(c, s);
        if (item <= 0 || ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0) continue;
        const int id = ITEM_getInt(item, ITEMSET_ID);
        for (int v = 0; v < n; ++v)
            if (relates(op, id, values[v])) return 1;
    }
    return 0;
}

// The result list entry of a title id, appended when new.
void record(int titleId, bool met) {
    for (TitleResult& r : g_results)
        if (r.titleId == titleId) {
            if (met) r.result = 1;
            return;
        }
    g_results.push_back({titleId, met ? 1 : -1});
}

bool selected(const TitleConfigRecord& r, int mode) {
    if (mode == TITLE_CHECK_EQUIP) return r.equipSensitive != 0;
    if (mode == TITLE_CHECK_FAME) return r.fameSensitive != 0;
    return mode == TITLE_CHECK_ALL;
}

bool entryMet(Chara* player, const TitleConfigRecord& r) {
    for (int k = 0; k < TITLE_CONFIG_ITEMS; ++k) {
        if (r.values[k][0] == -1) return true;
        const TitleConditionRow* row = TITLE_getConditionRow(r.keyword[k]);
        if (!row || !row->checker) continue;
        // The record's own slots are read from the copy, everything else through the player.
        Chara* subject = row->checker == TITLE_compareField ? &g_snapshot : player;
        if (row->checker(subject, row->slot, r.values[k], r.op[k]) != 1) return false;
    }
    return true;
}

void notice(Chara* c, int message, int count) {
    char text[kNoticeSize];
    const char* unit = TRANSLATE_getText(count <= kFewMax ? kMsgUnitFew : kMsgUnitMany);
    CHAR_sendSystemMessage(c, TRANSLATE_format(text, sizeof text, message, count, unit));
}

}  // namespace

int TITLE_compareField(Chara* c, int slot, const int* values, int op) {
    if (!c || slot < 0 || slot >= CHAR_DATACHARNUM) return 0;
    const int n = valueCount(values);
    for (int v = 0; v < n; ++v)
        if (relates(op, c->data[slot], values[v])) return 1;
    return 0;
}

int TITLE_checkItem(Chara* c, int, const int* values, int op) {
    return checkItems(c, CHAR_itemSlotNum(), values, op);
}

int TITLE_checkEquipItem(Chara* c, int, const int* values, int op) {
    return checkItems(c, CHAR_EQUIPPLACENUM, values, op);
}

int TITLE_checkSkill(Chara* c, int, const int* values, int op) {
    const int n = valueCount(values);
    if (n == 0) return 0;
    const int wanted = values[0];
    const int level = n > 1 ? values[1] : kSkillAnyLevel;
    bool holdsAny = false;
    for (int s = 0; s < CHAR_skillSlotNum(); ++s) {
        const int id = CHAR_getSkillId(kUnit, __LINE__, c, s);
        if (id < 0) continue;
        holdsAny = true;
        if (id != wanted) continue;
        if (level == kSkillNotHeld) return 0;
        if (level == kSkillAnyLevel) return 1;
        return relates(op, CHAR_getSkillLevel(kUnit, __LINE__, c, s), level) ? 1 : 0;
    }
    return level == kSkillNotHeld && holdsAny ? 1 : 0;
}

int TITLE_checkEndFlag(Chara* c, int, const int* values, int) {
    if (valueCount(values) == 0) return 0;
    return NPC_getEndEvent(c, values[0]) ? 1 : 0;
}

int TITLE_checkLua(Chara* c, int, const int* values, int op) {
    return TITLE_checkLuaCondition(c, values[0], op) != 0 ? 1 : 0;
}

bool TITLE_removeTitle(Chara* c, int titleId) {
    if (!isPlayer(c)) return false;
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    bool removed = false;
    for (int i = 0; i < CHAR_TITLEMAX; ++i) {
        if (ext->titles[i] != titleId) continue;
        ext->titles[i] = -1;
        ext->titleMakers[i] = -1;
        if (c->data[CHAR_INDEXOFEQTITLE] == i) c->data[CHAR_INDEXOFEQTITLE] = -1;
        removed = true;
    }
    return removed;
}

int TITLE_addTitle(Chara* c, int titleId) {
    if (!isPlayer(c) || titleId < 0 || TITLE_getTitleNameCount() == 0 || !TITLE_getTitleName(titleId))
        return 0;
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    int empty = -1;
    int highest = -1;
    for (int i = 0; i < CHAR_TITLEMAX; ++i) {
        const int id = ext->titles[i];
        if (id == titleId) return 0;
        if (id == -1) {
            if (empty < 0) empty = i;
            continue;
        }
        if (id < 0 || !TITLE_getTitleName(id)) {
            // A slot holding a title the table no longer knows is freed on the way; only a slot
            // that was empty already takes the new title.
            ext->titles[i] = -1;
            ext->titleMakers[i] = -1;
            continue;
        }
        if (ext->titleMakers[i] > highest) highest = ext->titleMakers[i];
    }
    if (empty < 0) return 0;
    ext->titles[empty] = titleId;
    ext->titleMakers[empty] = highest + 1;
    return titleId;
}

int TITLE_evaluateTitles(Chara* c, int mode, int* gained, int* lost) {
    *gained = 0;
    *lost = 0;
    g_results.clear();
    if (!isPlayer(c)) return 0;
    g_results.reserve(static_cast<size_t>(TITLE_getConfigCount()));
    g_snapshot = *c;
    for (int i = 0; i < TITLE_getConfigCount(); ++i) {
        const TitleConfigRecord* r = TITLE_getConfigRecord(i);
        if (!selected(*r, mode)) continue;
        record(r->titleId, entryMet(c, *r));
    }
    for (const TitleResult& r : g_results) {
        if (r.result == -1) {
            if (TITLE_getTitleName(r.titleId) && TITLE_removeTitle(c, r.titleId)) ++*lost;
        } else if (TITLE_addTitle(c, r.titleId) != 0) {
            ++*gained;
        }
    }
    return *gained > 0 || *lost > 0 ? 1 : 0;
}

int TITLE_checkTitles(Chara* c, int mode) {
    int gained = 0, lost = 0;
    if (!isPlayer(c) || !TITLE_evaluateTitles(c, mode, &gained, &lost)) return 0;
    if (lost > 0) notice(c, kMsgLost, lost);
    if (gained > 0) notice(c, kMsgGained, gained);
    return 1;
}
