// Stamps and the items that carry a charge counter: the seal a player stamps on an item and its
// clean-up at login, master keys that make house keys, stamp items and the sacrifice charges that
// protect their owner while working.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "core/console.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_services.h"
#include "item/item_stamp.h"

namespace {

constexpr int kTypeLottery = 47;  // lottery tickets keep their memo for the scratched symbols
constexpr int kKeyItemId = 19119;
constexpr int kMasterKeyCharges = 16;

constexpr int kMsgNoRoomForKey = 1022;  // "没有空间可放钥匙。"
constexpr int kMsgNoMoreKeys = 1023;    // "无法再作任何钥匙。"
constexpr int kMsgFailed = 1024;        // "失败了。"
constexpr int kMsgKeyMade = 1025;       // "作成了家族的钥匙。"
constexpr int kMsgStamped = 1063;       // "对 %s 刻印了 %s 的印章。"
constexpr int kMsgStampGone = 1064;     // "刻印过的名字消失了。"

constexpr int kFlagInUse = ITEM_OTHERFLG_INCUSE_BIT;
constexpr int kFlagStamp = ITEM_OTHERFLG_HANKO_BIT;

int toInt(long v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

bool hasText(const char* s) {
    return s && s[0];
}

}  // namespace

void ITEM_toggleHanko(Chara* chara, int slot) {
    if (!CHAR_CheckCharPointer(chara) || slot < 0 || slot >= CHAR_itemSlotNum()) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, slot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    int flags = ITEM_getInt(item, ITEMSET_OTHERFLG);
    const char* key = ITEM_getChar(item, ITEMSET_RENAMECDKEY);
    if ((flags & kFlagInUse) && hasText(key)) return;
    if (ITEM_getInt(item, ITEMSET_TYPE) == kTypeLottery || ITEM_getInt(item, ITEMSET_MAXREMAIN) > 1) return;

    const char* account = CHAR_getChar(chara, CHAR_CDKEY);
    char text[512];
    if ((flags & kFlagStamp) && key && std::strcmp(key, account) == 0) {
        flags &= ~kFlagStamp;
        ITEM_setMemo(item, "");
        ITEM_setRenameKey(item, "");
        std::snprintf(text, sizeof text, "%s", TRANSLATE_getText(kMsgStampGone));
    } else {
        // Unstamped, or stamped by someone else: the seal becomes this player's.
        flags |= kFlagStamp;
        ITEM_setMemo(item, CHAR_getChar(chara, CHAR_NAME));
        ITEM_setRenameKey(item, account);
        TRANSLATE_format(text, sizeof text, kMsgStamped, ITEM_getNameByJudge(item), CHAR_getUseName(chara));
    }
    flags &= ~kFlagInUse;
    ITEM_setInt(item, ITEMSET_OTHERFLG, flags);
    CHAR_sendSystemMessage(chara, text);
    CHAR_sendItemDataOne(chara, slot);
}

void ITEM_resetStampAtLogin(int itemIndex) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex)) return;
    if (ITEM_getInt(itemIndex, ITEMSET_TYPE) == kTypeLottery) return;
    const int flags = ITEM_getInt(itemIndex, ITEMSET_OTHERFLG);
    // Only a complete seal (name, account and mark) survives the owner's login.
    if (hasText(ITEM_getChar(itemIndex, ITEMSET_RENAMECDKEY)) && hasText(ITEM_getMemo(itemIndex)) &&
        (flags & (kFlagInUse | kFlagStamp)))
        return;
    ITEM_setInt(itemIndex, ITEMSET_OTHERFLG, flags & ~(kFlagInUse | kFlagStamp));
    ITEM_setMemo(itemIndex, "");
    ITEM_setRenameKey(itemIndex, "");
}

int ITEM_initStampItem(ItemRecord* item) {
    if (!item) return 1;
    int32_t* d = item->part.data;
    if (d[ITEMSET_VAR3] != 1) {
        d[ITEMSET_VAR1] = 0;
        d[ITEMSET_VAR3] = 1;
    }
    return 1;
}

int ITEM_initMasterKey(ItemRecord* item) {
    // A master key is recharged every time it is made or its owner logs in.
    if (item) item->part.data[ITEMSET_VAR1] = kMasterKeyCharges;
    return 1;
}

void ITEM_useMasterKey(Chara* user, Chara*, int slot, int) {
    if (!CHAR_CheckCharPointer(user) || slot < 0 || slot >= CHAR_itemSlotNum()) return;
    const int master = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, master)) return;
    if (ITEM_getInt(master, ITEMSET_VAR1) <= 0) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgNoMoreKeys));
        return;
    }
    if (CHAR_findEmptyItemBox(user) < 0) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgNoRoomForKey));
        return;
    }
    const int key = ITEM_makeItem(kKeyItemId);
    if (key < 0) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgFailed));
        return;
    }
    ITEM_setChar(key, ITEMSET_ARGUMENT, ITEM_getArgument(master));
    const int keySlot = CHAR_addItemToItemBox(__FILE__, __LINE__, user, key);
    if (keySlot < 0 || keySlot >= CHAR_itemSlotNum()) {
        // The bag was checked above; a key that found no place after all is not left unreferenced.
        ITEM_deleteItem(key, __FILE__, __LINE__);
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgNoRoomForKey));
        return;
    }
    CHAR_sendItemDataOne(user, keySlot);
    CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgKeyMade));
    ITEM_setInt(master, ITEMSET_VAR1, ITEM_getInt(master, ITEMSET_VAR1) - 1);
}

int ITEM_initSacrifice(ItemRecord* item) {
    if (!item) return 1;
    int32_t* d = item->part.data;
    if (d[ITEMSET_VAR1] > 0) return 1;
    // The argument "a,b": both numbers default to 1; numbers beyond int are held at its bounds.
    const char* arg = item->part.str[ITEMSET_ARGUMENT];
    int n = 0, a = 1, b = 1;
    char* end = nullptr;
    const long la = std::strtol(arg, &end, 10);
    if (end != arg) {
        n = 1;
        a = toInt(la);
        if (*end == ',') {
            const char* second = end + 1;
            const long lb = std::strtol(second, &end, 10);
            if (end != second) {
                n = 2;
                b = toInt(lb);
            }
        }
    }
    if (n >= 2)
        d[ITEMSET_VAR1] = a <= b ? UTIL_random(a, b) : b;
    else if (n == 1)
        d[ITEMSET_VAR1] = a;
    else
        d[ITEMSET_VAR1] = 1;
    return 1;
}
