// The Boltac NPC type: a trader that answers what a player near it says, by the first word.

#include <cstring>

#include "char/char_base.h"
#include "char/char_talk.h"
#include "core/translate.h"
#include "core/util.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kMsgWhatIsIt = 2116;  // "有什么事吗？"

// The words the trader knows. The trader table that "list" would read out is filled by nothing in this
// server, so every row is unused and the list says nothing; "buy" and "sell" have no trade behind them.
constexpr const char* kQuietWords[] = {"buy", "sell", "list"};

void answer(Chara* npc, Chara* talker, const char* text, int, int) {
    char word[UTIL_WORD_SIZE];
    if (!UTIL_getWord(text, 1, word)) return;
    for (const char* quiet : kQuietWords)
        if (std::strcmp(word, quiet) == 0) return;
    CHAR_sendNpcTalk(talker, npc, TRANSLATE_getText(kMsgWhatIsIt));
}

}  // namespace

// Face to face within 2 cells, or at most 1 cell away; the trader opens no windows.
const NpcShopType NpcBoltacType = {.kind = NPC_SHOP_KEEP_KIND,
                                   .init = nullptr,
                                   .talked = answer,
                                   .talkReach = {2, 0, 0, 1},
                                   .replyReach = {2, 0, 0, 1},
                                   .windows = nullptr,
                                   .windowRows = 0,
                                   .keepsWindow = false};
