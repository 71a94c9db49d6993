// The item exchange NPC type, exchanger: after three pages the player agrees, and every item of the old
// family is replaced by its renewed one, every renewed one that differs from its template is made anew.

#include <cstring>
#include <iterator>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_args.h"
#include "npc/npc_shop.h"

namespace {

constexpr const char* kSrc = "npc/npc_exchanger";

constexpr int kKind = 75;

// Argument fields (from 0), each a message-text id; field 4 is not read.
constexpr int kTextGreeting = 0;
constexpr int kTextSecond = 1;
constexpr int kTextQuestion = 2;
constexpr int kTextDeclined = 3;
constexpr int kTextNothing = 5;
constexpr int kTextNoneExchanged = 6;
constexpr int kTextExchanged = 7;
constexpr int kTextSomeRefused = 8;

constexpr int kGreetingWindow = 403;
constexpr int kSecondWindow = 404;
constexpr int kQuestionWindow = 405;
constexpr int kRefusedWindow = 406;
constexpr int kAnswerWindow = 407;

// The old family and the renewed one, pair by pair.
constexpr int kOldFirst = 620000;
constexpr int kNewFirst = 620019;
constexpr int kFamilySize = 8;

void sendText(Chara* npc, Chara* player, int buttons, int seqNo, int textField) {
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, buttons, seqNo,
                       MSG_getMsgText(NPC_getBarInt(NPC_getArgument(npc), textField)));
}

bool inFamily(int id, int first) {
    return id >= first && id < first + kFamilySize;
}

// Puts the made item in the old one's slot with the old one's count and deletes the old one; when the slot
// does not take it, the old one stays and the made one is deleted. True when replaced.
bool replace(Chara* player, int slot, int old, int made) {
    ITEM_setInt(made, ITEMSET_REMAIN, ITEM_getInt(old, ITEMSET_REMAIN));
    CHAR_unsetItem(kSrc, __LINE__, player, slot);
    CHAR_setItemIndex(kSrc, __LINE__, player, slot, made);
    if (CHAR_getItemIndex(kSrc, __LINE__, player, slot) != made) {
        CHAR_setItemIndex(kSrc, __LINE__, player, slot, old);
        ITEM_deleteItem(made, kSrc, __LINE__);
        return false;
    }
    ITEM_setWorkObjIndex(made, -1);
    CHAR_sendItemDataOne(player, slot);
    ITEM_deleteItem(old, kSrc, __LINE__);
    return true;
}

// A renewed item takes only a count that its stack holds.
bool fitsStack(int old, int made) {
    return ITEM_getInt(made, ITEMSET_MAXREMAIN) >= ITEM_getInt(old, ITEMSET_REMAIN);
}

struct Tally {
    int exchanged = 0;
    int refused = 0;
};

// `file` and `line` name where the exchange was asked for, for the console line of a failed creation.
void exchangeSlot(Chara* player, int slot, Tally& tally, const char* file, int line) {
    const int old = CHAR_getItemIndex(kSrc, __LINE__, player, slot);
    if (old == -1 || !ITEM_CHECKINDEX(kSrc, __LINE__, old)) return;
    const int id = ITEM_getInt(old, ITEMSET_ID);
    const bool renew = inFamily(id, kOldFirst);
    if (!renew && !inFamily(id, kNewFirst)) return;
    const int newId = renew ? id - kOldFirst + kNewFirst : id;
    const int made = ITEM_makeItem(newId);
    if (made < 0) {
        CONSOLE_printf("%s:%d from %s:%d NpcName(%s) ItemNo %d\n", kSrc, __LINE__, file, line,
                       CHAR_getChar(player, CHAR_NAME), id);
        return;
    }
    if (!renew &&
        std::strcmp(ITEM_getChar(old, ITEMSET_ARGUMENT), ITEM_getChar(made, ITEMSET_ARGUMENT)) == 0) {
        ITEM_deleteItem(made, kSrc, __LINE__);
        return;
    }
    if (!fitsStack(old, made)) {
        ITEM_deleteItem(made, kSrc, __LINE__);
        ++tally.refused;
        return;
    }
    if (replace(player, slot, old, made)) ++tally.exchanged;
}

// ---- the window steps -------------------------------------------------------------------------------------

void talked(Chara* npc, Chara* talker, const char*, int, int) {
    sendText(npc, talker, NPC_BUTTON_NEXT, kGreetingWindow, kTextGreeting);
}

void secondPage(Chara* npc, Chara* player, int, int, const char*) {
    sendText(npc, player, NPC_BUTTON_NEXT, kSecondWindow, kTextSecond);
}

void question(Chara* npc, Chara* player, int, int, const char*) {
    sendText(npc, player, NPC_BUTTON_YESNO, kQuestionWindow, kTextQuestion);
}

void declined(Chara* npc, Chara* player, int, int, const char*) {
    sendText(npc, player, NPC_BUTTON_OK, kAnswerWindow, kTextDeclined);
}

void someRefused(Chara* npc, Chara* player, int, int, const char*) {
    sendText(npc, player, NPC_BUTTON_OK, kAnswerWindow, kTextSomeRefused);
}

void exchange(Chara* npc, Chara* player, int, int, const char*) {
    Tally tally;
    const int end = CHAR_usableItemSlots(player);
    for (int slot = 0; slot < end; ++slot) exchangeSlot(player, slot, tally, kSrc, __LINE__);
    if (tally.refused > 0 && tally.exchanged > 0)
        return sendText(npc, player, NPC_BUTTON_NEXT, kRefusedWindow, kTextExchanged);
    const int text = tally.refused > 0     ? kTextNoneExchanged
                     : tally.exchanged > 0 ? kTextExchanged
                                           : kTextNothing;
    sendText(npc, player, NPC_BUTTON_OK, kAnswerWindow, text);
}

constexpr NpcWindowHandlerEntry kWindows[] = {
    {kGreetingWindow, NPC_BUTTON_NEXT, secondPage}, {kSecondWindow, NPC_BUTTON_NEXT, question},
    {kQuestionWindow, NPC_BUTTON_YES, exchange},    {kQuestionWindow, NPC_BUTTON_NO, declined},
    {kRefusedWindow, NPC_BUTTON_NEXT, someRefused},
};

// Talk and reply from at most one cell away.
constexpr NpcShopReach kReach = {0, 0, 0, 1};

}  // namespace

const NpcShopType NpcExchangerType = {
    kKind, nullptr, talked, kReach, kReach, kWindows, static_cast<int>(std::size(kWindows)), false};
