// The ship commands of event scripts: leaving a ship at the harbour where it lies and boarding one
// that lies at a given harbour, each with the talker's party.

#include "char/char_base.h"
#include "map/ship.h"
#include "npc/npc_event.h"

namespace {

constexpr int kMsgShipCharDown = 1144;  // "error:ShipCharDown指令错误"
constexpr int kMsgShipCharTake = 1145;  // "error:ShipCharTake指令错误"

int fail(int message) {
    NPC_EventScriptError(message);
    return EVENT_CMD_LINE0;
}

}  // namespace

int NPC_EventCmdShipCharDown(EventCmdCall& call, char** args) {
    int ship;
    if (!NPC_EventTakeNumber(args, &ship)) return fail(kMsgShipCharDown);
    if (SHIP_checkRide(call.talker, ship, 1) != 0) return fail(kMsgShipCharDown);
    return EVENT_CMD_GOON;
}

int NPC_EventCmdShipCharTake(EventCmdCall& call, char** args) {
    int ship, harbour;
    if (!NPC_EventTakeNumber(args, &ship) || **args != ',') return fail(kMsgShipCharTake);
    ++*args;
    if (!NPC_EventTakeNumber(args, &harbour)) return fail(kMsgShipCharTake);
    if (SHIP_checkRideAtHarbour(call.talker, ship, harbour, 1) != 0) return fail(kMsgShipCharTake);
    return EVENT_CMD_GOON;
}
