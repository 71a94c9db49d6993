// Which character of a player's target list a technique or an item may act on now: the list was
// built when the client asked for it, and the characters on it may have moved or changed since.

#include "skill/skill_services.h"

#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_recalc.h"
#include "char/char_target.h"
#include "npc/npc_services.h"

namespace {

// A pet in this state is no target of its own.
constexpr int kPetStateResting = CHAR_PETWALK_WALKING;

bool straightAhead(const Chara* user, const Chara* c) {
    return NPC_isInFrontOf(user, c, 1) != 0;
}

}  // namespace

Chara* TECH_getTargetChara(Chara* chara, int position) {
    if (!chara || position < 0 || position >= CHAR_TARGETLISTMAX) return nullptr;
    Chara* t = CHAR_getTargetListEntry(chara, position);
    if (!t) return nullptr;
    if (t == chara) return t;
    if (!CHAR_CheckCharPointer(t)) return nullptr;
    switch (t->data[CHAR_WHICHTYPE]) {
        case CHAR_TYPEPLAYER:
            if (CHAR_isPartyMember(chara, t)) return t;
            return straightAhead(chara, t) && t->data[CHAR_BATTLEMODE] == 0 &&
                           !CHAR_getWorkFlg(__FILE__, __LINE__, t, CHAR_WORKFLG_INVISIBLE)
                       ? t
                       : nullptr;
        case CHAR_TYPEPET: {
            Chara* owner = CHAR_getPetOwner(t);
            if (owner && CHAR_CheckCharPointer(owner) &&
                t->data[CHAR_PET_DEPARTUREBATTLESTATUS] != kPetStateResting)
                return owner == chara || CHAR_isPartyMember(chara, owner) || straightAhead(chara, owner)
                           ? t
                           : nullptr;
            return straightAhead(chara, t) ? t : nullptr;
        }
        default:
            return CHAR_isTitleItem(t->data[CHAR_BASEBASEIMAGENUMBER]) && straightAhead(chara, t) ? t
                                                                                                  : nullptr;
    }
}
