// The end of a ride: the rider gets down from its ride pet, the pet takes back what it lent the rider
// and the riding skill gains from the steps ridden.

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "skill/skill_services.h"

namespace {

constexpr int kRidingSkill = 1009;
constexpr int kWalkSpeed = 100;        // the move speed of a player on foot
constexpr int kStatus2Ride = 0x40000;  // the ride field of the second status text
constexpr int kPetRideStatusMask = 31864;
constexpr int kStepsPerExp = 5;  // steps ridden for one point of riding experience

bool isPlayer(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

// A battle the rider takes part in: the ride pet's HP and FP were pooled with the rider's.
bool inBattle(const Chara* c) {
    const int mode = c->data[CHAR_BATTLEMODE];
    return mode != BATTLE_CHARMODE_NONE && mode != BATTLE_CHARMODE_FINAL;
}

// The steps ridden turn into experience of the first skill slot holding the riding skill.
void addRidingExp(Chara* rider) {
    const int slots = CHAR_skillSlotNum();
    for (int slot = 0; slot < slots; ++slot) {
        if (CHAR_getSkillId(__FILE__, __LINE__, rider, slot) != kRidingSkill) continue;
        SKILL_addSkillExp(rider, SKILL_getSkillIndex(kRidingSkill), slot,
                          rider->data[CHAR_RIDECOUNT] / kStepsPerExp, nullptr, nullptr, nullptr);
        return;
    }
}

}  // namespace

void PET_recallWalkingPet(Chara* chara) {
    if (!isPlayer(chara)) return;
    const int petSlot = chara->data[CHAR_RIDEPET];
    Chara* pet = petSlot >= 0 && petSlot < CHAR_MAXPETHAVE ? CHAR_getPet(chara, petSlot) : nullptr;
    chara->data[CHAR_RIDEPET] = -1;
    chara->data[CHAR_WALKSPEED] = kWalkSpeed;
    if (!pet || !CHAR_CheckCharPointer(pet)) {
        CHAR_sendStatus2(chara, kStatus2Ride);
        return;
    }
    CHAR_sendCharaToAround(chara->data[CHAR_OBJINDEX], CHAR_ACTRIDE, 1);
    CHAR_sendInjuryAction(chara);
    CHAR_sendStatus2(chara, kStatus2Ride);

    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr);
    if (inBattle(chara)) {
        pet->data[CHAR_HP] = pet->data[CHAR_PET_RIDEHP];
        pet->data[CHAR_FP] = pet->data[CHAR_PET_RIDEFP];
    }
    CHAR_updateParameters(pet);
    CHAR_sendIsSy(chara, petSlot, kPetRideStatusMask);

    addRidingExp(chara);
    CHAR_getWalkQueue(chara)[0] = '\0';
}
