// The Pet script module: the growth ranks of pets and enemies, rebirth, pending level-ups, a pet's
// owner, the ten technique slots of a pet, and moving items between a player's bag and its pets.

#include <algorithm>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/enemy.h"
#include "char/pet.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "lua/lua_services.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

// Owners a script names: 0 the player, 1-4 the pets of pet slots 0-3.
constexpr int kScriptOwnerMax = 4;

constexpr const char* kUnit = "lua/npc_lua_pet";
constexpr int kRankNum = 5;        // vital, strength, toughness, quickness, magic
constexpr int kRebirthBonus = 10;  // growth points a reborn pet draws at random
constexpr int kRebirthWeight = 2000;
constexpr int kLevelUpLoyalty = 500;
constexpr int kTechSlots = 10;
constexpr int kAllFields = -1;  // the status mask of every field

// ---- arguments --------------------------------------------------------------------------------

// Exactly `count` arguments (`least` to `count` when given) and non-nil arguments 1 .. `nonNil`.
void checkArgs(lua_State* L, int count, int nonNil = 1, int least = -1) {
    LUA_checkArgRange(L, least < 0 ? count : least, count);
    for (int i = 1; i <= nonNil; ++i)
        if (lua_isnoneornil(L, i)) LUA_argError(L, 1, LUA_MSG_NILCHAR);
}

// Arguments 1 .. n read through the shared number reader; false when one is no 32-bit number.
bool readNumbers(lua_State* L, int n, int32_t* out) {
    for (int i = 0; i < n; ++i)
        if (!LUA_checkInt32Arg(L, i + 1, &out[i])) return false;
    return true;
}

// A usable character: inside the table, in use and accepted by CHAR_CheckCharPointer.
Chara* usable(int index) {
    if (index < 0 || index >= CHAR_charaNum) return nullptr;
    Chara* c = &CHAR_charaArray[index];
    return c->data[CHAR_USE] && CHAR_CheckCharPointer(c) ? c : nullptr;
}

// The opening of most Pet functions: exactly `count` arguments, a non-nil index, arguments 1 .. `count`
// numbers (read into `a`), then a usable character at the index. Null with -1 (not a number) or -2 (not
// usable) pushed.
Chara* petCall(lua_State* L, int count, int32_t* a) {
    checkArgs(L, count);
    if (!readNumbers(L, count, a)) return LUA_pushCode(L, -1), nullptr;
    Chara* c = usable(a[0]);
    if (!c) LUA_pushCode(L, -2);
    return c;
}

bool isPet(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET;
}
bool hasRanks(const Chara* c) {
    return isPet(c) || c->data[CHAR_WHICHTYPE] == CHAR_TYPEENEMY;
}
bool rankInRange(int n) {
    return n >= 1 && n <= kRankNum;
}

const EnemyBaseRecord* templateOf(const Chara* c) {
    const int baseId = c->data[isPet(c) ? CHAR_PET_ID : CHAR_ENEMY_BASEID];
    return ENEMY_getEnemyBase(ENEMY_getEnemyBaseIndexById(baseId));
}

// (character, rank n) -> the rank's value; -1 not a number, -2 not usable, -3 neither enemy nor
// pet, -4 n outside 1-5.
int petGetArtRank(lua_State* L) {
    int32_t a[2];
    const Chara* c = petCall(L, 2, a);
    if (!c) return 1;
    if (!hasRanks(c)) return LUA_pushCode(L, -3);
    if (!rankInRange(a[1])) return LUA_pushCode(L, -4);
    return LUA_pushDone(L, PET_getGrowthRank(c, a[1]));
}

// (character, rank n, value) -> 0; -1, -2, -3 as above, -4 value outside 0 .. maxallocpoint, -5 n
// outside 1-5.
int petSetArtRank(lua_State* L) {
    int32_t a[3];
    Chara* c = petCall(L, 3, a);
    if (!c) return 1;
    if (!hasRanks(c)) return LUA_pushCode(L, -3);
    if (a[2] < 0 || a[2] > GameRules.maxallocpoint) return LUA_pushCode(L, -4);
    if (!rankInRange(a[1])) return LUA_pushCode(L, -5);
    PET_setGrowthRank(c, a[1], a[2]);
    return LUA_pushDone(L, 0);
}

