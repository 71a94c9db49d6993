// The game-master command table as far as other subsystems name its commands, until the chat
// commands are built: every command is listed without its handler.

#include "char/char_services.h"

// The commands other subsystems already name. The handlers come with the chat commands.
#define GM_COMMAND_LIST(X) \
    X("adjusttime")        \
    X("resetmsg")          \
    X("resetbadmsg")       \
    X("resetexp")          \
    X("resetenemyexp")     \
    X("resetpartyexp")     \
    X("resetheadcover")    \
    X("logclose")          \
    X("cdkeysearch")       \
    X("changepralid")      \
    X("pralsearch")        \
    X("movechar")

#define GM_COMMAND_ROW(name) {name, nullptr, 0},  // PENDING(char)
GmCommand CHAR_gmCommandTable[] = {GM_COMMAND_LIST(GM_COMMAND_ROW)};
#undef GM_COMMAND_ROW
const int CHAR_gmCommandNum = static_cast<int>(sizeof CHAR_gmCommandTable / sizeof CHAR_gmCommandTable[0]);

void CHAT_joinLoginChannels(Chara*, int) {}  // PENDING(char)
void CHAT_leaveChannels(int) {}              // PENDING(char)
