// The reload commands of game masters.

#include "char/chat_magic.h"

void CHAR_CHAT_DEBUG_resetmsg(Chara*, const char*) {}        // PENDING(char)
void CHAR_CHAT_DEBUG_resetbadmsg(Chara*, const char*) {}     // PENDING(char)
void CHAR_CHAT_DEBUG_resettecharea(Chara*, const char*) {}   // PENDING(char)
void CHAR_CHAT_DEBUG_resetnpc(Chara*, const char*) {}        // PENDING(char)
void CHAR_CHAT_DEBUG_resetrss(Chara*, const char*) {}        // PENDING(char)
void CHAR_CHAT_DEBUG_resetgenebox(Chara*, const char*) {}    // PENDING(char)
void CHAR_CHAT_DEBUG_doluafile(Chara*, const char*) {}       // PENDING(char)
void CHAR_CHAT_DEBUG_resetexp(Chara*, const char*) {}        // PENDING(char)
void CHAR_CHAT_DEBUG_resetenemyexp(Chara*, const char*) {}   // PENDING(char)
void CHAR_CHAT_DEBUG_resetpartyexp(Chara*, const char*) {}   // PENDING(char)
void CHAR_CHAT_DEBUG_resetheadcover(Chara*, const char*) {}  // PENDING(char)
