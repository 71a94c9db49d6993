// The client's pet slot messages: the five pet states, swapping two pet slots and dropping a pet on the
// ground.

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_walk.h"
#include "char/pet.h"
#include "net/connect.h"
#include "net/field_actor.h"
#include "net/kwel_dispatch.h"

// LKQy <s0:i> .. <s4:i>: the states of the five pet slots.
void kwelproto_LKQy_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (c) PET_setPetStates(c, a.i(1), a.i(2), a.i(3), a.i(4), a.i(5));
}

// Ukuy <a:i> <b:i>: the pets of two slots change places.
void kwelproto_Ukuy_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (c) CHAR_swapPetSlot(c, a.i(1), a.i(2));
}

// FvWm <x:i> <y:i> <pet slot:i>: drops the pet beside the character.
void kwelproto_FvWm_recv(int fd, const KwelArgs& a) {
    Chara* c = kwelproto_fieldActor(fd, a);
    if (!c) return;
    PET_dropPet(c, a.i(3), -1, -1, -1, -1);
}
