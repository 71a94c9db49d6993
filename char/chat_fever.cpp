// The fever and stamp commands of game masters: their own fever time started, stopped and stocked,
// an item stamped with their seal, and the stamp count of a stamp card shown and raised.

#include <cstdint>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_stamp.h"
#include "skill/skill_services.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr int kMsgStampUsage = 1837;        // "用法 : [stampcount n] (n : 道具栏位)"
constexpr int kMsgStampExample = 1838;      // "例 : [stampcount 8]"
constexpr int kMsgStampNoItem = 1839;       // "该栏位没有道具。"
constexpr int kMsgStampNotCard = 1840;      // "不是印章卡。"
constexpr int kMsgStampCount = 1841;        // "%s 的印章数 = %d"
constexpr int kMsgStampIdMissing = 1876;    // "背包中没有编号 %d 的道具。"
constexpr int kMsgStampIdNotCard = 1877;    // "编号 %d 的道具不是印章卡。"
constexpr int kMsgStampCountRaised = 1878;  // "背包第 %d 格的印章数：%d -> %d"
constexpr int kStampCardType = 48;
constexpr int kSecondsPerHour = 3600;
constexpr size_t kAmountFieldMax = 33;  // an item id or amount of at most 32 bytes

constexpr const char kSrc[] = "char/chat_fever.cpp";

// The stock cap in seconds, in 64 bits so a large fevermax cannot wrap.
int feverCap() {
    const int64_t cap = int64_t{GameRules.fevermax} * kSecondsPerHour;
    return cap > INT32_MAX ? INT32_MAX : cap < 0 ? 0 : static_cast<int>(cap);
}

// Hours, minutes and seconds as the fever lines have always shown them: a full hour or minute is
// shown as 60 of the smaller unit.
void sayTime(Chara* gm, const char* fmt, int s) {
    const int hours = s > kSecondsPerHour ? s / kSecondsPerHour : 0;
    const int r = s > kSecondsPerHour ? s % kSecondsPerHour : s;
    const int minutes = r > 60 ? r / 60 : 0;
    const int seconds = r > 60 ? r % 60 : r;
    CHATREPLY_sayLine(gm, kWhite, fmt, hours, minutes, seconds);
}

void sayRest(Chara* gm) {
    sayTime(gm, "    Rest %d:%02d:%02d", CHAR_getFeverTime(gm));
}

int liveItemAt(Chara* gm, int slot) {
    if (slot < 0 || slot >= CHAR_itemSlotNum()) return -1;
    const int index = CHAR_getItemIndex(kSrc, __LINE__, gm, slot);
    return ITEM_CHECKINDEX(kSrc, __LINE__, index) ? index : -1;
}

// A field of at most 32 bytes as a number; a missing one repeats the last present field.
int shortField(const char* args, int n) {
    char field[kAmountFieldMax] = "";
    if (!UTIL_GETFIELD(args ? args : "", " ", n, field, sizeof field) && n > 1)
        UTIL_GETFIELD(args ? args : "", " ", 1, field, sizeof field);
    return UTIL_atoiClamped(field);
}

}  // namespace

void CHAR_CHAT_DEBUG_feverstart(Chara* gm, const char*) {
    if (CHAR_isFeverTime(gm) == 1)
        CHATREPLY_say(gm, "Now Already Fever !!", kWhite);
    else if (CHAR_feverStart(gm) == 1)
        CHATREPLY_say(gm, "Fever Start !!", kWhite);
    else
        CHATREPLY_say(gm, "Can't Start", kWhite);
    sayRest(gm);
}

void CHAR_CHAT_DEBUG_feverstop(Chara* gm, const char*) {
    const bool ran = CHAR_isFeverTime(gm) == 1;
    CHAR_feverStop(gm);
    CHATREPLY_say(gm, ran ? "Fever Stop " : "Not Fever Time ", kWhite);
    sayRest(gm);
}

void CHAR_CHAT_DEBUG_feverhavetime(Chara* gm, const char* args) {
    int32_t& stored = gm->data[CHAR_FEVERHAVETIME];
    if (CHAR_isFeverTime(gm) == 1) {
        CHATREPLY_say(gm, "Now Already Fever", kWhite);
    } else {
        long long value = 0;
        if (args && std::sscanf(args, "%lld", &value) == 1)
            stored = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
    }
    const int cap = feverCap();
    if (stored > cap) stored = cap;
    if (stored < 0) stored = 0;
    sayTime(gm, "feverhavetime %d:%02d:%02d", CHAR_getFeverTime(gm));
}

void CHAR_CHAT_DEBUG_hanko(Chara* gm, const char* args) {
    char field[32] = "";
    UTIL_GETFIELD(args ? args : "", " ", 1, field, sizeof field);
    const int slot = UTIL_atoiClamped(field);
    if (!field[0] || liveItemAt(gm, slot) < 0) {
        CHAR_sendSystemMessage(gm, "itemindex error");
        return;
    }
    ITEM_toggleHanko(gm, slot);
    CHAR_sendSystemMessage(gm, "Hanko OK");
}

void CHAR_CHAT_DEBUG_stampcount(Chara* gm, const char* args) {
    if (!args || !args[0]) {
        CHATREPLY_sayStored(gm, kMsgStampUsage, kYellow);
        CHATREPLY_sayStored(gm, kMsgStampExample, kWhite);
        return;
    }
    const int index = liveItemAt(gm, CHATREPLY_intField(args, 1));
    if (index < 0) {
        CHATREPLY_sayStored(gm, kMsgStampNoItem, kYellow);
        return;
    }
    if (ITEM_getInt(index, ITEMSET_TYPE) != kStampCardType) {
        CHATREPLY_sayStored(gm, kMsgStampNotCard, kYellow);
        return;
    }
    CHATREPLY_sayMessage(gm, kWhite, kMsgStampCount, ITEM_getDisplayName(index),
                         ITEM_getInt(index, ITEMSET_VAR2));
}

void CHAR_CHAT_DEBUG_addstampcnt(Chara* gm, const char* args) {
    const int itemId = shortField(args, 1);
    const int amount = shortField(args, 2);
    const int slots = CHAR_itemSlotNum();
    for (int slot = CHAR_ITEMSLOT_BAG; slot < slots; ++slot) {
        const int index = liveItemAt(gm, slot);
        if (index < 0 || ITEM_getInt(index, ITEMSET_ID) != itemId) continue;
        if (ITEM_getInt(index, ITEMSET_TYPE) != kStampCardType) {
            CHATREPLY_sayMessage(gm, kYellow, kMsgStampIdNotCard, itemId);
            return;
        }
        const int before = ITEM_getInt(index, ITEMSET_VAR2);
        const int64_t sum = int64_t{before} + amount;
        const int after = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int>(sum);
        ITEM_setInt(index, ITEMSET_VAR2, after);
        ITEM_setInt(index, ITEMSET_CREATETIME, NowTime.sec);
        CHATREPLY_sayMessage(gm, kYellow, kMsgStampCountRaised, slot - CHAR_ITEMSLOT_BAG, before, after);
        return;
    }
    CHATREPLY_sayMessage(gm, kYellow, kMsgStampIdMissing, itemId);
}
