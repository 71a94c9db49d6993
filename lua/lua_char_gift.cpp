// The Char functions that give items and pets to a player, take items away and find items in a bag:
// the slots change through the item and character services, the player hears a chat line of what
// happened, and the item and pet logs get their lines.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/chara_ident.h"
#include "char/enemy.h"
#include "char/pet.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_char_gift.h"
#include "lua/lua_guard.h"
#include "lua/npc_lua.h"

namespace {

constexpr int kMsgGot = 541;          // "获得 %d 个 %s。"
constexpr int kMsgGaveAway = 542;     // "交出 %d 个 %s。"
constexpr int kMsgPetsFull = 510;     // "宠物栏已满。"
constexpr int kMsgGotFullPet = 1703;  // "获得满档 %s。"
constexpr int kMsgGotPet = 1704;      // "获得 %s。"
constexpr int kColorGift = 4;
constexpr int kColorPetsFull = 0;
constexpr int kStatusAll = -1;
constexpr int kBagPageSlots = 20;
constexpr int kGrowthCount = 5;  // vitality, strength, toughness, quickness, magic
constexpr int kGrowthBonus = 2;  // full growth: each base growth value plus this
constexpr int kGrowthRandomPoints = 10;
constexpr int kGrowthShift[kGrowthCount] = {24, 18, 12, 6, 0};
constexpr const char kGiveAction[] = "GiveItem";
constexpr const char kTakeAction[] = "npc_lua.c:DelItem";
constexpr const char kPetAction[] = "npc_lua.c:NPC_GivePet";

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c);
}

// The optional integer argument `arg`, `fallback` when it was not given or is nil.
int optionalInt(lua_State* L, int arg, int fallback) {
    return lua_isnoneornil(L, arg) ? fallback : LUA_toIntClamped(L, arg);
}
bool optionalFlag(lua_State* L, int arg) {
    return lua_isnoneornil(L, arg) ? true : lua_toboolean(L, arg) != 0;
}
// The arguments of Char.GiveItem and Char.DelItem have the types they need: a number as character
// index and item id (anything else would read as 0, a real character and a real item id), a number
// or nil as count.
bool giftTypes(lua_State* L) {
    return LUA_isNumberArg(L, 1) && LUA_isNumberArg(L, 2) && (lua_isnoneornil(L, 3) || LUA_isNumberArg(L, 3));
}

// The first empty slot from `from` up to (not including) `to`, or -1.
int emptySlot(Chara* c, int from, int to) {
    for (int s = std::max(from, 0); s < to; ++s)
        if (CHAR_itemIndexes(c)[s] == -1) return s;
    return -1;
}
// A free slot for a gift: first on the bag page the player shows, then anywhere in the bag.
int giftSlot(Chara* c) {
    const int limit = std::min(CHAR_itemSlotNum(), c->data[CHAR_ITEMLIMIT]);
    const int page = c->data[CHAR_SHOWNBAGPAGE];
    const int first = page >= 0 && page <= (CHAR_itemSlotNum() - CHAR_ITEMSLOT_BAG) / kBagPageSlots
                          ? page * kBagPageSlots + CHAR_ITEMSLOT_BAG
                          : CHAR_ITEMSLOT_BAG;
    const int s = emptySlot(c, first, limit);
    return s >= 0 ? s : emptySlot(c, CHAR_ITEMSLOT_BAG, limit);
}

bool stackable(int item) {
    return ITEM_getInt(item, ITEMSET_MAXREMAIN) > 1;
}
// What an item counts for when it is taken whole: a stack its size, anything else one.
int itemCount(int item) {
    return stackable(item) ? std::max(ITEM_getInt(item, ITEMSET_REMAIN), 1) : 1;
}

void logItem(Chara* c, int itemId, const char* action) {
    LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), itemId, action, c->data[CHAR_MAPID],
             c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
}

