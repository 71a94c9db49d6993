// The flag commands of game masters: set, clear and show single bits of the game master's own event,
// global, recipe and album sets, so that event scripts and album or recipe rewards can be tried on
// itself. Every command acts on the game master and answers it alone.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_album.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "core/translate.h"
#include "item/item_recipe.h"
#include "npc/npc_services.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr int kRed = 6;

constexpr int kMsgEndCleared = 605;     // "结束事件旗标 %d 已清除。"
constexpr int kMsgEndSet = 606;         // "结束事件旗标 %d 已设定。"
constexpr int kMsgNowCleared = 607;     // "进行中事件旗标 %d 已清除。"
constexpr int kMsgNowSet = 608;         // "进行中事件旗标 %d 已设定。"
constexpr int kMsgEndIsSet = 609;       // "结束事件旗标 %d 为设定状态。"
constexpr int kMsgEndIsClear = 610;     // "结束事件旗标 %d 为清除状态。"
constexpr int kMsgNowIsSet = 611;       // "进行中事件旗标 %d 为设定状态。"
constexpr int kMsgNowIsClear = 612;     // "进行中事件旗标 %d 为清除状态。"
constexpr int kMsgGlobalCleared = 625;  // "全域旗标 %d 已清除。"
constexpr int kMsgGlobalSet = 626;      // "全域旗标 %d 已设定。"
constexpr int kMsgGlobalIsSet = 627;    // "全域旗标 %d 为设定状态。"
constexpr int kMsgGlobalIsClear = 628;  // "全域旗标 %d 为清除状态。"
constexpr int kMsgRecipeTooHigh = 600;  // "配方编号超出范围。"
constexpr int kMsgNoRecipe = 601;       // "指定的配方ID并不存在"
constexpr int kMsgAlbumEntered = 1871;  // "已登录图鉴。"
constexpr int kMsgAlbumRemoved = 1872;  // "已删除图鉴。"

constexpr int kRecipeBits = 2048;
constexpr int kAlbumWords = 32;  // slots of the album bits: album numbers 1-1024
constexpr int kAlbumBits = kAlbumWords * 32;
constexpr int kNumbersPerLine = 10;

// ---- the event and global flags ------------------------------------------------------------------

// A flag set of the player record with its bit count and its readers and writers, the same ones the
// event scripts use.
struct FlagSet {
    int bits;
    int (*get)(Chara*, int);
    void (*set)(Chara*, int);
    void (*clear)(Chara*, int);
};

constexpr FlagSet kEndEvent = {1024, NPC_getEndEvent, NPC_setEndEvent, NPC_clearEndEvent};
constexpr FlagSet kNowEvent = {1024, NPC_getNowEvent, NPC_setNowEvent, NPC_clearNowEvent};
constexpr FlagSet kGlobal = {512, NPC_getGlobalFlag, NPC_setGlobalFlag, NPC_clearGlobalFlag};
constexpr FlagSet kGlobalT = {256, NPC_getGlobalFlagT, NPC_setGlobalFlagT, NPC_clearGlobalFlagT};

// The flag number of the arguments; false (the command then ends silently) outside the set.
bool flagNumber(const FlagSet& set, const char* args, int* n) {
    *n = CHATREPLY_intField(args, 1);
    return *n >= 0 && *n < set.bits;
}

void sayNumbered(Chara* gm, int id, int n) {
    char text[kChatReplyMessageMax];
    CHAR_sendSystemMessage(gm, TRANSLATE_format(text, sizeof text, id, n));
}

// A set bit is cleared and a clear bit set; the reply says which.
void toggleFlag(Chara* gm, const char* args, const FlagSet& set, int msgCleared, int msgSet) {
    int n;
    if (!flagNumber(set, args, &n)) return;
    if (set.get(gm, n)) {
        set.clear(gm, n);
        sayNumbered(gm, msgCleared, n);
    } else {
        set.set(gm, n);
        sayNumbered(gm, msgSet, n);
    }
}

void checkFlag(Chara* gm, const char* args, const FlagSet& set, int msgSet, int msgClear) {
    int n;
    if (!flagNumber(set, args, &n)) return;
    sayNumbered(gm, set.get(gm, n) ? msgSet : msgClear, n);
}

// The previous state is not looked at.
void putFlag(Chara* gm, const char* args, const FlagSet& set, bool on, int msg) {
    int n;
    if (!flagNumber(set, args, &n)) return;
    (on ? set.set : set.clear)(gm, n);
    sayNumbered(gm, msg, n);
}

// ---- the album and recipe bits -------------------------------------------------------------------

// The album entry helpers stop at number 1023; these commands reach the last bit too.
void putAlbumBit(Chara* gm, int bit, bool on) {
    const uint32_t mask = 1u << (bit % 32);
    const auto word = static_cast<uint32_t>(gm->data[CHAR_ALBUM + bit / 32]);
    gm->data[CHAR_ALBUM + bit / 32] = static_cast<int32_t>(on ? word | mask : word & ~mask);
}

const char* onOff(bool on) {
    return on ? "ON" : "OFF";
}

// The numbers for which `has` answers true, "%d " each, ten a yellow line, a last shorter line for
// the rest.
template <typename Has>
void listNumbers(Chara* gm, int first, int last, Has&& has) {
    char text[kNumbersPerLine * 12 + 1] = "";
    size_t len = 0;
    int count = 0;
    for (int n = first; n <= last; ++n) {
        if (!has(n)) continue;
        len += static_cast<size_t>(std::snprintf(text + len, sizeof text - len, "%d ", n));
        if (++count == kNumbersPerLine) {
            CHATREPLY_say(gm, text, kYellow);
            text[0] = '\0';
            len = 0;
            count = 0;
        }
    }
    if (count > 0) CHATREPLY_say(gm, text, kYellow);
}

}  // namespace