// (character, rank n) -> the template's base growth of rank n plus 2; -1, -2, -3 as above, -4 n
// outside 1-5, -5 no template for the character's base id.
int petFullArtRank(lua_State* L) {
    int32_t a[2];
    const Chara* c = petCall(L, 2, a);
    if (!c) return 1;
    if (!hasRanks(c)) return LUA_pushCode(L, -3);
    if (!rankInRange(a[1])) return LUA_pushCode(L, -4);
    const EnemyBaseRecord* base = templateOf(c);
    if (!base) return LUA_pushCode(L, -5);
    return LUA_pushDone(L, static_cast<int64_t>(base->data[ENEMYBASE_VITAL + a[1] - 1]) + 2);
}

// ---- owner and pet slots ----------------------------------------------------------------------

// The owner's pet slot 0-4 holding the pet, or -1.
int slotOf(Chara* owner, const Chara* pet) {
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s)
        if (CHAR_getPet(owner, s) == pet) return s;
    return -1;
}

void sendPetSlot(Chara* owner, int slot) {
    CHAR_sendIsSy(owner, slot, kAllFields);
    CHAR_sendPetData(owner, slot);
    CHAR_sendPetSkills(owner, slot);
}

// The pet's owner when it names a usable character.
Chara* ownerOf(const Chara* pet) {
    Chara* owner = CHAR_getPtr<Chara>(pet, CHAR_PET_OWNER_PTR);
    return owner && owner->data[CHAR_USE] && CHAR_CheckCharPointer(owner) ? owner : nullptr;
}

// Sends the pet's slot to its owner when the pet sits in one of the owner's pet slots.
void sendToOwner(const Chara* pet) {
    Chara* owner = ownerOf(pet);
    const int slot = owner ? slotOf(owner, pet) : -1;
    if (slot >= 0) sendPetSlot(owner, slot);
}

// The owner and pet of ReBirth and UpPet; false with the code pushed when they do not qualify.
bool ownerAndPet(lua_State* L, Chara** owner, Chara** pet) {
    checkArgs(L, 2, 2);
    int32_t a[2];
    if (!readNumbers(L, 2, a)) return LUA_pushCode(L, -1), false;
    *owner = usable(a[0]);
    if (!*owner) return LUA_pushCode(L, -2), false;
    *pet = usable(a[1]);
    if (!*pet) return LUA_pushCode(L, -3), false;
    if (!isPet(*pet)) return LUA_pushCode(L, -4), false;
    return true;
}

