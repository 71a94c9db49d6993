// The ride technique outside battle: mounts the battle pet when crystal, pet and ride-pet image
// allow it, or dismounts a player that already rides.

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/pet.h"
#include "core/translate.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

constexpr int kMsgCrystalUnusable = 1514;  // "提示！此水晶无法使用。"
constexpr int kMsgNoRidePet = 1515;        // "提示！当前无宠物可供骑乘。"
constexpr int kMsgNoMountTech = 1516;      // "提示！此宠物没有学到座骑技能。"
constexpr int kMsgNotRideable = 1517;      // "提示！此宠物无法骑乘。"
constexpr int kRideLowColumn = 1;          // the level-1 speed of a ride-pet row, -1 not rideable
constexpr int kStatusMask = 0x400008;      // FP and the ride fields of the status text

int refuse(Chara* chara, int msg) {
    CHAR_sendSystemMessage(chara, TRANSLATE_getText(msg));
    return 0;
}

}  // namespace

int TECH_riderOnField(Chara* chara, int skillSlot, int techSlot) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return 0;
    const int techId = CHAR_getTechId(__FILE__, __LINE__, chara, skillSlot, techSlot);
    if (chara->data[CHAR_RIDEPET] != -1) {
        PET_recallWalkingPet(chara);
        return 1;
    }
    chara->data[CHAR_BATTLECOM3] = techId;
    const int cost = TECH_getFpConsume(chara);
    if (chara->data[CHAR_FP] < cost || chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    if (CHAR_getCrystalGrade(chara) <= 0) return refuse(chara, kMsgCrystalUnusable);

    const int petSlot = chara->data[CHAR_DEFAULTPET];
    Chara* pet = petSlot >= 0 && petSlot < CHAR_MAXPETHAVE ? CHAR_getPet(chara, petSlot) : nullptr;
    if (!pet || !CHAR_CheckCharPointer(pet)) return refuse(chara, kMsgNoRidePet);
    if (PET_getPetHelpTech(chara, petSlot) == -1) return refuse(chara, kMsgNoMountTech);
    const int row = TECH_getRidePetRow(pet->data[CHAR_BASEBASEIMAGENUMBER]);
    if (row < 0 || TECH_getRidePetInt(row, kRideLowColumn) == -1) return refuse(chara, kMsgNotRideable);

    if (CHAR_setRidePet(chara, petSlot, techId) == 1) {
        chara->data[CHAR_FP] -= cost;
        CHAR_sendStatus(chara, kStatusMask);
        CHAR_sendPartyMembers(chara);
    }
    return 1;
}
