// The game-master command table and the account list as start-up prepares them: every row carries
// the hash of its name, the list starts empty.

#include "char/chat_magic.h"

#include <cstring>

#include "char/char_services.h"

#define CHATMAGIC_ROW(name, handler) {#name, CHAR_CHAT_DEBUG_##handler, 1, 0},
ChatMagicEntry ChatMagicTable[CHATMAGIC_COMMANDNUM] = {CHATMAGIC_COMMANDS(CHATMAGIC_ROW)};
#undef CHATMAGIC_ROW

#define CHATMAGIC_COUNT(name, handler) +1
static_assert(0 CHATMAGIC_COMMANDS(CHATMAGIC_COUNT) == CHATMAGIC_COMMANDNUM, "one row per command");
#undef CHATMAGIC_COUNT

ChatMagicCDKey ChatMagicCDKeyList[CHATMAGIC_CDKEYMAX];

uint32_t CHATMAGIC_hash(const char* text) {
    uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

void CHATMAGIC_initHashes() {
    for (ChatMagicEntry& row : ChatMagicTable) row.hash = CHATMAGIC_hash(row.name);
}

void CHATMAGIC_clearCDKeyList() {
    std::memset(ChatMagicCDKeyList, 0, sizeof ChatMagicCDKeyList);
}

bool CHATMAGIC_isGameMaster(Chara*) {  // PENDING(char): the debugger-list check
    return false;
}

void CHATMAGIC_dispatch(Chara*, const char*, int) {}  // PENDING(char): the dispatcher

int CHATMAGIC_getNthToken(const char*, int, char* dst) {  // PENDING(char): the word reader
    if (dst) dst[0] = '\0';
    return 0;
}
