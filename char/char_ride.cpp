// Mounting a ride pet: the ride speed the ride-pet image table gives, the ride steps, the links
// between rider and pet, and what the players around are shown.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

constexpr int kRideLowColumn = 1;    // the rider's speed at technique level 1, -1 not rideable
constexpr int kRideHighColumn = 2;   // the speed at technique level 10
constexpr int kRideLevels = 10;      // technique levels the table spreads over
constexpr int kBaseRideSteps = 100;  // steps a ride lasts before the "CH:" option and the loyalty
constexpr int kLeastLoyalty = 20;    // a pet of lower loyalty still carries this share
constexpr int kWalkingState = 16;    // the pet state of a walking pet
constexpr int kPetStateMask = 0x1000000;
constexpr int kStatus2Ride = 0x40000;  // the ride field of the second status text
constexpr int kPetRideStatusMask = 31864;
constexpr const char* kStepsKey = "CH:";

bool isPlayer(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

// The technique level the ride speed is read at: 1-10, 1 for a technique the table does not know.
int rideLevel(int techIndex) {
    if (techIndex < 0) return 1;
    return std::clamp(TECH_getInt(techIndex, TECH_NECESSARYLV), 1, kRideLevels);
}

// Steps the pet carries its rider: the "CH:" option (as the script hook sees it) scaled by loyalty.
int rideSteps(Chara* rider, Chara* pet, int techIndex) {
    int64_t steps = kBaseRideSteps;
    if (techIndex >= 0) {
        const char* option = TECH_getOptionString(techIndex);
        if (option && std::string_view(option).find(kStepsKey) != std::string_view::npos)
            steps = NPC_Lua_NL_TechOptionCallBack(rider, techIndex, kStepsKey,
                                                  TECH_getOptionInt(techIndex, kStepsKey, kBaseRideSteps));
    }
    const int64_t loyalty = std::max(kLeastLoyalty, pet->data[CHAR_PET_LOYALTY]);
    const int64_t v = steps * loyalty / 100;
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A morphed rider takes its own look back before it mounts: true when it was morphed.
bool endMorph(Chara* rider) {
    if (rider->data[CHAR_MORPHSTEPS] <= 0) return false;
    rider->data[CHAR_BASEBASEIMAGENUMBER] = rider->data[CHAR_ORIGINALIMAGENUMBER];
    rider->data[CHAR_OTHERFLG] &= ~CHAR_OTHERFLG_MORPHLOOK;
    CHAR_updateParameters(rider);
    rider->data[CHAR_MORPHSTEPS] = 0;
    return true;
}

// A walking pet stops walking: true when there was one.
bool stopWalkingPet(Chara* rider) {
    const int slot = rider->data[CHAR_WALKINGPET];
    if (slot == -1) return false;
    Chara* walker = slot >= 0 && slot < CHAR_MAXPETHAVE ? CHAR_getPet(rider, slot) : nullptr;
    if (walker && CHAR_CheckCharPointer(walker)) {
        walker->data[CHAR_PET_DEPARTUREBATTLESTATUS] &= ~kWalkingState;
        CHAR_sendIsSy(rider, slot, kPetStateMask);
    }
    rider->data[CHAR_WALKINGPET] = -1;
    return true;
}

}  // namespace

int CHAR_interpolateByImage(Chara* chara, int level) {
    if (!chara) return -1;
    const int row = TECH_getRidePetRow(chara->data[CHAR_BASEBASEIMAGENUMBER]);
    if (row < 0) return -1;
    const int64_t low = TECH_getRidePetInt(row, kRideLowColumn);
    const int64_t high = TECH_getRidePetInt(row, kRideHighColumn);
    const int64_t k = level <= 0 ? 0 : std::min(level, kRideLevels) - 1;
    const int64_t v = low + (k * (high - low) + 5) / (kRideLevels - 1);
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int CHAR_setRidePet(Chara* chara, int petSlot, int techId) {
    if (!isPlayer(chara) || petSlot < 0 || petSlot >= CHAR_MAXPETHAVE) return 0;
    Chara* pet = CHAR_getPet(chara, petSlot);
    if (!pet || !CHAR_CheckCharPointer(pet)) return 0;

    chara->data[CHAR_RIDEPET] = petSlot;
    const int techIndex = TECH_getTechIndex(techId);
    chara->data[CHAR_WALKSPEED] = CHAR_interpolateByImage(pet, rideLevel(techIndex));
    chara->data[CHAR_RIDESTEPS] = rideSteps(chara, pet, techIndex);
    chara->data[CHAR_RIDECOUNT] = 0;

    const bool morphed = endMorph(chara);
    const bool walked = stopWalkingPet(chara);
    if (morphed || walked) CHAR_sendObjectToAround(chara->data[CHAR_OBJINDEX]);

    const int shown[3] = {pet->data[CHAR_BASEIMAGENUMBER], chara->data[CHAR_RIDESTEPS], -1};
    CHAR_sendObjectData(chara->data[CHAR_OBJINDEX], CHAR_ACTRIDE, shown, 3, 1);
    CHAR_sendInjuryAction(chara);
    CHAR_sendStatus2(chara, kStatus2Ride);

    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, chara);
    pet->data[CHAR_PET_RIDEHP] = pet->data[CHAR_HP];
    pet->data[CHAR_PET_RIDEHPMAX] = pet->data[CHAR_MAXHP];
    pet->data[CHAR_PET_RIDEFP] = pet->data[CHAR_FP];
    pet->data[CHAR_PET_RIDEFPMAX] = pet->data[CHAR_MAXFP];
    CHAR_updateParameters(pet);
    CHAR_sendIsSy(chara, petSlot, kPetRideStatusMask);
    return 1;
}