void tell(Chara* c, int msgId, int color, int count, const char* name) {
    CHAR_talkToCliNoSpeaker(c, TRANSLATE_format(nullptr, 0, msgId, count, name), color);
}

// Argument checks of the pet functions: the character, or null with the code pushed.
Chara* petCall(lua_State* L, int least, int most) {
    const int n = LUA_checkArgRange(L, least, most);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    for (int i = 1; i <= n; ++i) {
        if (LUA_isNumberArg(L, i)) continue;
        LUA_pushCode(L, -2);
        return nullptr;
    }
    Chara* c = LUA_CHAR_LOOKUP(L, 1);
    if (!c) LUA_pushCode(L, -3);
    return c;
}

// A pet of the enemy template with full growth: the base's growth values plus 2, ten random points
// on top, level 1 with its stats from them and its HP and FP full.
void makeFullGrowth(Chara* pet, const EnemyBaseRecord& base) {
    int growth[kGrowthCount];
    uint32_t packed = 0;
    for (int i = 0; i < kGrowthCount; ++i) {
        // A growth value near the int limit in the data file is held there rather than wrapped.
        growth[i] = static_cast<int>(std::clamp<int64_t>(
            static_cast<int64_t>(base.data[ENEMYBASE_VITAL + i]) + kGrowthBonus, 0, INT32_MAX));
        packed += static_cast<uint32_t>(growth[i]) << kGrowthShift[i];
        pet->data[CHAR_PET_ALLOC + i] = std::min(growth[i], static_cast<int>(GameRules.maxallocpoint));
    }
    pet->data[CHAR_ALLOCPOINT] = static_cast<int32_t>(packed);
    if (CharaPetSkills* skills = CHAR_getPetSkills(pet))
        std::snprintf(skills->uuid, sizeof skills->uuid, "%s", CHARA_makeUniqueId().c_str());
    for (int p = 0; p < kGrowthRandomPoints; ++p) {
        int& g = growth[UTIL_random(0, kGrowthCount - 1)];
        if (g < INT32_MAX) ++g;
    }
    pet->data[CHAR_LV] = 1;
    // Level 1 starts with the experience of level 1, not the template's: else the next count of
    // levels would give the old level back at once.
    pet->data[CHAR_EXP] = std::max(CHAR_getLevelExp(1), 0);
    for (int i = 0; i < kGrowthCount; ++i)
        pet->data[CHAR_VITAL + i] = static_cast<int32_t>(std::clamp<int64_t>(
            static_cast<int64_t>(growth[i]) * base.data[ENEMYBASE_BP], INT32_MIN, INT32_MAX));
    CHAR_updateParameters(pet);
    pet->data[CHAR_HP] = pet->data[CHAR_MAXHP];
    pet->data[CHAR_FP] = pet->data[CHAR_MAXFP];
}

// (charIndex, enemyId, full) -> the pet's index, or -1 when none could be made.
int givePet(Chara* owner, int enemyId, bool full) {
    if (isPlayer(owner)) {
        const CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
        if (std::all_of(ext->pets, ext->pets + CHAR_MAXPETHAVE,
                        [](const Chara* p) { return p != nullptr; })) {
            CHAR_talkToCliNoSpeaker(owner, TRANSLATE_getText(kMsgPetsFull), kColorPetsFull);
            return -1;
        }
    }
    const int row = ENEMY_getEnemyIndexById(enemyId);  // prints "%d/%d" for an id outside the table
    const EnemyRecord* templ = row >= 0 ? ENEMY_getEnemy(row) : nullptr;
    if (!templ) return -1;
    Chara* enemy = ENEMY_createEnemy(-1, row, 0, 0);
    if (!enemy) return -1;
    Chara* pet = PET_createPetFromEnemy(owner, enemy);
    CHAR_freeChara(enemy);
    if (!pet) return -1;
    pet->data[CHAR_PET_GETLV] = pet->data[CHAR_LV];
    const EnemyBaseRecord* base = ENEMY_getEnemyBase(templ->baseIndex);
    if (full && base) makeFullGrowth(pet, *base);
    if (isPlayer(owner)) {
        const int slot = CHAR_getPetSlot(pet);
        if (slot >= 0) {
            CHAR_sendIsSy(owner, slot, kStatusAll);
            CHAR_sendPetData(owner, slot);
            CHAR_sendPetSkills(owner, slot);
        }
    }
    PET_logAction(owner, pet, kPetAction);
    CHAR_talkToCliNoSpeaker(
        owner, TRANSLATE_format(nullptr, 0, full ? kMsgGotFullPet : kMsgGotPet, CHAR_getChar(pet, CHAR_NAME)),
        kColorGift);
    return pet->data[CHAR_INDEX];
}

