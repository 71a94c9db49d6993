// Least forms of the character readers, duties and senders that start-up, the main loop and
// shutdown call, until the characters are built: readers succeed, duties do nothing.

#include <cstdint>
#include <cstring>

#include "char/char_recalc.h"
#include "char/char_walk.h"
#include "char/char_services.h"
#include "core/msgtext.h"
#include "map/map_object.h"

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
void CHAR_clearWatchLinks(Chara*) {}    // PENDING(char)
Chara* CHAR_getWatchFollower(Chara*) {  // PENDING(char): the follow link the game-master command sets
    return nullptr;
}

// PENDING(char): the warp commands' own reader of the cell in front replaces this one.
Chara* CHAR_getFrontCharByName(Chara* chara, const char* name) {
    if (!chara || !name) return nullptr;
    const CharDirectionStep step = CHAR_directionTable[chara->data[CHAR_DIR] & 7];
    const long long x = static_cast<long long>(chara->data[CHAR_X]) + step.dx;
    const long long y = static_cast<long long>(chara->data[CHAR_Y]) + step.dy;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return nullptr;
    for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR],
                                         static_cast<int>(x), static_cast<int>(y));
         o; o = o->next) {
        if (o->type != OBJTYPE_CHARA) continue;
        Chara* c = CHAR_getCharPointer(o->index);
        if (c && c->data[CHAR_USE] && std::strcmp(CHAR_getUseName(c), name) == 0) return c;
    }
    return nullptr;
}
