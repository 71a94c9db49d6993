// The item commands of game masters: making items into their own bag (by id, full stacks, from the
// auto-item table, at random, the materials of a recipe), deleting, listing and adjusting them, and
// moving items and gold between their bag and their bank.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_pool.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_recipe.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr int kMsgCreated = 587;        // "制作了 %s。"
constexpr int kMsgItemsHeld = 588;      // "目前持有的道具："
constexpr int kMsgDeleted = 589;        // "删除了 %s。"
constexpr int kMsgBadNumber = 590;      // "数字不正确。"
constexpr int kMsgPoolItemsHeld = 602;  // "目前寄存的道具："
constexpr int kRandomItemPasses = 100;
constexpr int kAutoItemId = 99;          // the item id every auto-made item carries
constexpr int kBothHandsBattleUse = 10;  // battle use of a two-handed auto item, one-handed 6
constexpr int kOneHandBattleUse = 6;

constexpr const char kSrc[] = "char/chat_item.cpp";

// The item index at a position when it names an item in use, else -1.
int liveItemAt(Chara* gm, int position) {
    const int index = CHAR_getItemIndex(kSrc, __LINE__, gm, position);
    return ITEM_CHECKINDEX(kSrc, __LINE__, index) ? index : -1;
}

// The item log line names the item by its template ("null" for an id without one) by itself.
void logOwnItem(Chara* gm, int itemId, const char* action) {
    const int32_t* d = gm->data;
    LOG_item(CHAR_getChar(gm, CHAR_CDKEY), CHAR_getChar(gm, CHAR_NAME), itemId, action, d[CHAR_MAPID],
             d[CHAR_FLOOR], d[CHAR_X], d[CHAR_Y]);
}

// Puts a made item into a bag position as the game master's own carried item and shows it.
void placeItem(Chara* gm, int position, int index) {
    CHAR_setItemIndex(kSrc, __LINE__, gm, position, index);
    ITEM_setWorkObjIndex(index, -1);
    ITEM_setCharPointer(index, gm);
    CHAR_sendItemDataOne(gm, position);
}

// A real number held to what an int can hold before it is cut (a cast beyond that range is undefined).
int cutToInt(double v) {
    if (!(v > INT32_MIN)) return INT32_MIN;
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int>(v);
}

// One value of an auto item: multiplier and base value of its column grown to the level, then drawn
// within 10 % either side.
int autoItemValue(int multiplier, int baseValue, int level) {
    const int base = baseValue / 10;
    const double step = (baseValue - base) / 100.0;
    const double a = multiplier / 100.0;
    float v = static_cast<float>((base + step) * a);
    v = static_cast<float>(v + step * a * (static_cast<double>(level) - 1));
    const int low = cutToInt(static_cast<float>(0.9 * v));
    // The upper end is cut from the single-precision value but raised by one whenever the double
    // product lies above it, so a round v such as 200 gives 221.
    const double upper = 1.1 * v;
    int high = cutToInt(static_cast<float>(upper));
    if (upper > high && high < INT32_MAX) ++high;
    return UTIL_random(low, high);
}

// additem and additemmax: the count and the item id of the argument text.
void readCountAndId(const char* args, int* count, int* itemId) {
    bool second = false;
    const int first = CHATREPLY_intField(args, 1);
    const int id = CHATREPLY_intField(args, 2, &second);
    if (second) {
        *itemId = id;
        *count = first < 1 ? 1 : first;
    } else {
        *itemId = first;
        *count = 1;
    }
}

// Makes count items of an id into the bag; fullStack gives each a full stack and keeps the judged mark
// the making rolled, otherwise each is judged.
void addItems(Chara* gm, const char* args, bool fullStack) {
    int count = 1, itemId = 0;
    readCountAndId(args, &count, &itemId);
    int last = -1;
    for (int pass = 0; pass < count; ++pass) {
        const int position = CHAR_findEmptyItemBox(gm);
        if (position < 0) return;  // a full bag ends the command at once
        last = ITEM_makeItem(itemId);
        // An id that names no template fails every time: the first failure ends the command rather
        // than repeat it count times on the main loop.
        if (last < 0) break;
        if (fullStack)
            ITEM_setInt(last, ITEMSET_REMAIN, ITEM_getInt(last, ITEMSET_MAXREMAIN));
        else
            ITEM_setInt(last, ITEMSET_LEAKLEVEL, 1);
        placeItem(gm, position, last);
        logOwnItem(gm, itemId, "AddItem");
        CHATREPLY_sayMessageSized(gm, 128, kWhite, kMsgCreated, ITEM_getFirstName(last));
    }
    CHAR_checkHaveItemEffect(gm, last);
}