void CHAR_CHAT_DEBUG_setendflg(Chara* gm, const char* args) {
    toggleFlag(gm, args, kEndEvent, kMsgEndCleared, kMsgEndSet);
}

void CHAR_CHAT_DEBUG_setnowflg(Chara* gm, const char* args) {
    toggleFlag(gm, args, kNowEvent, kMsgNowCleared, kMsgNowSet);
}

void CHAR_CHAT_DEBUG_checkendflg(Chara* gm, const char* args) {
    checkFlag(gm, args, kEndEvent, kMsgEndIsSet, kMsgEndIsClear);
}

void CHAR_CHAT_DEBUG_checknowflg(Chara* gm, const char* args) {
    checkFlag(gm, args, kNowEvent, kMsgNowIsSet, kMsgNowIsClear);
}

void CHAR_CHAT_DEBUG_checkglobalflg(Chara* gm, const char* args) {
    checkFlag(gm, args, kGlobal, kMsgGlobalIsSet, kMsgGlobalIsClear);
}

void CHAR_CHAT_DEBUG_setglobalflg(Chara* gm, const char* args) {
    putFlag(gm, args, kGlobal, true, kMsgGlobalSet);
}

void CHAR_CHAT_DEBUG_resetglobalflg(Chara* gm, const char* args) {
    putFlag(gm, args, kGlobal, false, kMsgGlobalCleared);
}

void CHAR_CHAT_DEBUG_tcheckglobalflg(Chara* gm, const char* args) {
    checkFlag(gm, args, kGlobalT, kMsgGlobalIsSet, kMsgGlobalIsClear);
}

void CHAR_CHAT_DEBUG_tsetglobalflg(Chara* gm, const char* args) {
    putFlag(gm, args, kGlobalT, true, kMsgGlobalSet);
}

void CHAR_CHAT_DEBUG_tresetglobalflg(Chara* gm, const char* args) {
    putFlag(gm, args, kGlobalT, false, kMsgGlobalCleared);
}

void CHAR_CHAT_DEBUG_setrecipeflg(Chara* gm, const char* args) {
    // Read unsigned, so a negative number is one far above the highest.
    const auto n = static_cast<uint32_t>(CHATREPLY_intField(args, 1));
    if (n >= static_cast<uint32_t>(kRecipeBits)) {
        CHATREPLY_sayStored(gm, kMsgRecipeTooHigh, kYellow);
        return;
    }
    const int recipe = static_cast<int>(n);
    // The id map of the recipe table answers -1 beyond its end and for an id no row has.
    if (ITEM_getRecipeRow(recipe) == -1) {
        CHATREPLY_sayStored(gm, kMsgNoRecipe, kYellow);
        return;
    }
    // A missing value field reads as the number's text.
    const bool on = CHATREPLY_intField(args, 2) != 0;
    if (on)
        CHAR_setRecipe(gm, recipe);
    else
        CHAR_clearRecipe(gm, recipe);
    CHATREPLY_sayLine(gm, kWhite, "[%d] = %s", recipe, onOff(on));
}

void CHAR_CHAT_DEBUG_inforecipe(Chara* gm, const char*) {
    listNumbers(gm, 0, kRecipeBits - 1, [&](int n) { return CHAR_haveRecipe(gm, n) != 0; });
}

void CHAR_CHAT_DEBUG_checkrecipe(Chara* gm, const char*) {
    CHATREPLY_sayLine(gm, kYellow, "Recipe = %d", gm->data[CHAR_RECIPE64]);
}

void CHAR_CHAT_DEBUG_setalbumflg(Chara* gm, const char* args) {
    const int n = CHATREPLY_intField(args, 1);
    const bool on = CHATREPLY_intField(args, 2) != 0;
    if (n >= 1 && n <= kAlbumBits) putAlbumBit(gm, n - 1, on);
    CHATREPLY_sayLine(gm, kWhite, "[%d] = %s", n, onOff(on));
}

// Album number 1024 has a bit but no entry: the list stops at 1023.
void CHAR_CHAT_DEBUG_infoalbum(Chara* gm, const char*) {
    listNumbers(gm, CHAR_ALBUM_MIN, CHAR_ALBUM_MAX, [&](int n) { return CHAR_hasAlbumBit(gm, n); });
}

void CHAR_CHAT_DEBUG_setallalbumflg(Chara* gm, const char* args) {
    const bool on = CHATREPLY_intField(args, 1) != 0;
    for (int i = 0; i < kAlbumWords; ++i) gm->data[CHAR_ALBUM + i] = on ? -1 : 0;
    CHATREPLY_sayLine(gm, kWhite, "all album set %s", onOff(on));
}

void CHAR_CHAT_DEBUG_entryalbum(Chara* gm, const char* args) {
    const int n = CHATREPLY_intField(args, 1);
    if (n < CHAR_ALBUM_MIN || n > CHAR_ALBUM_MAX) return;
    const bool on = CHATREPLY_intField(args, 2) != 0;
    char text[kChatReplyMessageMax] = "";
    AlbumEntry entry;
    if (CHAR_findAlbumEntry(n, &entry)) std::snprintf(text, sizeof text, "No %d %s ", n, entry.name);
    putAlbumBit(gm, n - 1, on);
    const size_t len = std::strlen(text);
    std::snprintf(text + len, sizeof text - len, "%s",
                  TRANSLATE_getText(on ? kMsgAlbumEntered : kMsgAlbumRemoved));
    CHATREPLY_say(gm, text, on ? kYellow : kRed);
    CHAR_sendAlbumList(gm);
}
