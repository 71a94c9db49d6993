// Handler of the client's action message: a gesture shown to the players around, the rebirth look
// stepped or reset, and the walking pet called back.

#include <cstdio>

#include "char/char_base.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/console.h"
#include "lua/lua_services.h"
#include "net/connect.h"
#include "net/field_actor.h"
#include "net/kwel_dispatch.h"

namespace {

constexpr int kNoRideImage = -1;

// Characters of a morph image have no gesture of their own for these actions and show the plain
// one instead.
constexpr int kPlainGesture = CHAR_ACTACTIONSTAND;
bool gestureTurnsPlain(int action) {
    return action == 7 || (action >= 11 && action <= 19);
}

void sendLook(Chara* c, int second) {
    const int data[2] = {c->data[CHAR_BASEBASEIMAGENUMBER], second};
    CHAR_sendObjectData(c->data[CHAR_OBJINDEX], CHAR_ACTGRAPH, data, 2, 0);
}

void showGesture(Chara* c, int action) {
    if (CHAR_isTitleItem(c->data[CHAR_BASEBASEIMAGENUMBER]) && gestureTurnsPlain(action)) {
        action = kPlainGesture;
        CONSOLE_printf("action=%d ", action);
    }
    if (NPC_Lua_GetEventFunc(LuaEvent::CharActionEvent) != nullptr) {
        const int def = 0;
        NPC_Lua_CallEvent2(Script_Lua, LuaEvent::CharActionEvent, &def, c->data[CHAR_INDEX], action);
    }
    CHAR_sendCharaToAround(c->data[CHAR_OBJINDEX], action, 0);
    c->data[CHAR_POSE] = action;
}

void stepRebirthLook(Chara* c, int) {
    if (c->data[CHAR_REBIRTHLEVEL] == 0) return;
    ++c->data[CHAR_REBIRTHVIEW];
    if (CHAR_updateParameters(c)) sendLook(c, 0);
}

void resetRebirthLook(Chara* c, int) {
    c->data[CHAR_REBIRTHVIEW] = 0;
    if (!CHAR_updateParameters(c)) return;
    const bool showsRide = c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && c->data[CHAR_MORPHSTEPS] < 1 &&
                           c->data[CHAR_HEADIMAGE] != kNoRideImage;
    sendLook(c, showsRide ? c->data[CHAR_HEADIMAGE] : 0);
}

void recallPet(Chara* c, int) {
    PET_recallWalkingPet(c);
}

struct ActionRow {
    int from, to;
    void (*run)(Chara*, int);
};
constexpr ActionRow kActions[] = {
    {2, 39, showGesture},
    {61, 61, stepRebirthLook},
    {62, 62, resetRebirthLook},
    {70, 70, recallPet},
};

}  // namespace

// MIS <x:i> <y:i> <action:i>: an action of the player where the client says it stands; other
// action numbers do nothing.
void kwelproto_MIS_recv(int fd, const KwelArgs& a) {
    Chara* c = kwelproto_placedActor(fd, a);
    if (!c) return;
    const int action = a.i(3);
    for (const ActionRow& row : kActions)
        if (action >= row.from && action <= row.to) return row.run(c, action);
}