// The first bag slot (from slot 8) holding an item of that id, or -1.
int findInBag(Chara* c, int itemId) {
    const int n = CHAR_itemSlotNum();
    for (int s = CHAR_ITEMSLOT_BAG; s < n; ++s) {
        const int index = CHAR_itemIndexes(c)[s];
        if (index == -1) continue;
        if (ITEM_CHECKINDEX(__FILE__, __LINE__, index) && ITEM_getInt(index, ITEMSET_ID) == itemId) return s;
    }
    return -1;
}

// (charIndex, itemId) -> the character of a bag search, or null with the code pushed.
Chara* bagCall(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) {
        LUA_pushCode(L, -1);
        return nullptr;
    }
    Chara* c = LUA_CHAR_LOOKUP(L, 1);
    if (!c) {
        LUA_pushCode(L, -2);
        return nullptr;
    }
    if (!isPlayer(c)) {
        LUA_pushCode(L, -3);
        return nullptr;
    }
    return c;
}

// The arguments of GiveItem and DelItem: (charIndex, itemId [, count [, notify]]); count 1 and notify
// on when left out.
struct ItemArgs {
    Chara* c = nullptr;
    int itemId = 0;
    int count = 1;
    bool notify = true;
};
// Raises on a wrong number of arguments or a nil character; false on wrong types or an invalid
// character, which both functions answer with -1.
bool itemArgs(lua_State* L, ItemArgs& out) {
    LUA_checkArgRange(L, 2, 4);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    if (!giftTypes(L)) return false;
    out.c = LUA_CHAR_LOOKUP(L, 1);
    if (!out.c) return false;
    out.itemId = LUA_toIntClamped(L, 2);
    out.count = optionalInt(L, 3, 1);
    out.notify = optionalFlag(L, 4);
    return true;
}

}  // namespace

// (charIndex, itemId [, count [, notify]]) -> the index of the last item made; -1 none made, wrong
// types, an invalid character or a count of 0 or less
int LUA_charGiveItem(lua_State* L) {
    ItemArgs args;
    if (!itemArgs(L, args)) return LUA_pushCode(L, -1);
    const auto [c, itemId, count, notify] = args;
    if (count <= 0) return LUA_pushCode(L, -1);
    // An id without a template would fail every pass: a huge count must not spin on it.
    if (!ITEM_isValidItemId(itemId)) return LUA_pushCode(L, -1);
    int given = 0;
    int last = -1;
    for (int pass = 0; pass < count && given < count; ++pass) {
        const int slot = giftSlot(c);
        if (slot < 0) break;
        // A pass that cannot make the item ends the gift: a full item table or a template whose
        // init handler refuses fails the same way on every further pass, and a huge count would
        // otherwise spin through them.
        const int item = ITEM_makeItem(itemId);
        if (item < 0) break;
        int made = 1;
        if (stackable(item)) {
            made = std::min(ITEM_getInt(item, ITEMSET_MAXREMAIN), count - given);
            ITEM_setInt(item, ITEMSET_REMAIN, made);
        }
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
        ITEM_setWorkObjIndex(item, -1);
        ITEM_setCharPointer(item, c);
        CHAR_sendItemDataSlot(c, &slot);
        logItem(c, itemId, kGiveAction);
        given += made;
        last = item;
    }
    if (given > 0 && notify) tell(c, kMsgGot, kColorGift, given, ITEM_getNameByJudge(last));
    if (last < 0) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, last);
}

