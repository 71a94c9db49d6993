// The Char functions of a player's pets, its party and its memberships: the carried, bank and house
// pets, taking pets away or putting them on the ground, reading and breaking up a party, warping with
// the party, and the battle and guild a character belongs to.

#include "lua/lua_char_pets.h"

#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "char/pet.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"

namespace {

constexpr int kMsgPetHandedOver = 1213;  // "交出了 %s 。"
constexpr int kHandOverColor = 4;
constexpr int kAllFields = -1;    // every field of the pet slot's status text
constexpr int kStateMask = 0x0f;  // the departure state without the walking bit
constexpr int kStateBattle = 2;
constexpr int kStateRest = CHAR_PETWALK_WALKING;  // put on the ground beside the owner
constexpr int kStateWalking = CHAR_PETWALK_ASKS_TO_WALK;
constexpr int kHousePets = CHAR_MAXHOUSEPETHAVE;

bool isPlayer(const Chara* c) {
    return CHAR_CheckPlayerPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c);
}

bool petSlotInRange(int slot) {
    return slot >= 0 && slot < CHAR_MAXPETHAVE;
}

// The valid pet of a carried slot 0-4 of the character, or null.
Chara* carriedPet(Chara* c, int slot) {
    Chara* pet = CHAR_getPet(c, slot);
    return pet && CHAR_CheckCharPointer(pet) ? pet : nullptr;
}

int indexOf(const Chara* c) {
    return c->data[CHAR_INDEX];
}

// Takes the pet of a carried slot away from its owner for good: off the ground, off the ride, logged,
// out of the slot with a notice, its battle and walking marks cleared, the client told, the entry ended.
void removeCarriedPet(Chara* owner, int slot, Chara* pet, const char* reason) {
    if (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kStateRest) CHAR_removePetObject(owner, slot);
    if (owner->data[CHAR_RIDEPET] == slot) PET_recallWalkingPet(owner);
    PET_logAction(owner, pet, reason);
    CHAR_setPet(owner, slot, nullptr);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgPetHandedOver, CHAR_getChar(pet, CHAR_NAME));
    CHAR_talkToCliNoSpeaker(owner, text, kHandOverColor);
    const int state = pet->data[CHAR_PET_DEPARTUREBATTLESTATUS];
    if ((state & kStateMask) == kStateBattle) owner->data[CHAR_DEFAULTPET] = -1;
    if (state & kStateWalking) {
        owner->data[CHAR_WALKINGPET] = -1;
        CHAR_sendObjectToAround(owner->data[CHAR_OBJINDEX]);
    }
    CHAR_sendIsSy(owner, slot, kAllFields);
    CHAR_freeChara(pet);
}

// ---- the level a pet must have for DelPet, by its mode -----------------------------------------------
bool atMost(int level, int wanted) {
    return level <= wanted;
}
bool equalTo(int level, int wanted) {
    return level == wanted;
}
bool atLeast(int level, int wanted) {
    return level >= wanted;
}
constexpr bool (*kLevelMatch[])(int, int) = {atMost, equalTo, atLeast};
constexpr int kLevelModes = static_cast<int>(sizeof kLevelMatch / sizeof kLevelMatch[0]);

// The guild block of a player, null for any other character.
CharaPlayerAux* guildOf(Chara* c) {
    return isPlayer(c) ? CHAR_getPlayerAux(c) : nullptr;
}

}  // namespace

// (index, slot) -> the pet's index
int LUA_charGetPet(lua_State* L) {
    int32_t n[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    if (!petSlotInRange(n[1])) return LUA_pushCode(L, -4);
    Chara* pet = carriedPet(c, n[1]);
    if (!pet) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, indexOf(pet));
}

// (index, slot) -> the enemy id the pet was made from
int LUA_charGetPetEnemyId(lua_State* L) {
    int32_t n[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, n, -1, -2, LUA_checkInt32Arg);
    if (!c) return 1;
    if (!petSlotInRange(n[1])) return LUA_pushCode(L, -4);
    Chara* pet = carriedPet(c, n[1]);
    if (!pet) return LUA_pushCode(L, -3);
    return LUA_pushDone(L, pet->data[CHAR_PET_ID]);
}

