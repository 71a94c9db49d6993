// The ship commands of game masters: board a ship lying at a harbour, leave it at the harbour where
// it lies, and ask when a ship reaches a harbour. Every reply goes to the game master alone.

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "map/ship.h"

namespace {

constexpr int kYellow = 4;

void sayCode(Chara* gm, const char* fmt, int value) {
    char line[64];
    std::snprintf(line, sizeof line, fmt, value);
    CHAR_talkToCliNoSpeaker(gm, line, kYellow);
}

// Reads up to n decimal integers separated by white space, as a formatted scan would (a sign and at
// least one digit each, stopping at the first thing that is not one); values beyond 32 bits are held
// at the nearest 32-bit value. The number read.
int scanInts(const char* text, int n, int* out) {
    if (!text) return 0;
    const char* p = text;
    int got = 0;
    while (got < n) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* start = p;
        if (*p == '+' || *p == '-') ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        char* end = nullptr;
        const long long v = std::strtoll(start, &end, 10);
        out[got++] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        p = end;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;  // digits past the 64-bit range
    }
    return got;
}

}  // namespace

void CHAR_CHAT_DEBUG_shiptake(Chara* gm, const char* message) {
    int v[2];
    if (scanInts(message, 2, v) != 2) {
        CHAR_talkToCliNoSpeaker(gm, "ussage : [shiptake shipID HarborID]", kYellow);
        return;
    }
    sayCode(gm, "SHIP TAKE code = %d\n", SHIP_checkRideAtHarbour(gm, v[0], v[1], 1));
}

void CHAR_CHAT_DEBUG_shipdown(Chara* gm, const char* message) {
    int v[1];
    if (scanInts(message, 1, v) != 1) {
        CHAR_talkToCliNoSpeaker(gm, "ussage : [shipdown shipID]", kYellow);
        return;
    }
    sayCode(gm, "SHIP TAKE code = %d\n", SHIP_checkRide(gm, v[0], 1));
}

void CHAR_CHAT_DEBUG_shiptimer(Chara* gm, const char* message) {
    int v[2];
    if (scanInts(message, 2, v) != 2) {
        CHAR_talkToCliNoSpeaker(gm, "ussage : [shiptimer shipID harborID]", kYellow);
        return;
    }
    sayCode(gm, "SHIP ARRIVE time = %d\n", SHIP_getArriveTime(v[0], v[1]));
}
