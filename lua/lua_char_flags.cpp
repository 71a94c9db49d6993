// The Char functions of quest progress: the now, end, global, timed-global, party-global and local
// event flags and the local counters, in the same storage the event scripts of NPCs read and write.

#include <cmath>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/npc_lua.h"
#include "npc/npc_services.h"

namespace {

// Result codes shared by the seven functions.
constexpr int kNotANumber = -1;
constexpr int kNoCharacter = -2;
constexpr int kOutOfRange = -3;

// ---- the party-global family: every member of the character's party ---------------------------------
void setPartyGlobalFlag(Chara* chara, int bit) {
    Chara* members[CHAR_PARTYMAX];
    const int count = CHAR_getPartyArray(chara, members);
    for (int i = 0; i < count; ++i) NPC_setGlobalFlag(members[i], bit);
}
void clearPartyGlobalFlag(Chara* chara, int bit) {
    Chara* members[CHAR_PARTYMAX];
    const int count = CHAR_getPartyArray(chara, members);
    for (int i = 0; i < count; ++i) NPC_clearGlobalFlag(members[i], bit);
}

// One flag family: its accessors, whether it lives in the player block (only player entries have it),
// and whether reading answers 1 or the bit's mask value.
struct FlagFamily {
    int (*get)(Chara*, int);
    void (*set)(Chara*, int);
    void (*clear)(Chara*, int);
    bool playerBlock;
};
constexpr FlagFamily kNowEvent = {NPC_getNowEvent, NPC_setNowEvent, NPC_clearNowEvent, false};
constexpr FlagFamily kEndEvent = {NPC_getEndEvent, NPC_setEndEvent, NPC_clearEndEvent, false};
constexpr FlagFamily kGlobalEvent = {NPC_getGlobalFlag, NPC_setGlobalFlag, NPC_clearGlobalFlag, true};
constexpr FlagFamily kGlobalTEvent = {NPC_getGlobalFlagT, NPC_setGlobalFlagT, NPC_clearGlobalFlagT, true};
constexpr FlagFamily kGlobalGAEvent = {NPC_partyHasGlobalFlag, setPartyGlobalFlag, clearPartyGlobalFlag,
                                       true};
constexpr FlagFamily kLocalEvent = {NPC_getLocalFlag, NPC_setLocalFlag, NPC_clearLocalFlag, true};

// A player entry: the only entries that own the player block.
bool hasPlayerBlock(const Chara* c) {
    return CHAR_CheckPlayerPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c);
}

// The flag or counter number of argument 2, which is a number: false for one below 0 and for one beyond
// the int range, which names no flag (holding it at the int's end would answer for another flag).
bool flagNumber(lua_State* L, int* n) {
    const double d = std::trunc(lua_tonumber(L, 2));
    if (!(d >= 0) || d > INT32_MAX) return false;
    *n = static_cast<int>(d);
    return true;
}

// The common steps: count and nil index (argument errors), number types, the character, the number.
// Null with the code pushed, or the character and its number.
Chara* flagCall(lua_State* L, bool playerBlock, int* n, int* code) {
    const int top = LUA_checkArgRange(L, 2, 3);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    *code = kNotANumber;
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) return nullptr;
    Chara* c = LUA_CHAR_LOOKUP(L, 1);
    *code = kNoCharacter;
    if (!c || (playerBlock && !hasPlayerBlock(c))) return nullptr;
    *code = kOutOfRange;
    if (!flagNumber(L, n)) return nullptr;
    *code = kNotANumber;
    if (top == 3 && !LUA_isNumberArg(L, 3)) return nullptr;
    return c;
}

// (index, bit [, value]): reads the bit, or sets it (value not 0) or clears it and answers the bit.
int flagFunction(lua_State* L, const FlagFamily& family) {
    int bit = 0, code = 0;
    Chara* c = flagCall(L, family.playerBlock, &bit, &code);
    if (!c) return LUA_pushCode(L, code);
    if (lua_gettop(L) == 2) return LUA_pushDone(L, family.get(c, bit));
    if (LUA_toIntClamped(L, 3) != 0)
        family.set(c, bit);
    else
        family.clear(c, bit);
    return LUA_pushDone(L, bit);
}

// Counters 0-31 are whole 32-bit values of the player block; the higher ones live in the work store,
// where a counter of 0 is no key at all.
constexpr int kRecordCounters = static_cast<int>(sizeof(CharaPlayerExt::localCounters) / sizeof(int32_t));

int getLocalCounter(Chara* c, int n) {
    const int32_t* counters = CHAR_getPlayerExt(c)->localCounters;
    if (n < kRecordCounters) return counters[n];
    return NPC_getLocalCounter(c, n);
}
void setLocalCounter(Chara* c, int n, int value) {
    int32_t* counters = CHAR_getPlayerExt(c)->localCounters;
    if (n < kRecordCounters)
        counters[n] = value;
    else
        NPC_setLocalCounter(c, n, value);
}

}  // namespace

int LUA_charNowEvent(lua_State* L) {
    return flagFunction(L, kNowEvent);
}
int LUA_charEndEvent(lua_State* L) {
    return flagFunction(L, kEndEvent);
}
int LUA_charGlobalEvent(lua_State* L) {
    return flagFunction(L, kGlobalEvent);
}
int LUA_charGlobalTEvent(lua_State* L) {
    return flagFunction(L, kGlobalTEvent);
}
int LUA_charGlobalGAEvent(lua_State* L) {
    return flagFunction(L, kGlobalGAEvent);
}
int LUA_charLocalEvent(lua_State* L) {
    return flagFunction(L, kLocalEvent);
}

// (index, counter [, value]) -> the counter's value, or the counter number after writing it
int LUA_charLocalCount(lua_State* L) {
    int n = 0, code = 0;
    Chara* c = flagCall(L, true, &n, &code);
    if (!c) return LUA_pushCode(L, code);
    if (lua_gettop(L) == 2) return LUA_pushDone(L, getLocalCounter(c, n));
    setLocalCounter(c, n, LUA_toIntClamped(L, 3));
    return LUA_pushDone(L, n);
}
