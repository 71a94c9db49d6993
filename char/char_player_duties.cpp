// The main loop's duties for each logged-in player: expired items, the client check of the
// connection layer, the queued walk steps paced by walk interval and speed, the timers and the
// minute-charged items.

#include <cstdint>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/server.h"
#include "core/shutdown.h"
#include "item/item_services.h"

namespace {

// Installed by the connection layer; without one every player passes.
CharClientCheck g_clientCheck = nullptr;

}  // namespace

void CHAR_setClientCheck(CharClientCheck check) {
    g_clientCheck = check;
}

bool CHAR_walkQueueDue(Chara* c) {
    const char* queue = CHAR_getWalkQueue(c);
    if (!queue || !queue[0]) return false;
    // The period of a step is the walk interval (ms) times a factor: 1000 for characters that are
    // not players; for a player 100000 / speed, so speed 200 walks twice as fast as speed 100.
    double factor = 1000.0;
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) {
        // A player at speed 0 never reaches its next step.
        if (c->data[CHAR_WALKSPEED] == 0) return false;
        if (c->data[CHAR_WALKSPEED] > 0) factor = 100000.0 / c->data[CHAR_WALKSPEED];
    }
    const double elapsedUs =
        (double)(NowTime.sec - c->data[CHAR_LASTWALKSEC]) * 1e6 + (NowTime.usec - c->data[CHAR_LASTWALKUSEC]);
    return elapsedUs >= (double)c->data[CHAR_WALKINTERVAL] * factor;
}

void CHAR_pacedWalkQueueStep(Chara* c) {
    if (!CHAR_walkQueueDue(c)) return;
    DebugPoint = 1010;
    if (CHAR_CheckCharPointer(c)) CHAR_walkQueueStep(c);
}

void CHAR_runPlayerDuties() {
    // End times count in whole seconds, so a second look within the same second finds nothing the
    // first did not: the bags are searched once each time the clock's second changes, not every pass.
    static int64_t lastExpirySecond = -1;
    const bool expiryDue = NowTime.sec != lastExpirySecond;
    lastExpirySecond = NowTime.sec;
    for (int i = 0; i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
        if (expiryDue) CHAR_checkItemTimeLimit(c);
        if (g_clientCheck && !g_clientCheck(c)) continue;
        CHAR_pacedWalkQueueStep(c);
        CHAR_runTimerFunctions(c);
        if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) ITEM_chargedItemStep(c);
    }
}