void deleteAt(Chara* gm, int position, int index) {
    logOwnItem(gm, ITEM_getInt(index, ITEMSET_ID), "DelItem");
    CHATREPLY_sayMessageSized(gm, 256, kWhite, kMsgDeleted, ITEM_getNamePtrByJudge(index));
    CHAR_unsetItem(kSrc, __LINE__, gm, position);
}

const char* nameOrEmpty(int index) {
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, index)) return "";
    const char* name = ITEM_getNamePtrByJudge(index);
    return name ? name : "";
}

// A bag item put back to its plain state: no stamp, no memo, no in-use mark.
void plainItem(Chara* gm, int position) {
    const int index = CHAR_getItemIndex(kSrc, __LINE__, gm, position);
    if (index < 0) return;
    if (ITEM_CHECKINDEX(kSrc, __LINE__, index)) {
        const int flags = ITEM_getInt(index, ITEMSET_OTHERFLG);
        ITEM_setInt(index, ITEMSET_OTHERFLG, flags & ~(ITEM_OTHERFLG_INCUSE_BIT | ITEM_OTHERFLG_HANKO_BIT));
        ITEM_setMemo(index, "");
        ITEM_setRenameKey(index, "");
    }
    CHAR_sendItemDataOne(gm, position);
}

}  // namespace

// [additem <item id>] or [additem <count> <item id>]
void CHAR_CHAT_DEBUG_additem(Chara* gm, const char* args) {
    addItems(gm, args, false);
}

// [additemmax <item id>] or [additemmax <count> <item id>]: each a full stack.
void CHAR_CHAT_DEBUG_additemmax(Chara* gm, const char* args) {
    addItems(gm, args, true);
}

// [addautoitem <auto-item number> <level>]
void CHAR_CHAT_DEBUG_addautoitem(Chara* gm, const char* args) {
    bool hasLevel = false;
    const int key = CHATREPLY_intField(args, 1);
    const int level = CHATREPLY_intField(args, 2, &hasLevel);
    if (!hasLevel) return;
    const int position = CHAR_findEmptyItemBox(gm);
    if (position < 0) return;
    const ItemAutoRow* row = ITEM_getItemAuto(ITEM_getItemAutoRow(key));
    if (!row) return;
    const int index = ITEM_allocItemIndex();
    if (index < 0) return;
    ITEM_initItemDefault(index);
    int value[5];
    for (int k = 0; k < 5; ++k)
        value[k] =
            autoItemValue(row->data[ITEM_AUTO_RATE_ATTACK + k], row->data[ITEM_AUTO_BASE_ATTACK + k], level);
    ItemPart& item = ITEM_itemArray[index].part;
    int32_t* d = item.data;
    const int hands = row->data[ITEM_AUTO_BOTHHAND];
    d[ITEMSET_TYPE] = row->data[ITEM_AUTO_TYPE];
    d[ITEMSET_MODIFYATTACK] = value[0];
    d[ITEMSET_MODIFYDEFENCE] = value[1];
    d[ITEMSET_MODIFYAGILITY] = value[2];
    d[ITEMSET_MODIFYMAGIC] = value[3];
    d[ITEMSET_MAXDURABILITY] = value[4];
    d[ITEMSET_ID] = kAutoItemId;
    d[ITEMSET_BASEIMAGENUMBER] = row->data[ITEM_AUTO_IMAGE];
    STRCPYSAFE(item.str[ITEMSET_FIRSTNAME], ITEM_STRLEN, row->name);
    STRCPYSAFE(item.str[ITEMSET_TRUENAME], ITEM_STRLEN, row->name);
    d[ITEMSET_ABLEUSEFIELD] = 1;
    d[ITEMSET_VAR1] = level;
    d[ITEMSET_EQUIPBOTHHAND] = hands;
    d[ITEMSET_ABLEUSEBATTLE] = hands == 1 ? kBothHandsBattleUse : kOneHandBattleUse;
    if (!ITEM_initItem(index)) {
        ITEM_releaseItemIndex(kSrc, __LINE__, index);
        return;
    }
    placeItem(gm, position, index);
    logOwnItem(gm, key, "AddAutoItem");
    CHATREPLY_sayMessageSized(gm, 128, kWhite, kMsgCreated, ITEM_getFirstName(index));
}

