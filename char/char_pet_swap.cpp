// Swapping two of a player's pet slots: the pets change places and the marks that name a slot follow
// their pet, then the client gets both slots anew.

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"

namespace {

constexpr int kAllFields = -1;  // every field of the slot's status text

// The owner slots that name a pet slot: the battle pet, the walking pet and the ride pet.
constexpr int kSlotMarks[] = {CHAR_DEFAULTPET, CHAR_WALKINGPET, CHAR_RIDEPET};

bool inRange(int slot) {
    return slot >= 0 && slot < CHAR_MAXPETHAVE;
}

// Everything the client shows of one pet slot.
void sendSlot(Chara* c, int slot) {
    CHAR_sendIsSy(c, slot, kAllFields);
    CHAR_sendPetData(c, slot);
    CHAR_sendPetSkills(c, slot);
    CHAR_sendPetLevelUpPoint(c, slot, 1);
    if (c->data[CHAR_FD] >= 0 && !CHAR_getPlayerExt(c)->dummy) CHAR_sendPetItemSlots(c, slot);
}

}  // namespace

int CHAR_swapPetSlot(Chara* c, int a, int b) {
    if (!c || !CHAR_CheckPlayerPointer(c) || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    if (!ext || c->data[CHAR_BATTLEMODE] != 0 || !inRange(a) || !inRange(b) || !ext->pets[a]) return 0;
    Chara* moved = ext->pets[a];
    ext->pets[a] = ext->pets[b];
    ext->pets[b] = moved;
    for (int mark : kSlotMarks) {
        if (c->data[mark] == a)
            c->data[mark] = b;
        else if (c->data[mark] == b)
            c->data[mark] = a;
    }
    sendSlot(c, a);
    sendSlot(c, b);
    return 1;
}