// (charIndex, itemId [, count [, notify]]) -> the number of items taken; -1 wrong types or an invalid
// character
int LUA_charDelItem(lua_State* L) {
    ItemArgs args;
    if (!itemArgs(L, args)) return LUA_pushCode(L, -1);
    const auto [c, itemId, count, notify] = args;
    if (count <= 0) return LUA_pushDone(L, 0);
    int taken = 0;
    bool wornTaken = false;
    // The name is read while the item still exists: a deleted entry has none.
    std::string lastName;
    const int n = CHAR_itemSlotNum();
    for (int s = 0; s < n && taken < count; ++s) {
        const int item = CHAR_itemIndexes(c)[s];
        if (item == -1) continue;
        if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item) || ITEM_getInt(item, ITEMSET_ID) != itemId) continue;
        lastName = ITEM_getTrueName(item);
        const int left = count - taken;
        if (stackable(item) && ITEM_getInt(item, ITEMSET_REMAIN) > left) {
            ITEM_setInt(item, ITEMSET_REMAIN, ITEM_getInt(item, ITEMSET_REMAIN) - left);
            CHAR_sendItemDataOne(c, s);
            taken = count;
            break;
        }
        taken += itemCount(item);
        logItem(c, itemId, kTakeAction);
        CHAR_unsetItem(__FILE__, __LINE__, c, s);
        CHAR_sendItemDataOne(c, s);
        ITEM_deleteItem(item, __FILE__, __LINE__);
        if (s < CHAR_ITEMSLOT_BAG) wornTaken = true;
    }
    // Equipment taken off changes what the character's parameters are made of.
    if (wornTaken) {
        CHAR_updateParameters(c);
        if (isPlayer(c)) CHAR_sendStatus(c, kStatusAll);
    }
    if (taken > 0 && notify) tell(c, kMsgGaveAway, kColorGift, taken, lastName.c_str());
    return LUA_pushDone(L, taken);
}

// (charIndex, enemyId) -> the pet's index; -1 none made, -2 not a number, -3 invalid character
int LUA_charAddPet(lua_State* L) {
    Chara* c = petCall(L, 2, 2);
    if (!c) return 1;
    const int pet = givePet(c, LUA_toIntClamped(L, 2), false);
    return pet >= 0 ? LUA_pushDone(L, pet) : LUA_pushCode(L, pet);
}

// (charIndex, enemyId [, full]) -> as Char.AddPet; a non-zero full makes a pet with full growth
int LUA_charGivePet(lua_State* L) {
    Chara* c = petCall(L, 2, 3);
    if (!c) return 1;
    const bool full = lua_gettop(L) >= 3 && LUA_toIntClamped(L, 3) != 0;
    const int pet = givePet(c, LUA_toIntClamped(L, 2), full);
    return pet >= 0 ? LUA_pushDone(L, pet) : LUA_pushCode(L, pet);
}

// (charIndex, itemId) -> the item index of the first bag item of that id; -1 types, -2 invalid
// character, -3 not a player, -4 none
int LUA_charHaveItemID(lua_State* L) {
    Chara* c = bagCall(L);
    if (!c) return 1;
    const int s = findInBag(c, LUA_toIntClamped(L, 2));
    if (s < 0) return LUA_pushCode(L, -4);
    return LUA_pushDone(L, CHAR_itemIndexes(c)[s]);
}

// (charIndex, itemId) -> the slot of that item; the same codes
int LUA_charHaveItemPos(lua_State* L) {
    Chara* c = bagCall(L);
    if (!c) return 1;
    const int s = findInBag(c, LUA_toIntClamped(L, 2));
    if (s < 0) return LUA_pushCode(L, -4);
    return LUA_pushDone(L, s);
}
