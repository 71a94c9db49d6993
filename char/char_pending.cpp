// Least forms of the character readers, duties and senders that start-up, the main loop and
// shutdown call, until the characters are built: readers succeed, duties do nothing.

#include <cstring>

#include "char/char_recalc.h"
#include "char/char_services.h"
#include "core/msgtext.h"

Chara* CHAR_findPlayerByName(const char* name) {  // PENDING(char)
    if (!name || !name[0]) return nullptr;
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (c->data[CHAR_USE] && c->data[CHAR_ACTIVE] == 1 &&
            std::strcmp(CHAR_getChar(c, CHAR_NAME), name) == 0)
            return c;
    }
    return nullptr;
}

bool CHAR_sendLoginMessage(Chara* chara, int number) {  // PENDING(char): the notice's window form
    const char* text = MSG_getBadMsgText(number);
    if (!text || !text[0]) return false;
    return CHAR_sendSystemMessage(chara, text) == 1;
}