// [addranditem]: up to a hundred items of random templates, each with the judged mark it rolled.
void CHAR_CHAT_DEBUG_addranditem(Chara* gm, const char*) {
    for (int pass = 0; pass < kRandomItemPasses; ++pass) {
        const int position = CHAR_findEmptyItemBox(gm);
        if (position < 0) return;
        const int itemId = ITEM_getRandomItemId();
        const int index = ITEM_makeItem(itemId);
        if (index < 0) continue;
        placeItem(gm, position, index);
        logOwnItem(gm, itemId, "AddItem");
        CHATREPLY_sayMessageSized(gm, 128, kWhite, kMsgCreated, ITEM_getTrueName(index));
    }
}

// [addrecipeitem <recipe id>]: the materials of the recipe, each as the stack the recipe needs.
void CHAR_CHAT_DEBUG_addrecipeitem(Chara* gm, const char* args) {
    const ItemRecipe* recipe = ITEM_getRecipe(ITEM_getRecipeRow(CHATREPLY_intField(args, 1)));
    if (!recipe) {
        CHATREPLY_say(gm, "invalid recipe id", kYellow);
        return;
    }
    for (int m = 0; m < ITEM_RECIPE_MATERIALNUM; ++m) {
        const int materialId = recipe->data[ITEM_RECIPE_A + m];
        if (ITEM_getItemSetIndex(materialId) < 0) continue;
        const int position = CHAR_findEmptyItemBox(gm);
        if (position < 0) return;
        const int index = ITEM_makeItem(materialId);
        if (index < 0) continue;
        ITEM_setInt(index, ITEMSET_LEAKLEVEL, 1);
        ITEM_setInt(index, ITEMSET_REMAIN, recipe->data[ITEM_RECIPE_REQUIRE_A + m]);
        placeItem(gm, position, index);
        CHATREPLY_sayMessageSized(gm, 256, kWhite, kMsgCreated, ITEM_getTrueName(index));
    }
}

// [delitem <position>] or [delitem all]: bag items only, the equipment stays.
void CHAR_CHAT_DEBUG_delitem(Chara* gm, const char* args) {
    const int limit = CHAR_itemSlotNum();
    if (args && std::strcmp(args, "all") == 0) {
        for (int position = CHAR_ITEMSLOT_BAG; position < limit; ++position) {
            const int index = CHAR_getItemIndex(kSrc, __LINE__, gm, position);
            if (index < 0) continue;
            deleteAt(gm, position, index);
            ITEM_deleteItem(index, kSrc, __LINE__);
            CHAR_sendItemDataOne(gm, position);
        }
        return;
    }
    const int position = UTIL_atoiClamped(args ? args : "");
    if (position < CHAR_ITEMSLOT_BAG || position >= limit) {
        CHATREPLY_sayMessageSized(gm, 128, kWhite, kMsgBadNumber);
        return;
    }
    const int index = CHAR_getItemIndex(kSrc, __LINE__, gm, position);
    if (index < 0) return;
    deleteAt(gm, position, index);
    CHAR_sendItemDataOne(gm, position);
    ITEM_deleteItem(index, kSrc, __LINE__);
}

