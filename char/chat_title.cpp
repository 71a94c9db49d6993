// The game-master commands on the game master's own titles: re-evaluate them against their
// conditions, give one and take one away. Every reply goes to the game master alone.

#include <cstddef>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "char/title.h"
#include "char/title_names.h"
#include "core/util.h"

namespace {

constexpr int kWhite = 0;
constexpr int kRed = 6;
constexpr size_t kLineSize = 256;

enum TitleMessage : int {
    MSG_TITLE_ADDED = 1868,    // "添加了称号 %d。"
    MSG_TITLE_REMOVED = 1869,  // "删除了称号 %d。"
};

// The argument as a number: bad text reads as 0, numbers past 32 bits as the nearest 32-bit value.
int titleIdOf(const char* args) {
    return UTIL_atoiClamped(args ? args : "");
}

}  // namespace

void CHAR_CHAT_DEBUG_checktitle(Chara* gm, const char*) {
    if (TITLE_checkTitles(gm, TITLE_CHECK_ALL) != 0) CHAR_sendTitles(gm);
}

void CHAR_CHAT_DEBUG_addtitle(Chara* gm, const char* args) {
    const int id = titleIdOf(args);
    const int added = TITLE_addTitle(gm, id);
    CHAR_sendTitles(gm);
    if (added != 0) CHATREPLY_sayMessageSized(gm, kLineSize, kWhite, MSG_TITLE_ADDED, id);
}

void CHAR_CHAT_DEBUG_deltitle(Chara* gm, const char* args) {
    const int id = titleIdOf(args);
    // Only a title the name table knows is taken away.
    const bool removed = id >= 0 && TITLE_getTitleName(id) && TITLE_removeTitle(gm, id);
    CHAR_sendTitles(gm);
    if (removed) CHATREPLY_sayMessageSized(gm, kLineSize, kRed, MSG_TITLE_REMOVED, id);
}
