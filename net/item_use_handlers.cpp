// Handlers of the client messages that use, drop and pick up items and gold, and of the target-list
// requests that the use of an item leads to.

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_floor.h"
#include "char/char_target.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_use.h"
#include "net/connect.h"
#include "net/field_actor.h"
#include "net/kwel_dispatch.h"
#include "skill/skill_services.h"

namespace {

// Target codes of Ak: the character itself, its pets, its party, or a place with no character.
constexpr int kTargetSelf = 0;
constexpr int kTargetFirstPet = 1;
constexpr int kTargetLastPet = 5;
constexpr int kTargetFirstMember = 6;
constexpr int kTargetLastMember = 10;
constexpr int kTargetFirstPlace = 11;
constexpr int kTargetLastPlace = 37;

bool fallen(const Chara* c) {
    return CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED) != 0;
}

Chara* livePet(Chara* c, int petSlot) {
    Chara* pet = CHAR_getPet(c, petSlot);
    return pet && CHAR_CheckCharPointer(pet) ? pet : nullptr;
}

// Only a judged recovery item usable on the field is applied by the target answer: the answer
// comes from the client, which may name any slot.
bool fieldRecoveryItem(int item) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return false;
    if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0) return false;
    if ((ITEM_getInt(item, ITEMSET_ABLEUSEFIELD) & 1) == 0) return false;
    return ITEM_getFunctionPointer(item, ITEMSET_USEFUNC) ==
           reinterpret_cast<ItemFunction>(&ITEM_useRecovery);
}

}  // namespace

// Ak <x:i> <y:i> <slot:i> <target:i>: use the item of a slot.
void kwelproto_Ak_recv(int fd, const KwelArgs& a) {
    Chara* c = kwelproto_fieldActor(fd, a);
    if (!c || CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_INVISIBLE)) return;
    const int code = a.i(4);
    Chara* target = nullptr;
    int place = -1;
    if (code == kTargetSelf) {
        target = c;
    } else if (code >= kTargetFirstPet && code <= kTargetLastPet) {
        target = livePet(c, code - kTargetFirstPet);
        if (!target) return;
    } else if (code >= kTargetFirstMember && code <= kTargetLastMember) {
        target = CHAR_partyMember(c, code - kTargetFirstMember);
        if (!target) return;
    } else if (code >= kTargetFirstPlace && code <= kTargetLastPlace) {
        place = code - kTargetFirstPlace;
    } else {
        return;
    }
    CHAR_useItem(c, target, CHAR_clientSlotToAbsolute(c, a.i(3)), place);
}

// iVfo <x:i> <y:i> <slot:i> <target:i>: the target a recovery item is used on, from the target list.
void kwelproto_iVfo_recv(int fd, const KwelArgs& a) {
    Chara* c = kwelproto_fieldActor(fd, a);
    // A fallen character uses nothing, as with Ak.
    if (!c || fallen(c)) return;
    Chara* target = TECH_getTargetChara(c, a.i(4));
    if (!target) return;
    const int slot = CHAR_clientSlotToAbsolute(c, a.i(3));
    if (slot < 0 || slot >= CHAR_usableItemSlots(c)) return;
    if (!fieldRecoveryItem(CHAR_getItemIndex(__FILE__, __LINE__, c, slot))) return;
    ITEM_useRecoveryOnField(c, target, slot);
}

// fIM <x:i> <y:i> <direction:i> is handled with the walk messages (it turns the character too);
// it picks up through CHAR_pickUp.

// QpfE <x:i> <y:i> <kind:i> <slot:i>: drop an item; kinds 1-5 are pets, dropped elsewhere.
void kwelproto_QpfE_recv(int fd, const KwelArgs& a) {
    Chara* c = kwelproto_fieldActor(fd, a);
    if (!c) return;
    const int kind = a.i(3);
    if (kind >= 1 && kind <= 5) return;
    CHAR_dropItem(c, CHAR_clientSlotToAbsolute(c, a.i(4)));
}

// woz <x:i> <y:i> <amount:i>: drop gold.
void kwelproto_woz_recv(int fd, const KwelArgs& a) {
    Chara* c = kwelproto_fieldActor(fd, a);
    if (!c || fallen(c)) return;
    CHAR_dropGold(c, a.i(3));
}

// iET <skill slot:i>: the target list of a skill.
void kwelproto_iET_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (c) CHAR_sendTargetList(c, CHAR_TARGETLIST_SKILL, a.i(1));
}

// as: the target list of an item.
void kwelproto_as_recv(int fd, const KwelArgs&) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (c) CHAR_sendTargetList(c, CHAR_TARGETLIST_USE, -1);
}

// McVa <place:i>  ->  ND: the details of a place of the target list.
void kwelproto_McVa_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (c) CHAR_sendCharListReply(c, a.i(1), CHAR_LISTREPLY_ND);
}

// mjCv <place:i>  ->  nFV.
void kwelproto_mjCv_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (c) CHAR_sendCharListReply(c, a.i(1), CHAR_LISTREPLY_NFV);
}
