// The diagnostic and inspection commands of game masters.

#include "char/chat_magic.h"

void CHAR_CHAT_DEBUG_debug(Chara*, const char*) {}        // PENDING(char)
void CHAR_CHAT_DEBUG_battlemsg(Chara*, const char*) {}    // PENDING(char)
void CHAR_CHAT_DEBUG_sysinfo(Chara*, const char*) {}      // PENDING(char)
void CHAR_CHAT_DEBUG_info(Chara*, const char*) {}         // PENDING(char)
void CHAR_CHAT_DEBUG_logclose(Chara*, const char*) {}     // PENDING(char)
void CHAR_CHAT_DEBUG_adddebug(Chara*, const char*) {}     // PENDING(char)
void CHAR_CHAT_DEBUG_deldebug(Chara*, const char*) {}     // PENDING(char)
void CHAR_CHAT_DEBUG_showVersion(Chara*, const char*) {}  // PENDING(char)
void CHAR_CHAT_DEBUG_analyze(Chara*, const char*) {}      // PENDING(char)
void CHAR_CHAT_DEBUG_checksys(Chara*, const char*) {}     // PENDING(char)
void CHAR_CHAT_DEBUG_nullpo(Chara*, const char*) {}       // PENDING(char)
void CHAR_CHAT_DEBUG_fastnet(Chara*, const char*) {}      // PENDING(char)
void CHAR_CHAT_DEBUG_macrocheck(Chara*, const char*) {}   // PENDING(char)
void CHAR_CHAT_DEBUG_macroconfig(Chara*, const char*) {}  // PENDING(char)
void CHAR_CHAT_DEBUG_adjusttime(Chara*, const char*) {}   // PENDING(char)
void CHAR_CHAT_DEBUG_createtime(Chara*, const char*) {}   // PENDING(char)
void CHAR_CHAT_DEBUG_activetime(Chara*, const char*) {}   // PENDING(char)