// (index, enemyId) -> the first slot whose pet has that enemy id
int LUA_charHavePet(lua_State* L) {
    int32_t n[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    for (int slot = 0; slot < CHAR_MAXPETHAVE; ++slot) {
        Chara* pet = carriedPet(c, slot);
        if (pet && pet->data[CHAR_PET_ID] == n[1]) return LUA_pushDone(L, slot);
    }
    return LUA_pushCode(L, -1);
}

// (index) -> the occupied pet slots
int LUA_charPetNum(lua_State* L) {
    int32_t n[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, n, -1, -2, LUA_checkInt32Arg);
    if (!c) return 1;
    if (!isPlayer(c)) return LUA_pushDone(L, 0);
    int count = 0;
    for (Chara* pet : CHAR_getPlayerExt(c)->pets)
        if (pet) ++count;
    return LUA_pushDone(L, count);
}

// (index, i) -> the index of bank pet i
int LUA_charGetPoolPet(lua_State* L) {
    int32_t n[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    if (n[1] < 0 || n[1] >= CHAR_poolPetNum()) return LUA_pushCode(L, -4);
    Chara* pet = CHAR_getPoolPet(c, n[1]);
    if (!pet || !CHAR_CheckCharPointer(pet)) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, indexOf(pet));
}

// (index, i) -> the index of house pet i; only players keep house pets
int LUA_charGetHousePet(lua_State* L) {
    int32_t n[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    if (!isPlayer(c)) return LUA_pushCode(L, -3);
    if (n[1] < 0 || n[1] >= kHousePets) return LUA_pushCode(L, -4);
    Chara* pet = CHAR_getPlayerExt(c)->housePets[n[1]];
    if (!pet || !CHAR_CheckCharPointer(pet)) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, indexOf(pet));
}

// (index, slot) -> 1 put onto the map, 0 refused
int LUA_charDropPet(lua_State* L) {
    int32_t n[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    if (!petSlotInRange(n[1])) return LUA_pushCode(L, -1);
    if (!carriedPet(c, n[1])) return LUA_pushCode(L, -4);
    return LUA_pushDone(L, PET_dropPet(c, n[1], -1, -1, -1, -1));
}

// (index, enemyId, level, mode) -> 0 when the first matching pet was taken away
int LUA_charDelPet(lua_State* L) {
    int32_t n[4];
    Chara* c = LUA_CHAR_CALL(L, 4, 4, 4, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    const int mode = n[3];
    if (mode < 0 || mode >= kLevelModes) return LUA_pushCode(L, -1);
    for (int slot = 0; slot < CHAR_MAXPETHAVE; ++slot) {
        Chara* pet = carriedPet(c, slot);
        if (!pet || pet->data[CHAR_PET_ID] != n[1] || !kLevelMatch[mode](pet->data[CHAR_LV], n[2])) continue;
        removeCarriedPet(c, slot, pet, "npc_lua:NPC_DelPet");
        return LUA_pushDone(L, 0);
    }
    return LUA_pushCode(L, -1);
}

// (index, slot) -> 1 when the slot's pet was taken away, 0 for an empty slot
int LUA_charDelSlotPet(lua_State* L) {
    int32_t n[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    if (!petSlotInRange(n[1])) return LUA_pushCode(L, -1);
    Chara* pet = carriedPet(c, n[1]);
    if (!pet) return LUA_pushCode(L, 0);
    removeCarriedPet(c, n[1], pet, "npc_lua:NPC_DelSlotPet");
    return LUA_pushDone(L, 1);
}

// (index, i) -> the index of party member i (0 the leader)
int LUA_charGetPartyMember(lua_State* L) {
    int32_t n[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    if (c->data[CHAR_PARTYMODE] == CHAR_PARTY_NONE) return LUA_pushDone(L, -1);
    if (n[1] < 0 || n[1] >= CHAR_PARTYMAX) return LUA_pushCode(L, -4);
    Chara* members[CHAR_PARTYMAX];
    const int count = CHAR_getPartyArray(c, members);
    if (count == 0) return LUA_pushDone(L, 0);
    Chara* m = members[n[1]];
    return LUA_pushDone(L, m && CHAR_CheckCharPointer(m) ? indexOf(m) : -1);
}

// (index) -> the party's size, -1 alone
int LUA_charPartyNum(lua_State* L) {
    int32_t n[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    Chara* members[CHAR_PARTYMAX];
    const int count = CHAR_getPartyArray(c, members);
    return LUA_pushDone(L, count == 1 ? -1 : count);
}

// (index) -> 1 when the discharge acted on a player. A member's call goes to its leader, and a leader's
// discharge releases every member at once: the script breaks up the whole party.
int LUA_charDischargeParty(lua_State* L) {
    int32_t n[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    if (c->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT) {
        Chara* leader = CHAR_getPartyLeader(CHAR_getPlayerExt(c), CHAR_PARTY_CLIENT);
        if (leader && CHAR_CheckCharPointer(leader)) c = leader;
    }
    // A member whose leader is gone only loses its party mark; the discharge answers 0 for it.
    return LUA_pushDone(L, CHAR_DischargeParty(c, 0) ? 1 : 0);
}

// (index, mapSet, floor, x, y) -> 1 warped with the party, 0 not a walkable cell
int LUA_charWarp(lua_State* L) {
    int32_t n[5];
    Chara* c = LUA_CHAR_CALL(L, 5, 5, 5, n, -1, -2, LUA_checkInt32Arg);
    if (!c) return 1;
    if (!MAP_IsValidCoordinate(n[1], n[2], n[3], n[4]) || !MAP_walkAble(n[1], n[2], n[3], n[4]))
        return LUA_pushDone(L, 0);
    // A member that could not be moved is reported as not warped rather than as a success.
    return LUA_pushDone(L, CHAR_warpWithParty(c, n[1], n[2], n[3], n[4]) ? 1 : 0);
}

// (index) -> the battle index, -1 not in battle
int LUA_charGetBattleIndex(lua_State* L) {
    int32_t n[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    return LUA_pushDone(L, c->data[CHAR_BATTLEINDEX]);
}

// (index) -> the guild id, -1 none; only players have a guild block
int LUA_charGetGuildID(lua_State* L) {
    int32_t n[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    CharaPlayerAux* g = guildOf(c);
    if (!g) return LUA_pushCode(L, -3);
    return LUA_pushDone(L, g->data[CHAR_AUX_GUILDID]);
}

// (index) -> 1 in a guild, else -1
int LUA_charHaveGuild(lua_State* L) {
    int32_t n[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    CharaPlayerAux* g = guildOf(c);
    if (!g) return LUA_pushCode(L, -3);
    return LUA_pushDone(L, g->data[CHAR_AUX_GUILDID] != -1 ? 1 : -1);
}

// (index) -> the guild title number, -1 for a guild id of 0 or below
int LUA_charGetGuildTitle(lua_State* L) {
    int32_t n[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, n, -2, -3, LUA_checkInt32Arg);
    if (!c) return 1;
    CharaPlayerAux* g = guildOf(c);
    if (!g) return LUA_pushCode(L, -3);
    if (g->data[CHAR_AUX_GUILDID] <= 0) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, g->data[CHAR_AUX_TITLEID]);
}
