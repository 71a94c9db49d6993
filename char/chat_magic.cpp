// The game-master command table and its dispatcher: every row carries the hash of its name, the
// account list starts empty, and a command line runs only for a game master of the debugger list.

#include "char/chat_magic.h"

#include <cstring>

#include "char/char_services.h"
#include "char/char_view.h"
#include "core/setup_config.h"
#include "core/util.h"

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

bool CHATMAGIC_isGameMaster(Chara* chara) {
    if (!chara || !CHAR_CheckPlayerPointer(chara) || !chara->data[CHAR_USE]) return false;
    if (chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || CHAR_isDummy(chara)) return false;
    if (CHAR_viewFd(chara) < 0) return false;
    // The list read at start-up decides, not slot 251 or work flag 0, which scripts may write.
    return CHAR_isDebuggerAccount(CHAR_getChar(chara, CHAR_CDKEY));
}

namespace {

bool onCDKeyList(const char* cdkey) {
    for (const ChatMagicCDKey& entry : ChatMagicCDKeyList)
        if (entry.used == 1 && std::strcmp(entry.cdkey, cdkey) == 0) return true;
    return false;
}

}  // namespace

void CHATMAGIC_dispatch(Chara* chara, const char* text, int key) {
    if (!chara || !text) return;
    // Key 1 is checked against the debugger list again here, so no caller can hand it out.
    if (key == 1 && !CHATMAGIC_isGameMaster(chara)) return;
    if (SetupConfig.chatmagiccdkeycheck == 1 && chara->data[CHAR_DEBUGGER] == 0 &&
        !onCDKeyList(CHAR_getChar(chara, CHAR_CDKEY)))
        return;
    char word[256];
    UTIL_GETFIELD(text, " ", 1, word, sizeof word);
    const uint32_t hash = CHATMAGIC_hash(word);
    for (const ChatMagicEntry& row : ChatMagicTable) {
        if (row.hash != hash || row.level != key || std::strcmp(row.name, word) != 0) continue;
        // The arguments begin one character after the word, so a second blank opens an empty field.
        const char* args = text + std::strlen(word);
        if (*args) ++args;
        row.handler(chara, args);
        return;
    }
}

int CHATMAGIC_getNthToken(const char* src, int n, char* dst) {
    constexpr int kWordMax = 127;
    if (!dst) return 0;
    dst[0] = '\0';
    if (!src || n < 1) return 0;
    const char* p = src;
    for (int word = 1;; ++word) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) return 0;
        const char* end = p;
        while (*end && *end != ' ' && *end != '\t') ++end;
        if (word == n) {
            int len = static_cast<int>(end - p);
            if (len > kWordMax) len = kWordMax;
            std::memcpy(dst, p, static_cast<size_t>(len));
            dst[len] = '\0';
            return len;
        }
        p = end;
    }
}