int32_t saturated(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// (owner, pet) -> 1: the pet starts again at level 1 with its ranks and ten random bonus points in
// its base values; -1 .. -4 as ownerAndPet, -5 no template for the pet's base id.
int petReBirth(lua_State* L) {
    Chara *owner = nullptr, *pet = nullptr;
    if (!ownerAndPet(L, &owner, &pet)) return 1;
    const EnemyBaseRecord* base = templateOf(pet);
    if (!base) return LUA_pushCode(L, -5);
    int32_t* d = pet->data;
    d[CHAR_EXP] = 0;
    d[CHAR_LEVELUPPOINT] = 0;
    d[CHAR_LV] = 1;
    int64_t rank[kRankNum];
    for (int n = 1; n <= kRankNum; ++n) rank[n - 1] = PET_getGrowthRank(pet, n);
    for (int i = 0; i < kRebirthBonus; ++i) ++rank[UTIL_random(0, kRankNum - 1)];
    d[CHAR_PET_MAXWEIGHT] = kRebirthWeight;
    const int64_t m = int64_t{d[CHAR_LV] - 1} * base->data[ENEMYBASE_BPRANGE] + base->data[ENEMYBASE_BP];
    for (int i = 0; i < kRankNum; ++i) d[CHAR_VITAL + i] = saturated(rank[i] * m);
    CHAR_updateParameters(pet);
    d[CHAR_HP] = d[CHAR_MAXHP];
    d[CHAR_FP] = d[CHAR_MAXFP];
    const int slot = slotOf(owner, pet);
    if (slot >= 0) sendPetSlot(owner, slot);
    return LUA_pushDone(L, 1);
}

// (owner, pet) -> 0: the level-ups the pet's experience has earned grow it; -1 .. -4 as
// ownerAndPet, -5 the pet is in none of the owner's pet slots.
int petUpPet(lua_State* L) {
    Chara *owner = nullptr, *pet = nullptr;
    if (!ownerAndPet(L, &owner, &pet)) return 1;
    const int slot = slotOf(owner, pet);
    if (slot < 0) return LUA_pushCode(L, -5);
    const int ownerIndex = owner->data[CHAR_INDEX], petIndex = pet->data[CHAR_INDEX];
    const int count = CHAR_getLevelUpCount(pet);
    if (count > 0 && NPC_Lua_GetEventFunc(LuaEvent::PetLevelUpEvent)) {
        NPC_Lua_NL_PetLevelUpCallBack(owner, pet, count);
        // The handler is a script: it may have freed or given away the pet or its owner.
        if (!usable(ownerIndex) || !usable(petIndex) || slotOf(owner, pet) != slot) return LUA_pushDone(L, 0);
    }
    for (int i = 0; i < count; ++i) {
        PET_randomizeGrowth(pet);
        CHAR_addPetLoyalty(pet, kLevelUpLoyalty);
    }
    CHAR_sendPetLevelUpPoint(owner, slot, 1);
    CHAR_updateParameters(pet);
    const int def = 0;
    NPC_Lua_CallEvent2(Script_Lua, LuaEvent::CharaAfterUpLevelEvent, &def, pet->data[CHAR_INDEX], 0);
    sendPetSlot(owner, slot);
    CHAR_sendPetInjuryAction(owner, slot);
    return LUA_pushDone(L, 0);
}

// (pet) -> the owner's index; -1 not a number, or no usable owner with an own index of 0 or more;
// -2 not usable; -3 not a pet.
int petGetOwner(lua_State* L) {
    int32_t a[1];
    const Chara* pet = petCall(L, 1, a);
    if (!pet) return 1;
    if (!isPet(pet)) return LUA_pushCode(L, -3);
    const Chara* owner = ownerOf(pet);
    if (!owner || owner->data[CHAR_INDEX] < 0) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, owner->data[CHAR_INDEX]);
}

// ---- techniques -------------------------------------------------------------------------------

// The pet of argument 1 when it is usable and a pet.
Chara* techPet(int32_t index) {
    Chara* pet = usable(index);
    return pet && isPet(pet) ? pet : nullptr;
}

// (pet, technique id [, slot]) -> 1 added; 0 a failure (no number, no usable pet, an unknown
// technique, no free slot, a slot outside 0-9); -5 the slot is taken.
int petAddSkill(lua_State* L) {
    const int n = lua_gettop(L);
    checkArgs(L, 3, 1, 2);
    int32_t a[3] = {0, 0, -1};
    const bool withSlot = n == 3 && !lua_isnil(L, 3);
    if (!readNumbers(L, withSlot ? 3 : 2, a)) return LUA_pushCode(L, 0);
    Chara* pet = techPet(a[0]);
    if (!pet || TECH_getTechIndex(a[1]) == -1) return LUA_pushCode(L, 0);
    int slot = a[2];
    if (!withSlot) {
        slot = -1;
        for (int s = 0; s < kTechSlots && slot < 0; ++s)
            if (CHAR_getSkillId(kUnit, __LINE__, pet, s) == -1) slot = s;
        if (slot < 0) return LUA_pushCode(L, 0);
    } else if (slot < 0 || slot >= kTechSlots) {
        CHAR_getSkillId(kUnit, __LINE__, pet, slot);  // the accessor reports the bad slot
        return LUA_pushCode(L, 0);
    } else if (CHAR_getSkillId(kUnit, __LINE__, pet, slot) != -1) {
        return LUA_pushCode(L, -5);
    }
    CHAR_setSkillId(kUnit, __LINE__, pet, slot, a[1]);
    CHAR_addSkill(kUnit, __LINE__, pet, slot);  // the next sequence number
    sendToOwner(pet);
    CHAR_updateParameters(pet);
    return LUA_pushDone(L, 1);
}

