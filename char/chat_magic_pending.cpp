// The game-master commands of the families still to come: each row of the table is there, the
// handler answers nothing until its family is built.

#include "char/chat_magic.h"

void CHAR_CHAT_DEBUG_checkfavor(Chara*, const char*) {}     // PENDING(char)
void CHAR_CHAT_DEBUG_tax(Chara*, const char*) {}            // PENDING(char)
void CHAR_CHAT_DEBUG_checkisuse(Chara*, const char*) {}     // PENDING(char)
void CHAR_CHAT_DEBUG_checkmonsname(Chara*, const char*) {}  // PENDING(char)
void CHAR_CHAT_DEBUG_checkroomid(Chara*, const char*) {}    // PENDING(char)
void CHAR_CHAT_DEBUG_setisuse(Chara*, const char*) {}       // PENDING(char)
void CHAR_CHAT_DEBUG_setmonsname(Chara*, const char*) {}    // PENDING(char)
