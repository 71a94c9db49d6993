// What a pet lying on the map does when a player acts near it: a pet left too long is lost, a loose
// pet of low loyalty wanders now and then, a loyal pet answers its owner's gestures, and a mail pet
// greets the player in front of it.

#include <cstring>

#include "char/char_base.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "item/item_handlers.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"
#include "map/map_object.h"

namespace {

constexpr int kStateRest = 3;  // put down beside its owner, which it does not leave
constexpr int kFullLoyalty = 100;
constexpr int kWanderOneIn = 30;  // a draw of 0-30 that hits 1 makes the pet step
constexpr int kDirections = 8;
constexpr int kGestureReach = 2;
constexpr int kGreetReach = 1;
constexpr int kGreetAction = 5;
constexpr int kAnswerActions[] = {8, 9};
constexpr int kMailStates[] = {2, 4};  // mail pets that greet instead of timing out
// The owner's gestures a loyal pet repeats.
constexpr int kMirroredActions[] = {0, 3, 5, 6, 8, 9, 10, 30, 31};

template <typename T, size_t N>
bool oneOf(const T (&list)[N], T value) {
    for (const T& v : list)
        if (v == value) return true;
    return false;
}

// The pet lies straight ahead of the actor, 1 to `reach` cells away.
bool inFrontOf(const Chara* actor, const Chara* pet, int reach) {
    const int d = ((actor->data[CHAR_DIR] % kDirections) + kDirections) % kDirections;
    for (int step = 1; step <= reach; ++step) {
        if (actor->data[CHAR_X] + CHAR_directionTable[d].dx * step == pet->data[CHAR_X] &&
            actor->data[CHAR_Y] + CHAR_directionTable[d].dy * step == pet->data[CHAR_Y])
            return true;
    }
    return false;
}

bool faceToFace(const Chara* actor, const Chara* pet, int reach) {
    return inFrontOf(actor, pet, reach) && pet->data[CHAR_DIR] == (actor->data[CHAR_DIR] + 4) % kDirections;
}

bool onHouseFloor(const Chara* pet) {
    return pet->data[CHAR_MAPID] == MAPSET_HOUSE;
}

// The mail pet's greeting of the player straight in front of it.
void greet(int petObj, Chara* pet, const Chara* actor, int action) {
    if (action != kGreetAction || !inFrontOf(actor, pet, kGreetReach)) return;
    CHAR_sendCharaToAround(petObj, kAnswerActions[UTIL_random(0, 1)], 0);
    pet->data[CHAR_POSE] = kGreetAction;
}

// A pet lying past its time: lost unless the script gives it more time. True when it is gone or
// got more time.
bool timedOut(int petObj, Chara* pet) {
    const int keep = SetupConfig.Petdeletetime;
    if (onHouseFloor(pet) || pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kStateRest) return false;
    if (NowTime.sec - ObjectTable[petObj].deltime <= keep) return false;
    if (NPC_Lua_GetEventFunc(LuaEvent::PetTimeDeleteEvent)) {
        const int zero = 0;
        const int more =
            NPC_Lua_CallEvent1(Script_Lua, LuaEvent::PetTimeDeleteEvent, &zero, pet->data[CHAR_INDEX]);
        if (more > 0) {
            ObjectTable[petObj].deltime = NowTime.sec + more - keep;
            return true;
        }
    }
    if (!CHAR_CheckCharPointer(pet)) return true;
    LOG_pet(CHAR_getChar(pet, CHAR_OWNERCDKEY), CHAR_getChar(pet, CHAR_OWNERCHARANAME),
            CHAR_getChar(pet, CHAR_NAME), CHAR_getChar(pet, CHAR_OWNTITLE), pet->data[CHAR_LV],
            "timeout_lost", pet->data[CHAR_MAPID], pet->data[CHAR_FLOOR], pet->data[CHAR_X],
            pet->data[CHAR_Y]);
    CHAR_deleteChara(pet);
    return true;
}

bool isOwner(Chara* pet, Chara* actor) {
    return std::strcmp(CHAR_getChar(pet, CHAR_OWNERCDKEY), CHAR_getChar(actor, CHAR_CDKEY)) == 0;
}

}  // namespace

void core_PetWatch(int objIndex, int actorObjIndex, int action, int, int, int, int*, int, const char*) {
    Chara* actor = CHAR_getCharaOfObject(actorObjIndex);
    Chara* pet = CHAR_getCharaOfObject(objIndex);
    if (!actor || !pet || actor->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    // A pet on a mail errand never times out here; only the greeting kinds answer the player.
    const int mail = pet->data[CHAR_PET_MAILMODE];
    if (mail != 0) {
        if (oneOf(kMailStates, mail)) greet(objIndex, pet, actor, action);
        return;
    }
    if (timedOut(objIndex, pet)) return;
    if (pet->data[CHAR_PET_LOYALTY] < kFullLoyalty) {
        if (!onHouseFloor(pet) && UTIL_random(0, kWanderOneIn) == 1 && pet->data[CHAR_PET_KEEPSTILL] == 0)
            CHAR_walk(pet, UTIL_random(0, kDirections - 1), 0);
        return;
    }
    if (isOwner(pet, actor) && faceToFace(actor, pet, kGestureReach) && oneOf(kMirroredActions, action)) {
        pet->data[CHAR_PET_KEEPSTILL] = 1;
        CHAR_sendCharaToAround(objIndex, action, 0);
        pet->data[CHAR_POSE] = action;
    }
}
