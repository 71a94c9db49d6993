// The Boltac NPC type: a trader that answers what a player near it says, by the first word.

#include <cstring>

#include "char/char_base.h"
#include "char/char_talk.h"
#include "core/translate.h"
#include "core/util.h"
#include "npc/npc_itemshop.h"
#include "npc/npc_position.h"

namespace {

constexpr int kMsgWhatIsIt = 2116;  // "有什么事吗？"

// The words the trader knows. The trader table that "list" would read out is filled by nothing in this
// server, so every row is unused and the list says nothing; "buy" and "sell" have no trade behind them.
constexpr const char* kQuietWords[] = {"buy", "sell", "list"};

}  // namespace

int NPC_BoltacInit(Chara*) {
    return 1;
}

void NPC_BoltacTalked(Chara* npc, Chara* talker, const char* text, int, int) {
    if (!CHAR_CheckCharPointer(npc) || !CHAR_CheckPlayerPointer(talker) ||
        CHAR_getInt(talker, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER)
        return;
    if (!NPC_isFaceToFace(talker, npc, 2) && NPC_getDistance(talker, npc) > 1) return;
    char word[UTIL_WORD_SIZE];
    if (!UTIL_getWord(text, 1, word)) return;
    for (const char* quiet : kQuietWords)
        if (std::strcmp(word, quiet) == 0) return;
    CHAR_sendNpcTalk(talker, npc, TRANSLATE_getText(kMsgWhatIsIt));
}
