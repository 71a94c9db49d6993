// The ship commands of event scripts: leaving a ship at the harbour where it lies and boarding one
// that lies at a given harbour, each with the talker's party.

#include "char/char_base.h"
#include "map/ship.h"
#include "npc/npc_event.h"

namespace {

constexpr int kMsgShipCharDown = 1144;  // "error:ShipCharDown指令错误"
constexpr int kMsgShipCharTake = 1145;  // "error:ShipCharTake指令错误"

bool startsNumber(const char* p) {
    if (*p == '+' || *p == '-') ++p;
    return *p >= '0' && *p <= '9';
}

// A number at the cursor, which moves past it; false (cursor unmoved) when none stands there.
bool takeNumber(char** cursor, int* out) {
    if (!startsNumber(*cursor)) return false;
    const char* c = *cursor;
    *out = NPC_parseIntAdvance(&c);
    *cursor = const_cast<char*>(c);
    return true;
}

int fail(int message) {
    NPC_EventScriptError(message);
    return EVENT_CMD_LINE0;
}

}  // namespace

int NPC_EventCmdShipCharDown(EventCmdCall& call, char** args) {
    int ship;
    if (!takeNumber(args, &ship)) return fail(kMsgShipCharDown);
    if (SHIP_checkRide(call.talker, ship, 1) != 0) return fail(kMsgShipCharDown);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdShipCharTake(EventCmdCall& call, char** args) {
    int ship, harbour;
    if (!takeNumber(args, &ship) || **args != ',') return fail(kMsgShipCharTake);
    ++*args;
    if (!takeNumber(args, &harbour)) return fail(kMsgShipCharTake);
    if (SHIP_checkRideAtHarbour(call.talker, ship, harbour, 1) != 0) return fail(kMsgShipCharTake);
    return EVENT_CMD_GOON;
}