// (pet, slot) -> 1 the slot emptied (its sequence number stays); 0 a failure.
int petDelSkill(lua_State* L) {
    checkArgs(L, 2);
    int32_t a[2];
    if (!readNumbers(L, 2, a)) return LUA_pushCode(L, 0);
    Chara* pet = techPet(a[0]);
    if (!pet || a[1] < 0 || a[1] >= kTechSlots) return LUA_pushCode(L, 0);
    CHAR_setSkillId(kUnit, __LINE__, pet, a[1], -1);
    sendToOwner(pet);
    return LUA_pushDone(L, 1);
}

// (pet, slot) -> the technique id there, -1 empty; -1 not a number, -2 not usable, -3 not a pet,
// -4 a slot outside 0-9.
int petGetSkill(lua_State* L) {
    int32_t a[2];
    Chara* pet = petCall(L, 2, a);
    if (!pet) return 1;
    if (!isPet(pet)) return LUA_pushCode(L, -3);
    if (a[1] < 0 || a[1] >= kTechSlots) return LUA_pushCode(L, -4);
    return LUA_pushDone(L, CHAR_getSkillId(kUnit, __LINE__, pet, a[1]));
}

// ---- pet equipment ----------------------------------------------------------------------------

// Pet.MoveItem(charIndex, fromOwner, fromSlot, toOwner, toSlot): 1 when the item moved, 0 otherwise;
// -1 bad character, -2 / -3 a slot outside the item slots, -4 / -5 an owner outside 0-4; an argument
// that is no 32-bit number raises its argument error. Slots are absolute: bag pages are not applied.
int petMoveItem(lua_State* L) {
    LUA_checkArgCount(L, 5);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    int32_t a[5];
    for (int i = 0; i < 5; ++i) a[i] = LUA_needInt32Arg(L, i + 1);
    Chara* c = LUA_charAt(a[0], __FILE__, __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    const int fromOwner = a[1], fromSlot = a[2], toOwner = a[3], toSlot = a[4];
    const int slots = CHAR_itemSlotNum();
    if (fromSlot < 0 || fromSlot >= slots) return LUA_pushCode(L, -2);
    if (toSlot < 0 || toSlot >= slots) return LUA_pushCode(L, -3);
    if (fromOwner < 0 || fromOwner > kScriptOwnerMax) return LUA_pushCode(L, -4);
    if (toOwner < 0 || toOwner > kScriptOwnerMax) return LUA_pushCode(L, -5);
    return LUA_pushDone(L, PETEQUIP_moveItem(c, fromOwner, fromSlot, toOwner, toSlot) == 1 ? 1 : 0);
}

}  // namespace

const luaL_Reg LuaModule_Pet[] = {
    {"GetArtRank", LUA_GUARD(petGetArtRank)},
    {"SetArtRank", LUA_GUARD(petSetArtRank)},
    {"FullArtRank", LUA_GUARD(petFullArtRank)},
    {"ReBirth", LUA_GUARD(petReBirth)},
    {"UpPet", LUA_GUARD(petUpPet)},
    {"GetOwner", LUA_GUARD(petGetOwner)},
    {"AddSkill", LUA_GUARD(petAddSkill)},
    {"DelSkill", LUA_GUARD(petDelSkill)},
    {"GetSkill", LUA_GUARD(petGetSkill)},
    {"GetUUID", LUA_GUARD(LUA_charGetUUID)},
    // PENDING(lua): Pet.SetUUID comes with the script identifier rows.
    {"MoveItem", LUA_GUARD(petMoveItem)},
    {nullptr, nullptr},
};
