// The game masters' command that moves characters between two accounts in the database (or, with a
// second place, exchanges two of them); the database worker answers the game master.

#include <cstring>

#include "char/char_base.h"
#include "char/chat_reply.h"
#include "char/chat_warp.h"
#include "core/util.h"
#include "db/db_services.h"
#include "net/connect.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr int kMsgUsage = 1814;      // "用法: [movechar 帐号 位置 帐号 (位置)]"
constexpr int kMsgUsageLast = 1818;  // the explanation lines 1815-1818 follow the usage line

// One move for the character at `place` of account `from`, to account `to`.
void queueMove(Chara* gm, int fd, int place, const char* from, const char* to) {
    DB_queueMoveChar(fd, fd >= 0 ? ConnectTable[fd].serial : -1, gm, place, from, to);
}

}  // namespace

void CHAR_CHAT_DEBUG_movechar(Chara* gm, const char* args) {
    char first[CHATWARP_WORD_SIZE] = "", place[CHATWARP_WORD_SIZE] = "", second[CHATWARP_WORD_SIZE] = "",
         place2[CHATWARP_WORD_SIZE] = "";
    const char* text = args ? args : "";
    if (!CHATWARP_getWord(text, 1, first) || !CHATWARP_getWord(text, 2, place) ||
        !CHATWARP_getWord(text, 3, second)) {
        CHATREPLY_sayStored(gm, kMsgUsage, kYellow);
        for (int id = kMsgUsage + 1; id <= kMsgUsageLast; ++id) CHATREPLY_sayStored(gm, id, kWhite);
        return;
    }
    const int fd = CONNECT_getFdFromChar(gm);
    queueMove(gm, fd, UTIL_atoiClamped(place), first, second);
    // With a second place the two accounts exchange characters; the two jobs may end in either order.
    if (CHATWARP_getWord(text, 4, place2)) queueMove(gm, fd, UTIL_atoiClamped(place2), second, first);
}