// [iteminfo]: the names of every item position, four to a line.
void CHAR_CHAT_DEBUG_iteminfo(Chara* gm, const char* args) {
    if (args && *args) return;
    const int count = gm->data[CHAR_ITEMLIMIT];
    std::vector<std::string> names;
    for (int position = 0; position < count; ++position)
        names.emplace_back(nameOrEmpty(CHAR_getItemIndex(kSrc, __LINE__, gm, position)));
    CHATREPLY_sayMessageSized(gm, 128, kWhite, kMsgItemsHeld);
    const auto name = [&](int p) { return p < count ? names[static_cast<size_t>(p)].c_str() : ""; };
    for (int p = 0; p < count; p += 4)
        CHATREPLY_sayLine(gm, kWhite, "%d:%s %d:%s %d:%s %d:%s", p, name(p), p + 1, name(p + 1), p + 2,
                          name(p + 2), p + 3, name(p + 3));
}

// [pooliteminfo]: the names of the bank's item places, up to four to a line.
void CHAR_CHAT_DEBUG_pooliteminfo(Chara* gm, const char* args) {
    if (args && *args) return;
    std::vector<std::string> names;
    if (CHATREPLY_isPlayer(gm)) {
        const int count = gm->data[CHAR_MAXPOOLITEMHAVELIMIT];
        for (int place = 0; place < count; ++place)
            names.emplace_back(nameOrEmpty(CHAR_getPoolItemIndex(kSrc, __LINE__, gm, place)));
    }
    CHATREPLY_sayMessageSized(gm, 128, kWhite, kMsgPoolItemsHeld);
    std::string line;
    for (size_t place = 0; place < names.size(); ++place) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "%zu:%s ", place, names[place].c_str());
        line += entry;
        if (place % 4 == 3 || place + 1 == names.size()) {
            CHATREPLY_say(gm, line.c_str(), kWhite);
            line.clear();
        }
    }
}

// [setdur <position> <durability>]: held to the item's full durability.
void CHAR_CHAT_DEBUG_setdur(Chara* gm, const char* args) {
    const int position = CHATREPLY_intField(args, 1);
    const int value = CHATREPLY_intField(args, 2);
    const int index = liveItemAt(gm, position);
    if (index < 0) {
        CHATREPLY_sayMessageSized(gm, 128, kYellow, kMsgBadNumber);
        return;
    }
    const int max = ITEM_getInt(index, ITEMSET_MAXDURABILITY);
    const int stored = value < max ? value : max;
    ITEM_setInt(index, ITEMSET_DURABILITY, stored);
    CHAR_sendItemDataOne(gm, position);
    CHATREPLY_sayLine(gm, kWhite, "dur = [%d]", stored);
}

// [setleaklv <position> <0 or not>]: judged or not.
void CHAR_CHAT_DEBUG_setleaklv(Chara* gm, const char* args) {
    const int position = CHATREPLY_intField(args, 1);
    const int flag = CHATREPLY_intField(args, 2);
    const int index = liveItemAt(gm, position);
    if (index < 0) {
        CHATREPLY_sayMessageSized(gm, 128, kYellow, kMsgBadNumber);
        return;
    }
    ITEM_setInt(index, ITEMSET_LEAKLEVEL, flag != 0 ? 1 : 0);
    CHAR_sendItemDataOne(gm, position);
}

// [setallleaklv]: every item held is judged.
void CHAR_CHAT_DEBUG_setallleaklv(Chara* gm, const char*) {
    const int limit = CHAR_itemSlotNum();
    for (int position = 0; position < limit; ++position) {
        const int index = liveItemAt(gm, position);
        if (index < 0) continue;
        ITEM_setInt(index, ITEMSET_LEAKLEVEL, 1);
        CHAR_sendItemDataOne(gm, position);
    }
}

