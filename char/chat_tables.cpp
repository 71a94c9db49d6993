// The chat channel tables and the game-master command hashes and states as start-up prepares them:
// the channels start empty, every command carries the hash of its name and no command has a state.

#include <algorithm>
#include <cstring>

#include "char/char_services.h"

int CHAT_newbieChannel[CHAT_NEWBIECHANNEL_MAX];
int CHAT_jobChannel[CHAT_JOBCHANNEL_GROUPS][CHAT_JOBCHANNEL_MAX];
int32_t CHAR_gmCommandState[CHAR_GMCOMMANDSTATE_MAX];

void CHAT_initChannelTables() {
    std::fill(&CHAT_newbieChannel[0], &CHAT_newbieChannel[0] + CHAT_NEWBIECHANNEL_MAX, -1);
    std::fill(&CHAT_jobChannel[0][0], &CHAT_jobChannel[0][0] + CHAT_JOBCHANNEL_GROUPS * CHAT_JOBCHANNEL_MAX,
              -1);
}

uint32_t CHAR_fnv1a(const char* text) {
    uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

void CHAR_initGmCommandHashes() {
    for (int i = 0; i < CHAR_gmCommandNum; ++i)
        CHAR_gmCommandTable[i].hash = CHAR_fnv1a(CHAR_gmCommandTable[i].name);
}

void CHAR_clearGmCommandStates() {
    std::memset(CHAR_gmCommandState, 0, sizeof CHAR_gmCommandState);
}
