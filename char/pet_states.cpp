// The five pet states a player asks for at once: which pet stands by, which fights, which rests on the
// ground beside its owner and which walks with it, checked together and then applied slot by slot.

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/pet.h"
#include "core/server.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"
#include "map/map_object.h"

namespace {

constexpr int kStateNone = 0;
constexpr int kStateStandby = 1;
constexpr int kStateBattle = 2;
constexpr int kStateRest = 3;  // on the ground beside the owner
constexpr int kStateLast = kStateRest;
constexpr int kWalkBit = 16;
constexpr int kMostStandby = 3;
constexpr int kMailActivity = 4;  // a pet on a mail errand may only be set to no state
constexpr int kStateMask = 0x1000000;
constexpr int kAllFields = -1;
constexpr int kDirections = 8;

bool isPlayer(const Chara* c) {
    return c && CHAR_CheckPlayerPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

// Pets whose owner link names someone else do not belong in the owner's slots: they are taken out.
bool dropStrangers(Chara* owner) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
    bool any = false;
    for (int k = 0; k < CHAR_MAXPETHAVE; ++k) {
        Chara* pet = ext->pets[k];
        const Chara* link = pet ? CHAR_getPetOwner(pet) : nullptr;
        if (!link || link == owner) continue;
        ext->pets[k] = nullptr;
        CHAR_sendIsSy(owner, k, kAllFields);
        any = true;
    }
    return any;
}

// The checked request: the state of each slot and the battle and walking slots it names.
struct Request {
    int state[CHAR_MAXPETHAVE];
    int battleSlot = -1;
    int walkingSlot = -1;
};

bool readRequest(Chara* owner, const int (&asked)[CHAR_MAXPETHAVE], Request* r) {
    const bool riding = owner->data[CHAR_RIDEPET] != -1;
    int standby = 0, battle = 0;
    for (int k = 0; k < CHAR_MAXPETHAVE; ++k) {
        int s = asked[k];
        const int base = s & ~kWalkBit;
        if (base < kStateNone || base > kStateLast) return false;
        if (base == kStateStandby) ++standby;
        if (base == kStateBattle) {
            ++battle;
            r->battleSlot = k;
        }
        if (base == kStateRest) s = base;
        if (s & kWalkBit) {
            if (r->walkingSlot != -1) return false;
            if (!PET_hasWalkTech(owner, k)) return false;
            if (riding)
                s = base;
            else
                r->walkingSlot = k;
        }
        r->state[k] = s;
    }
    if (battle > 1 || standby > kMostStandby || (standby == kMostStandby && battle > 0)) return false;
    if (riding && r->battleSlot != owner->data[CHAR_RIDEPET]) return false;
    return true;
}

// A cell with a character other than a player on it.
bool holdsNonPlayer(int mapSet, int floor, int x, int y) {
    const FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (!f || !f->link || x < 0 || y < 0 || x >= f->xsize || y >= f->ysize) return false;
    for (const ObjectRecord* o = f->link[x + y * f->xsize]; o; o = o->next) {
        if (o->type != OBJTYPE_CHARA) continue;
        const Chara* c = CHAR_getCharPointer(o->index);
        if (c && c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return true;
    }
    return false;
}

// Puts the pet of slot k on the cell in front of its owner; false when it cannot lie there.
bool putDown(Chara* owner, Chara* pet, int k, Request* r) {
    const int d = ((owner->data[CHAR_DIR] % kDirections) + kDirections) % kDirections;
    const int mapSet = owner->data[CHAR_MAPID], floor = owner->data[CHAR_FLOOR];
    const int x = owner->data[CHAR_X] + CHAR_directionTable[d].dx;
    const int y = owner->data[CHAR_Y] + CHAR_directionTable[d].dy;
    if (!MAP_walkAble(mapSet, floor, x, y) || mapSet == MAPSET_HOUSE || holdsNonPlayer(mapSet, floor, x, y))
        return false;
    const int zero = 0;
    if (NPC_Lua_CallEvent3(Script_Lua, LuaEvent::PetFieldEvent, &zero, owner->data[CHAR_INDEX],
                           pet->data[CHAR_INDEX], k) < 0)
        return false;
    if (CHAR_getPet(owner, k) != pet || !CHAR_CheckCharPointer(pet)) return false;
    const ObjectRecord templ = OBJECT_makeAt(OBJTYPE_CHARA, pet->data[CHAR_INDEX], mapSet, floor, x, y);
    const int obj = OBJECT_addObject(&templ);
    if (obj < 0) return false;
    pet->data[CHAR_OBJINDEX] = obj;
    pet->data[CHAR_MAPID] = mapSet;
    pet->data[CHAR_FLOOR] = floor;
    pet->data[CHAR_X] = x;
    pet->data[CHAR_Y] = y;
    pet->data[CHAR_DIR] = (owner->data[CHAR_DIR] + 4) % kDirections;
    pet->data[CHAR_POSE] = -1;
    pet->data[CHAR_PET_KEEPSTILL] = 1;
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = kStateRest;
    if (owner->data[CHAR_RIDEPET] == k) PET_recallWalkingPet(owner);
    if (r->battleSlot == k || owner->data[CHAR_DEFAULTPET] == k) {
        r->battleSlot = r->battleSlot == k ? -1 : r->battleSlot;
        owner->data[CHAR_DEFAULTPET] = -1;
    }
    if (r->walkingSlot == k || owner->data[CHAR_WALKINGPET] == k) {
        r->walkingSlot = r->walkingSlot == k ? -1 : r->walkingSlot;
        if (owner->data[CHAR_WALKINGPET] == k) {
            owner->data[CHAR_WALKINGPET] = -1;
            CHAR_sendObjectToAround(owner->data[CHAR_OBJINDEX]);
        }
    }
    CHAR_sendObjectToAround(obj);
    ObjectTable[obj].deltime = NowTime.sec;
    PET_logAction(owner, pet, "Field");
    return true;
}

}  // namespace

int PET_setPetStates(Chara* owner, int s0, int s1, int s2, int s3, int s4) {
    if (!isPlayer(owner) || owner->data[CHAR_BATTLEMODE] != 0) return 0;
    if (dropStrangers(owner)) return 0;
    const int asked[CHAR_MAXPETHAVE] = {s0, s1, s2, s3, s4};
    Request r;
    if (!readRequest(owner, asked, &r)) return 0;
    int result = 1;
    for (int k = 0; k < CHAR_MAXPETHAVE; ++k) {
        int state = r.state[k];
        Chara* pet = CHAR_getPet(owner, k);
        if (!pet || !CHAR_CheckCharPointer(pet)) {
            if (state != kStateNone) return 0;
            continue;
        }
        if (pet->data[CHAR_ACTIVE] == kMailActivity && state != kStateNone) return 0;
        const bool lying = pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kStateRest;
        if (state != kStateRest && lying) CHAR_removePetObject(owner, k);
        if (state == kStateRest && !lying && !putDown(owner, pet, k, &r)) {
            result = -1;
            // The field script may have taken the pet or ended its owner: neither is touched again.
            if (!isPlayer(owner)) return result;
            if (CHAR_getPet(owner, k) != pet) continue;
            state = kStateNone;
        }
        if (CHAR_getFlg(__FILE__, __LINE__, pet, CHAR_FLG_DIED)) return 0;
        pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = state;
        CHAR_sendIsSy(owner, k, kStateMask);
    }
    owner->data[CHAR_DEFAULTPET] = r.battleSlot;
    if (r.walkingSlot != owner->data[CHAR_WALKINGPET]) {
        if (owner->data[CHAR_WALKINGPET] == -1) {
            owner->data[CHAR_WALKINGPETDIR] = -1;
            owner->data[CHAR_WALKINGPETPREVDIR] = owner->data[CHAR_DIR];
        }
        owner->data[CHAR_WALKINGPET] = r.walkingSlot;
        CHAR_sendObjectToAround(owner->data[CHAR_OBJINDEX]);
        CHAR_sendPetInjuryAction(owner, r.walkingSlot);
    }
    return result;
}