// [exchangeitem <position> <bank place>]: swaps the two; either may be empty.
void CHAR_CHAT_DEBUG_exchangeitem(Chara* gm, const char* args) {
    const int position = CHATREPLY_intField(args, 1);
    if (position < 0 || position >= CHAR_usableItemSlots(gm)) {
        if (position != -1) CONSOLE_yellow("%s:%d err position %d\n", kSrc, __LINE__, position);
        CHATREPLY_say(gm, "invalid item place", kYellow);
        return;
    }
    const int place = CHATREPLY_intField(args, 2);
    const int places = CHATREPLY_isPlayer(gm) ? gm->data[CHAR_MAXPOOLITEMHAVELIMIT] : 0;
    const int poolEnd = places < CHAR_poolItemNum() ? places : CHAR_poolItemNum();
    if (place < 0 || place >= poolEnd) {
        CHATREPLY_say(gm, "invalid pool item place", kYellow);
        return;
    }
    // An index that names no live item is treated as an empty place, so nothing points at a freed entry.
    const int bagItem = liveItemAt(gm, position);
    const int rawPool = CHAR_getPoolItemIndex(kSrc, __LINE__, gm, place);
    const int poolItem = ITEM_CHECKINDEX(kSrc, __LINE__, rawPool) ? rawPool : -1;
    CHAR_setItemIndex(kSrc, __LINE__, gm, position, poolItem);
    CHAR_setPoolItemIndex(__LINE__, gm, place, bagItem);
    // The pool's store clears the owner of what it gives up; the item is the game master's again now.
    if (poolItem >= 0) ITEM_setCharPointer(poolItem, gm);
    CHAR_sendItemDataOne(gm, position);
    CHATREPLY_sayLine(gm, kWhite, "exchange [%d] <-> [%d]", position, place);
    if (!CHAR_checkHaveItemEffect(gm, poolItem)) CHAR_checkHaveItemEffect(gm, bagItem);
}

// [exchangegold <gold to the bank> <gold from the bank>]: each side held to its cap.
void CHAR_CHAT_DEBUG_exchangegold(Chara* gm, const char* args) {
    const int64_t toBank = CHATREPLY_intField(args, 1);
    const int64_t gold = gm->data[CHAR_GOLD];
    if (toBank < 0 || toBank > gold) {
        CHATREPLY_say(gm, "invalid gold", kYellow);
        return;
    }
    const int64_t fromBank = CHATREPLY_intField(args, 2);
    const int64_t pool = gm->data[CHAR_POOLGOLD];
    if (fromBank < 0 || fromBank > pool) {
        CHATREPLY_say(gm, "invalid pool item place", kYellow);
        return;
    }
    int64_t newGold = gold + fromBank - toBank;
    int64_t newPool = pool - fromBank + toBank;
    const int64_t goldCap = GAMERULES_goldCeiling();
    if (newGold > goldCap) {
        newPool += newGold - goldCap;
        newGold = goldCap;
    }
    const int64_t poolCap = GAMERULES_poolGoldCeiling();
    if (newPool > poolCap) {
        newGold += newPool - poolCap;
        newPool = poolCap;
    }
    gm->data[CHAR_GOLD] = static_cast<int32_t>(newGold < INT32_MAX ? newGold : INT32_MAX);
    gm->data[CHAR_POOLGOLD] = static_cast<int32_t>(newPool < INT32_MAX ? newPool : INT32_MAX);
    CHATREPLY_sayLine(gm, kWhite, "gold = %d poolgold = %d", gm->data[CHAR_GOLD], gm->data[CHAR_POOLGOLD]);
    CHAR_sendStatus(gm, CHAR_STATUS_GOLD);
}

// [defaultitem <position>] or [defaultitem all]
void CHAR_CHAT_DEBUG_defaultitem(Chara* gm, const char* args) {
    char word[256] = "";
    UTIL_GETFIELD(args ? args : "", " ", 1, word, sizeof word);
    const int limit = CHAR_itemSlotNum();
    if (std::strcmp(word, "all") == 0) {
        for (int position = CHAR_ITEMSLOT_BAG; position < limit; ++position) plainItem(gm, position);
        CHAR_sendSystemMessage(gm, "OK");
        return;
    }
    const int position = UTIL_atoiClamped(word);
    if (position < CHAR_ITEMSLOT_BAG || position >= limit) {
        CHAR_sendSystemMessage(gm, "ItemHave err");
        return;
    }
    if (CHAR_getItemIndex(kSrc, __LINE__, gm, position) < 0) return;
    plainItem(gm, position);
    CHAR_sendSystemMessage(gm, "OK");
}

// [sortitem]: stacks and sorts the bag of a player.
void CHAR_CHAT_DEBUG_sortitem(Chara* gm, const char*) {
    if (!CHATREPLY_isPlayer(gm)) return;
    ITEM_arrangeCharaItems(gm);
    CHATREPLY_say(gm, "Itembox Sort OK", kWhite);
}
