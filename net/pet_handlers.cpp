// Handlers of the client messages that act on the player's pets and skill slots: naming a pet,
// ordering the skill slots and a pet's techniques, spending a pet's level-up points and using a
// technique of a skill, and moving items between the bag and the pets' item slots.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_skill_send.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/chat_skill.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "skill/skill_services.h"

namespace {

constexpr int kMsgCannotName = 784;  // "无法替宠物命名。"
constexpr int kIsSyNameMask = 0x800000;
constexpr int kPetTechPlaces = 10;
constexpr int kPetWalking = 3;  // the pet state of a pet placed beside its owner

// The skill slot of a player holding a skill, or null.
int32_t* heldSkill(Chara* c, int slot) {
    CharaPlayerExt* ext = c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER ? CHAR_getPlayerExt(c) : nullptr;
    if (!ext || slot < 0 || slot >= CHAR_skillSlotNum() || ext->skills[slot][0] == -1) return nullptr;
    return ext->skills[slot];
}

constexpr int kSkillSeqNo = 5;  // the sequence number's place in a skill slot

}  // namespace

// ycX <pet slot:i> <name:s>: the name the owner gives its pet (first "|" field, at most 31 bytes).
void kwelproto_ycX_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    const int slot = a.i(1);
    Chara* pet = CHAR_getPet(c, slot);
    if (!CHAR_CheckCharPointer(pet)) return;
    char* named = CHAR_getChar(pet, CHAR_CDKEY);
    if (named[0] && std::strcmp(named, CHAR_getChar(c, CHAR_CDKEY)) != 0) {
        CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgCannotName));
        return;
    }
    const char* text = a.s(2);
    const char* bar = std::strchr(text, '|');
    char field[1024];
    const size_t n = bar ? static_cast<size_t>(bar - text) : std::strlen(text);
    std::snprintf(field, sizeof field, "%.*s", static_cast<int>(n < sizeof field ? n : sizeof field - 1),
                  text);
    char name[CHAR_STRING_LEN];
    UTIL_strncpyDbcs(name, field, sizeof name, 1);
    char* given = CHAR_getChar(pet, CHAR_OWNTITLE);
    if (name[0] && std::strcmp(name, CHAR_getChar(pet, CHAR_NAME)) != 0) {
        std::memcpy(given, name, sizeof name);
        std::memcpy(named, CHAR_getChar(c, CHAR_CDKEY), CHAR_STRING_LEN);
    } else {
        std::memset(given, 0, CHAR_STRING_LEN);
        std::memset(named, 0, CHAR_STRING_LEN);
    }
    CHAR_sendIsSy(c, slot, kIsSyNameMask);
    if (c->data[CHAR_WALKINGPET] == slot && c->data[CHAR_PARTYMODE] == 0)
        CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
    if (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kPetWalking)
        CHAR_sendObjectToAround(pet->data[CHAR_OBJINDEX]);
}

// Noeb <slot a:i> <slot b:i>: swaps the sequence numbers of two skill slots; with b negative the
// partner is the slot whose number comes next to a's. Each refusal sends slot 0 back.
void kwelproto_Noeb_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    const int slotA = a.i(1);
    int slotB = a.i(2);
    int32_t* skillA = heldSkill(c, slotA);
    if (!skillA) {
        CHAR_sendSkillDataOne(c, 0);
        return;
    }
    if (slotB < 0) slotB = CHAR_findSkillSortPartner(c, slotA);
    int32_t* skillB = heldSkill(c, slotB);
    if (!skillB) {
        CHAR_sendSkillDataOne(c, 0);
        return;
    }
    const int32_t seq = skillA[kSkillSeqNo];
    skillA[kSkillSeqNo] = skillB[kSkillSeqNo];
    skillB[kSkillSeqNo] = seq;
    CHAR_sendSkillDataOne(c, slotB);
    CHAR_sendSkillDataOne(c, slotA);
}

// HJQp <pet slot:i> <place i:i> <place j:i>  ->  OBee: swaps two technique places of a pet; with j
// negative the neighbour of i. The pet's technique list always answers.
void kwelproto_HJQp_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    const int petSlot = a.i(1);
    Chara* pet = CHAR_getPet(c, petSlot);
    CharaPetSkills* sk = CHAR_CheckCharPointer(pet) ? CHAR_getPetSkills(pet) : nullptr;
    if (!sk) return;
    int places = pet->data[CHAR_PET_SLOT];
    if (places > kPetTechPlaces) places = kPetTechPlaces;
    const int i = a.i(2);
    int j = a.i(3);
    if (i >= 0 && i < places && sk->techId[i] != -1) {
        bool swap = true;
        if (j < 0) {
            int known = 0;
            for (int t = 0; t < places; ++t)
                if (sk->techId[t] != -1) ++known;
            j = i == 0 ? 1 : i - 1;
            swap = known > 1;
        } else if (j >= places) {
            swap = false;
        }
        if (swap) {
            const int32_t id = sk->techId[i];
            sk->techId[i] = sk->techId[j];
            sk->techId[j] = id;
        }
    }
    CHAR_sendPetSkills(c, petSlot);
}

// kjSK <pet slot:i> <stat:i>  ->  AU, sA: spends one of a pet's level-up points.
void kwelproto_kjSK_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c || c->data[CHAR_BATTLEMODE] != 0) return;
    const int petSlot = a.i(1);
    if (petSlot > CHAR_MAXPETHAVE - 1) {
        CONSOLE_yellow("\nPLVUP petindex range over!%d(charname:%s)\n", petSlot, CHAR_getChar(c, CHAR_NAME));
        return;
    }
    if (!CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED)) CHAR_allocPetPoint(c, petSlot, a.i(2));
    CHAR_sendPetLevelUpPoint(c, petSlot, 1);
}

// sM <skill slot:i> <technique slot:i> <target:i> <data:s>: the player uses a technique of a skill; the
// technique answers the client itself. The dispatcher has already unescaped the data text.
void kwelproto_sM_recv(int fd, const KwelArgs& a) {
    Chara* c = CONNECT_getCharaInWorld(fd);
    if (!c) return;
    TECH_useTech(c, a.i(1), a.i(2), a.i(3), a.s(4));
}

// Cpa <from owner:i> <from slot:i> <to owner:i> <to slot:i>: moves an item between the bag (owner 0)
// and the item slots of the pets (owners 1-5).
void kwelproto_Cpa_recv(int fd, const KwelArgs& a) {
    PETEQUIP_recvMoveItem(fd, a.i(1), a.i(2), a.i(3), a.i(4));
}
