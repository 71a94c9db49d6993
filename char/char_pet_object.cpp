// Taking a carried pet's world object off the map: the pet goes back to its owner's slot only.

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/pet.h"
#include "char/char_view.h"
#include "core/console.h"

namespace {
constexpr int kPetStatusMask = 0x1000000;  // the slot's status text of the pet
}  // namespace

void CHAR_removePetObject(Chara* chara, int petSlot) {
    if (petSlot == -1) return;
    if (petSlot < 0 || petSlot >= CHAR_MAXPETHAVE) {
        CONSOLE_printf("err %s:%d \n", __FILE__, __LINE__);
        return;
    }
    if (!chara || !CHAR_CheckPlayerPointer(chara)) return;
    Chara* pet = CHAR_getPlayerExt(chara)->pets[petSlot];
    if (!pet || !CHAR_CheckCharPointer(pet)) return;
    if (pet->data[CHAR_OBJINDEX] >= 0) {
        CHAR_ObjectDelete(pet->data[CHAR_OBJINDEX]);
        pet->data[CHAR_OBJINDEX] = -1;
    }
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0;
    CHAR_sendIsSy(chara, petSlot, kPetStatusMask);
    PET_logAction(chara, pet, "StopField");
}
