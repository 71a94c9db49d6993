// The Battle script module: the functions through which scripts read and steer running battles, the
// two battle settings of the NLG table, and the queue function the action events hand to scripts.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "lua/lua_battle.h"
#include "lua/lua_battle_script.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_item_events.h"
#include "lua/lua_modules.h"
#include "skill/tech.h"

namespace {

// Codes of the character-status functions.
constexpr int kStatusBadChara = -1000;
constexpr int kStatusBadNumber = -1001;
constexpr int kStatusBadBattle = -1002;
constexpr int kStatusNoEntry = -1003;

// Boss kinds of a battle record.
constexpr int kBossKindBoss = 5;
constexpr int kBossKindSpecial = 6;

constexpr int kDexRateMax = 100;
constexpr double kDefaultCriticalRate = 1.5;
constexpr int kCriticalModeOn = 0;
constexpr int kCriticalModeOff = 2;
// "参数1错误", the fixed text of a critical mode that is neither a boolean nor a number.
constexpr const char* kCriticalModeError =
    "\xb2\xce\xca\xfd"
    "1\xb4\xed\xce\xf3";

// The entry ints the 27 battle statuses address, by status number.
constexpr int kStatusFields[] = {
    BATTLE_ENTRY_ATKABSORB,
    BATTLE_ENTRY_ATKREFLECT,
    BATTLE_ENTRY_ATKNULLIFY,
    BATTLE_ENTRY_MAGABSORB,
    BATTLE_ENTRY_MAGREFLECT,
    BATTLE_ENTRY_MAGNULLIFY,
    BATTLE_ENTRY_POISON,
    BATTLE_ENTRY_SLEEP,
    BATTLE_ENTRY_STONE,
    BATTLE_ENTRY_DRUNK,
    BATTLE_ENTRY_AMNESIA,
    BATTLE_ENTRY_CONFUSION,
    BATTLE_ENTRY_DEFUP,
    BATTLE_ENTRY_ATKUP,
    BATTLE_ENTRY_AGLUP,
    BATTLE_ENTRY_RCVUP,
    BATTLE_ENTRY_RECOVERY,
    BATTLE_ENTRY_RECOVERYTURN,
    BATTLE_ENTRY_ATTRREVERSE,
    BATTLE_ENTRY_DAMAGEUP1,
    BATTLE_ENTRY_DAMAGEUP2,
    BATTLE_ENTRY_DANCETURN,
    BATTLE_ENTRY_WAITTURN,
    BATTLE_ENTRY_MAGICDAMAGE,
    BATTLE_ENTRY_PARAMETERUPDOWN1,
    BATTLE_ENTRY_PARAMETERUPDOWN2,
    BATTLE_ENTRY_AMNESIAFLAG,
};
constexpr int kStatusCount = static_cast<int>(sizeof kStatusFields / sizeof kStatusFields[0]);
static_assert(kStatusCount == 27, "one entry int per battle status");

// Entry ints scripts may write and read by number; 0-1 hold the occupant.
constexpr int kEntryFieldFirst = BATTLE_ENTRY_BID;
constexpr int kEntryFieldLast = BATTLE_ENTRY_DATANUM - 1;

bool validBattle(int b) {
    return BattleArray != nullptr && b >= 0 && b < BattleNum;
}
// The record of a valid index that is in use, else null.
BattleRecord* usedBattle(int b) {
    return validBattle(b) && BattleArray[b].use ? &BattleArray[b] : nullptr;
}

// A character index that passes the table check: inside the table and in use (the bad-index line for
// an index outside it other than -1).
Chara* checkedChara(int index) {
    return CHAR_CHECKINDEX(__FILE__, __LINE__, index) ? CHAR_getCharPointer(index) : nullptr;
}

// The first function of the module that checks count and types the Char way: count error, then the
// type error of the first of arguments 1 .. `numbers` that is no number.
void checkCountAndNumbers(lua_State* L, int count, int numbers) {
    LUA_checkArgCount(L, count);
    LUA_needNumbers(L, 1, numbers);
}

// The battle of argument 1 for the functions that want a record in use: null after pushing -1.
BattleRecord* usedBattleOrCode(lua_State* L) {
    BattleRecord* rec = usedBattle(LUA_toIntClamped(L, 1));
    if (!rec) lua_pushinteger(L, -1);
    return rec;
}

// A rate of the dex rearrangement: the low 8 bits of the number (0 for none), at most 100.
int dexRateArg(lua_State* L, int arg) {
    const int rate = LUA_isNumberArg(L, arg) ? (LUA_toIntClamped(L, arg) & 0xFF) : 0;
    return rate > kDexRateMax ? kDexRateMax : rate;
}

// ---- the battle record ----------------------------------------------------------------------------

// (battle, rate) -> 1; a bad index -1
int battleSetDexRearrangeRate(lua_State* L) {
    const int n = lua_gettop(L);
    if ((n != 1 && n != 2) || !LUA_isNumberArg(L, 1)) LUA_scriptError(L, LUA_MSG_BADARG);
    const int b = LUA_toIntClamped(L, 1);
    if (!validBattle(b)) return LUA_pushCode(L, -1);
    BattleArray[b].dexRearrangeSet = 1;
    BattleArray[b].dexRearrangeRate = static_cast<uint8_t>(dexRateArg(L, 2));
    return LUA_pushCode(L, 1);
}

// (battle) -> override flag, rate; a bad index -1, -1
int battleGetDexRearrangeRate(lua_State* L) {
    if (lua_gettop(L) != 1 || !LUA_isNumberArg(L, 1)) LUA_scriptError(L, LUA_MSG_BADARG);
    const int b = LUA_toIntClamped(L, 1);
    const bool ok = validBattle(b);
    lua_pushinteger(L, ok ? BattleArray[b].dexRearrangeSet : -1);
    lua_pushinteger(L, ok ? BattleArray[b].dexRearrangeRate : -1);
    return 2;
}

// (battle, limit) -> 1; a bad index -1 (the record need not be in use)
int battleSetMaxCounter(lua_State* L) {
    LUA_checkArgCount(L, 2);
    for (int i = 1; i <= 2; ++i)
        if (!LUA_isNumberArg(L, i)) LUA_argError(L, i, LUA_MSG_BADARG);
    const int b = LUA_toIntClamped(L, 1);
    if (!validBattle(b)) return LUA_pushCode(L, -1);
    BattleArray[b].maxCounter = LUA_toIntClamped(L, 2);
    BattleArray[b].maxCounterSet = 1;
    return LUA_pushCode(L, 1);
}

// (battle) -> limit flag, limit; a bad index -1, -1
int battleGetMaxCounter(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!LUA_isNumberArg(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG);
    const int b = LUA_toIntClamped(L, 1);
    const bool ok = validBattle(b);
    lua_pushinteger(L, ok ? BattleArray[b].maxCounterSet : -1);
    lua_pushinteger(L, ok ? BattleArray[b].maxCounter : -1);
    return 2;
}

// (battle, character) -> entry number (-1 not in that battle); -2 bad arguments or battle, -3 bad
// character
int battleGetPos(lua_State* L) {
    LUA_checkArgCount(L, 2);
    LUA_checkNotNil(L, 1, LUA_MSG_NILBATTLE);
    if (!LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) return LUA_pushCode(L, -2);
    const int b = LUA_toIntClamped(L, 1);
    if (!validBattle(b)) return LUA_pushCode(L, -2);
    Chara* c = checkedChara(LUA_toIntClamped(L, 2));
    if (!c) return LUA_pushCode(L, -3);
    return LUA_pushCode(L, BATTLE_getCharaEntryNo(b, c));
}

// (battle) -> next battle, its argument; a bad or free record a single -1
int battleGetNextBattle(lua_State* L) {
    if (lua_gettop(L) != 1) LUA_scriptError(L, LUA_MSG_BADARG);
    const BattleRecord* rec = usedBattle(LUA_toIntClamped(L, 1));
    if (!rec) return LUA_pushCode(L, -1);
    lua_pushinteger(L, rec->nextEncounter);
    lua_pushinteger(L, rec->nextBattleValue);
    return 2;
}

// (battle, next, [argument]) -> 0; a bad or free record -1
int battleSetNextBattle(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 1 || n > 3) LUA_scriptError(L, LUA_MSG_BADARG);
    BattleRecord* rec = usedBattleOrCode(L);
    if (!rec) return 1;
    rec->nextBattleValue = n >= 3 ? LUA_toIntClamped(L, 3) : -1;
    rec->nextEncounter = LUA_toIntClamped(L, 2);
    return LUA_pushCode(L, 0);
}

// (battle) -> 1 after clearing the win-event flag; a bad or free record -1
int battleUnsetWinEvent(lua_State* L) {
    checkCountAndNumbers(L, 1, 1);
    BattleRecord* rec = usedBattleOrCode(L);
    if (!rec) return 1;
    rec->winEventSet = 0;
    return LUA_pushCode(L, 1);
}

// (battle) -> the turn counter; a bad or free record -1
int battleGetTurn(lua_State* L) {
    checkCountAndNumbers(L, 1, 1);
    BattleRecord* rec = usedBattleOrCode(L);
    return rec ? LUA_pushCode(L, rec->turn) : 1;
}

// (battle, turn) -> 1; a negative turn is stored as 0
int battleSetTurn(lua_State* L) {
    checkCountAndNumbers(L, 2, 2);
    BattleRecord* rec = usedBattleOrCode(L);
    if (!rec) return 1;
    const int turn = LUA_toIntClamped(L, 2);
    rec->turn = turn < 0 ? 0 : turn;
    return LUA_pushCode(L, 1);
}

// (battle) -> flags, turns, value; a bad or free record a single -1
int battleGetFieldAttribute(lua_State* L) {
    checkCountAndNumbers(L, 1, 1);
    BattleRecord* rec = usedBattleOrCode(L);
    if (!rec) return 1;
    for (int v : rec->fieldAttribute) lua_pushinteger(L, v);
    return 3;
}

// (battle, flags, turns, value) -> 0
int battleSetFieldAttribute(lua_State* L) {
    checkCountAndNumbers(L, 4, 4);
    BattleRecord* rec = usedBattleOrCode(L);
    if (!rec) return 1;
    for (int i = 0; i < 3; ++i) rec->fieldAttribute[i] = LUA_toIntClamped(L, 2 + i);
    return LUA_pushCode(L, 0);
}

// (battle) -> 1 for a boss battle, else 0
int battleIsBossBattle(lua_State* L) {
    checkCountAndNumbers(L, 1, 1);
    BattleRecord* rec = usedBattleOrCode(L);
    if (!rec) return 1;
    return LUA_pushCode(L, rec->bgKind == kBossKindBoss || rec->bgKind == kBossKindSpecial ? 1 : 0);
}

// (text) -> 0; the text joins the running turn movie when it fits
int battleAppendBattleMsg(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!lua_isstring(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG2);
    BATTLE_movieAppend(lua_tostring(L, 1));
    return LUA_pushCode(L, 0);
}

// The slot of side 0, then side 1, whose occupant has the character index `index`; null when none.
BattleEntry* entryOfIndex(BattleRecord& rec, int index) {
    for (BattleSide& side : rec.side)
        for (BattleEntry& e : side.entry) {
            const Chara* c = BATTLE_getEntryChara(&e);
            if (c && CHAR_CheckCharPointer(c) && c->data[CHAR_INDEX] == index) return &e;
        }
    return nullptr;
}

// Arguments of the entry-data functions: the slot, or null after pushing -1 (bad battle) or -2 (no
// such occupant).
BattleEntry* entryDataArgs(lua_State* L, int count) {
    checkCountAndNumbers(L, count, 3);
    const int b = LUA_toIntClamped(L, 1);
    if (!validBattle(b)) {
        lua_pushinteger(L, -1);
        return nullptr;
    }
    BattleEntry* e = entryOfIndex(BattleArray[b], LUA_toIntClamped(L, 2));
    if (!e) lua_pushinteger(L, -2);
    return e;
}

// The entry ints a script may write: 2-77 but the items won (75-77), which the battle owns until the
// reward places or deletes them; another index there would put one item in two places or lose the
// one it replaces.
bool entryFieldTaken(int field) {
    return field >= kEntryFieldFirst && field <= kEntryFieldLast && field != BATTLE_ENTRY_GETITEM1 &&
           field != BATTLE_ENTRY_GETITEM2 && field != BATTLE_ENTRY_GETITEM3;
}
// The position number and the side feed the entry-number arithmetic of the turn, so they stay within
// their ranges; the other ints take any value.
bool entryValueInRange(int field, int value) {
    if (field == BATTLE_ENTRY_BID) return value >= 0 && value < BATTLE_ENTRY_MAX;
    if (field == BATTLE_ENTRY_SIDE) return value == 0 || value == 1;
    return true;
}

// (battle, character, field, value) -> 0; -4 a field it does not take (outside 2-77, an item won) or
// a position number or side outside its range
int battleSetEntryData(lua_State* L) {
    BattleEntry* e = entryDataArgs(L, 4);
    if (!e) return 1;
    const int field = LUA_toIntClamped(L, 3);
    if (!entryFieldTaken(field)) return LUA_pushCode(L, -4);
    if (!LUA_isNumberArg(L, 4)) LUA_badArg(L, 4);
    const int value = LUA_toIntClamped(L, 4);
    if (!entryValueInRange(field, value)) return LUA_pushCode(L, -4);
    e->data[field] = value;
    return LUA_pushCode(L, 0);
}

// (battle, character, field) -> the entry int; fields 0-1 the occupant's index + 1; others nil
int battleGetEntryData(lua_State* L) {
    BattleEntry* e = entryDataArgs(L, 3);
    if (!e) return 1;
    const int field = LUA_toIntClamped(L, 3);
    if (field == 0 || field == 1) {
        // The occupant as a script can use it again, never as a memory address.
        return LUA_pushCode(L, static_cast<lua_Integer>(BATTLE_getEntryChara(e)->data[CHAR_INDEX]) + 1);
    }
    if (field < kEntryFieldFirst || field > kEntryFieldLast) {
        lua_pushnil(L);
        return 1;
    }
    return LUA_pushCode(L, e->data[field]);
}

// (battle, key, value) -> 0; integral numbers within 32 bits kept as integers, other numbers as
// doubles, nil removes the key
int battleSetExtData(lua_State* L) {
    LUA_checkArgCount(L, 3);
    if (!LUA_isNumberArg(L, 1) || !validBattle(LUA_toIntClamped(L, 1))) LUA_badArg(L, 1);
    if (lua_type(L, 2) != LUA_TSTRING) LUA_badArg(L, 2);
    const char* key = lua_tostring(L, 2);
    if (key[0] == '\0' || std::strcmp(key, "-1") == 0) LUA_scriptError(L, LUA_MSG_BADARG2);
    const int type = lua_type(L, 3);
    if (type != LUA_TNUMBER && type != LUA_TSTRING && type != LUA_TNIL) LUA_scriptError(L, LUA_MSG_BADARG3);
    BattleRecord& rec = BattleArray[LUA_toIntClamped(L, 1)];
    if (!rec.extData) rec.extData = ExtData_create();
    LUA_storeExtValue(L, 3, rec.extData, key);
    return LUA_pushCode(L, 0);
}

// (battle, key) -> the stored value, nil when absent
int battleGetExtData(lua_State* L) {
    if (lua_gettop(L) != 2) LUA_scriptError(L, LUA_MSG_BADARG);
    if (!LUA_isNumberArg(L, 1)) LUA_scriptError(L, LUA_MSG_BADARG1);
    const int b = LUA_toIntClamped(L, 1);
    if (!validBattle(b)) LUA_badArg(L, 1);
    if (lua_type(L, 2) != LUA_TSTRING || lua_tostring(L, 2)[0] == '\0') LUA_scriptError(L, LUA_MSG_BADARG2);
    const BattleRecord& rec = BattleArray[b];
    LUA_pushExtValue(L, rec.extData ? ExtData_find(rec.extData, lua_tostring(L, 2)) : nullptr);
    return 1;
}

// ---- fighters -------------------------------------------------------------------------------------

// Arguments of the status functions: the status int of the character's own entry, or null after
// pushing the code.
int32_t* statusArgs(lua_State* L, int count) {
    checkCountAndNumbers(L, count, count);
    const int index = LUA_toIntClamped(L, 1);
    Chara* c = LUA_charAt(index, __FILE__, __LINE__);
    int code = 0;
    const int status = LUA_toIntClamped(L, 2);
    BattleEntry* e = nullptr;
    if (!c)
        code = kStatusBadChara;
    else if (status < 0 || status >= kStatusCount)
        code = kStatusBadNumber;
    else if (!validBattle(c->data[CHAR_BATTLEINDEX]))
        code = kStatusBadBattle;
    else if ((e = BATTLE_getCharaEntry(c)) == nullptr)
        code = kStatusNoEntry;
    if (code != 0) {
        lua_pushinteger(L, code);
        return nullptr;
    }
    return &e->data[kStatusFields[status]];
}

// (character, status) -> the status value
int battleGetCharacterStatus(lua_State* L) {
    const int32_t* v = statusArgs(L, 2);
    return v ? LUA_pushCode(L, *v) : 1;
}

// (character, status, value) -> 1
int battleSetCharacterStatus(lua_State* L) {
    int32_t* v = statusArgs(L, 3);
    if (!v) return 1;
    *v = LUA_toIntClamped(L, 3);
    return LUA_pushCode(L, 1);
}

// (character) -> its battle index while it is in battle, else -1; -1000 a bad character
int battleGetCurrentBattle(lua_State* L) {
    checkCountAndNumbers(L, 1, 1);
    const Chara* c = LUA_charAt(LUA_toIntClamped(L, 1), __FILE__, __LINE__);
    if (!c) return LUA_pushCode(L, kStatusBadChara);
    return LUA_pushCode(L, c->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE ? c->data[CHAR_BATTLEINDEX] : -1);
}

bool isValidPlayer(const Chara* c) {
    return c && CHAR_CheckPlayerPointer(c);
}

// (character in battle, joiner) -> 0; -1 bad first character or its leader, -2 bad joiner, -3 the
// join failed, -4 a joiner knocked out or in battle, or a first character not in battle
int battleJoinBattle(lua_State* L) {
    if (lua_gettop(L) != 2 || !LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2))
        LUA_scriptError(L, LUA_MSG_BADARG);
    Chara* first = checkedChara(LUA_toIntClamped(L, 1));
    if (!isValidPlayer(first)) return LUA_pushCode(L, -1);
    Chara* joiner = checkedChara(LUA_toIntClamped(L, 2));
    if (!isValidPlayer(joiner)) return LUA_pushCode(L, -2);
    if (first->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT) {
        first = CHAR_getPartyLeader(CHAR_getPlayerExt(first), CHAR_PARTY_CLIENT);
        if (!isValidPlayer(first)) return LUA_pushCode(L, -1);
    }
    if (CHAR_getFlg(__FILE__, __LINE__, joiner, CHAR_FLG_DIED) ||
        first->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_NONE ||
        joiner->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_NONE)
        return LUA_pushCode(L, -4);
    if (BATTLE_JoinBattle(joiner, first) != 0) return LUA_pushCode(L, -3);
    return LUA_pushCode(L, 0);
}

bool hasBattlePet(const Chara* c) {
    const int pet = c->data[CHAR_DEFAULTPET];
    return pet >= 0 && pet < CHAR_MAXPETHAVE;
}
bool autoBattleWaiting(const Chara* c) {
    return CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_AUTOBATTLE) &&
           !CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_AUTOBATTLEREADY);
}
// Players with a battle pet and pets not ridden enter one command; other players and ridden pets two.
bool takesOneCommand(const Chara* c) {
    const int kind = c->data[CHAR_WHICHTYPE];
    if (kind == CHAR_TYPEPLAYER) return hasBattlePet(c);
    return kind == CHAR_TYPEPET && CHAR_getPtr<Chara>(c, CHAR_PET_RIDER_PTR) == nullptr;
}
bool commandsComplete(const Chara* c) {
    if (takesOneCommand(c)) return c->data[CHAR_BATTLECOM1] != -1;
    return c->data[CHAR_BATTLECOM1] != -1 && c->data[CHAR_BATTLECOM4] != -1;
}
bool choosing(const Chara* c) {
    return c->data[CHAR_BATTLEINDEX] >= 0 && c->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_C_WAIT;
}

// (character) -> 1 while its battle waits for its command, else 0; -1 a bad character
int battleIsWaitingCommand(lua_State* L) {
    if (lua_gettop(L) != 1 || !LUA_isNumberArg(L, 1)) LUA_scriptError(L, LUA_MSG_BADARG);
    const Chara* c = checkedChara(LUA_toIntClamped(L, 1));
    if (!c) return LUA_pushCode(L, -1);
    if (!choosing(c)) return LUA_pushCode(L, 0);
    const int kind = c->data[CHAR_WHICHTYPE];
    if (kind == CHAR_TYPEPLAYER && autoBattleWaiting(c)) return LUA_pushCode(L, 0);
    if (kind != CHAR_TYPEPLAYER && kind != CHAR_TYPEPET) return LUA_pushCode(L, 1);
    return LUA_pushCode(L, commandsComplete(c) ? 0 : 1);
}

// (character, kind, target, technique id) -> 0 once the command is entered; -1 a bad character, -2
// not choosing or already decided
int battleActionSelect(lua_State* L) {
    if (lua_gettop(L) != 4) LUA_scriptError(L, LUA_MSG_BADARG);
    for (int i = 1; i <= 3; ++i)
        if (!LUA_isNumberArg(L, i)) LUA_scriptError(L, LUA_MSG_BADARG);
    const int techId = LUA_isNumberArg(L, 4) ? LUA_toIntClamped(L, 4) : 0;
    Chara* c = LUA_charAt(LUA_toIntClamped(L, 1), __FILE__, __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    if (!choosing(c)) return LUA_pushCode(L, -2);
    const int kind = c->data[CHAR_WHICHTYPE];
    if (kind == CHAR_TYPEPLAYER && autoBattleWaiting(c)) return LUA_pushCode(L, -2);
    if ((kind == CHAR_TYPEPLAYER || kind == CHAR_TYPEPET) && commandsComplete(c)) return LUA_pushCode(L, -2);
    BATTLE_SetCommand(c, LUA_toIntClamped(L, 2), LUA_toIntClamped(L, 3), techId);
    return LUA_pushCode(L, 0);
}

// (character, target entry) -> 1 when the character can reach it, else 0; -1 bad character, -2 bad
// entry, -3 not in battle
int battlePositionCheck(lua_State* L) {
    checkCountAndNumbers(L, 2, 2);
    Chara* c = LUA_charAt(LUA_toIntClamped(L, 1), __FILE__, __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    const int target = LUA_toIntClamped(L, 2);
    if (target < 0 || target >= 2 * BATTLE_ENTRY_MAX) return LUA_pushCode(L, -2);
    if (c->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_NONE) return LUA_pushCode(L, -3);
    return LUA_pushCode(L, BATTLE_checkPosition(c, target) ? 1 : 0);
}

// (character, key) or (character, technique id, key) -> the option number of the current or given
// technique after the option hook
int battleGetTechOption(lua_State* L) {
    const int n = lua_gettop(L);
    if (n != 2 && n != 3) LUA_scriptError(L, LUA_MSG_BADARG);
    if (lua_type(L, n) != LUA_TSTRING || lua_tostring(L, n)[0] == '\0' || !LUA_isNumberArg(L, 1))
        LUA_scriptError(L, LUA_MSG_BADARG);
    Chara* c = checkedChara(LUA_toIntClamped(L, 1));
    if (!c) LUA_scriptError(L, LUA_MSG_BADARG);
    int row = -1;
    if (n == 3) {
        if (!LUA_isNumberArg(L, 2)) LUA_scriptError(L, LUA_MSG_BADARG);
        row = TECH_getTechIndex(LUA_toIntClamped(L, 2));
        if (row < 0) LUA_scriptError(L, LUA_MSG_BADARG);
    } else {
        row = TECH_getTechIndex(c->data[CHAR_BATTLECOM3]);
    }
    const char* key = lua_tostring(L, n);
    return LUA_pushCode(L, NPC_Lua_NL_TechOptionCallBack(c, row, key, TECH_getOptionInt(row, key, -1)));
}

// ---- rates ----------------------------------------------------------------------------------------

// Elements 1-4 of the table at `arg` as integers, 0 for a missing one.
void readAttributes(lua_State* L, int arg, int64_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        lua_rawgeti(L, arg, i + 1);
        out[i] = LUA_toIntClamped(L, -1);
        lua_pop(L, 1);
    }
}

// (attacker attributes, defender attributes, [magic]) -> the attribute score of the four elements
int battleCalcPropScore(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 2 || !lua_istable(L, 1) || !lua_istable(L, 2)) LUA_scriptError(L, LUA_MSG_BADARG);
    // Only an absent third argument reads as 0: an explicit nil is no number either.
    if (n >= 3 && !LUA_isNumberArg(L, 3)) LUA_scriptError(L, LUA_MSG_BADARG);
    int64_t a[4];
    int64_t d[4];
    readAttributes(L, 1, a);
    readAttributes(L, 2, d);
    // Each element is weakened by the one it beats and strengthened against the one beating it.
    const int64_t t1 = a[0] + a[0] * (d[1] - d[3]) / 100 - d[0];
    const int64_t t2 = a[1] + a[1] * (d[2] - d[0]) / 100 - d[1];
    const int64_t t3 = a[2] + a[2] * (d[3] - d[1]) / 100 - d[2];
    const int64_t t4 = a[3] + a[3] * (d[0] - d[2]) / 100 - d[3];
    const float sum =
        static_cast<float>(t1) + static_cast<float>(t2) + static_cast<float>(t3) + static_cast<float>(t4);
    const bool magic = n >= 3 && lua_tonumber(L, 3) != 0;
    const float coefficient = static_cast<float>(magic ? GameRules.magicattrrate : GameRules.attackattrrate);
    const float score = coefficient * (sum * 0.0001f) + 1.0f;
    lua_pushnumber(L, static_cast<double>(score));
    return 1;
}

// (attacker, defender, [extra]) -> 1 + the attribute rate / 100; nil for a bad character
int battleCalcAttributeDmgRate(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 2 || !LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2)) LUA_scriptError(L, LUA_MSG_BADARG);
    if (n >= 3 && !LUA_isNumberArg(L, 3)) LUA_scriptError(L, LUA_MSG_BADARG);
    Chara* att = checkedChara(LUA_toIntClamped(L, 1));
    Chara* def = checkedChara(LUA_toIntClamped(L, 2));
    if (!att || !def) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, 1.0 + BATTLE_calcAttributeRate(att, def) / 100.0);
    return 1;
}

// (attacker, defender) -> the tribe damage rate / 100; -1 for a bad character
int battleCalcTribeDmgRate(lua_State* L) {
    if (lua_gettop(L) != 2 || !LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2))
        LUA_scriptError(L, LUA_MSG_BADARG);
    Chara* att = checkedChara(LUA_toIntClamped(L, 1));
    Chara* def = checkedChara(LUA_toIntClamped(L, 2));
    if (!att || !def) return LUA_pushCode(L, -1);
    lua_pushnumber(L, BATTLE_calcTribeDmgRate(att, def) / 100.0);
    return 1;
}

// (tribe1, tribe2) -> the raw tribe rate x 0.01
int battleCalcTribeRate(lua_State* L) {
    if (lua_gettop(L) != 2 || !LUA_isNumberArg(L, 1) || !LUA_isNumberArg(L, 2))
        LUA_scriptError(L, LUA_MSG_BADARG);
    const int t1 = LUA_toIntClamped(L, 1);
    const int t2 = LUA_toIntClamped(L, 2);
    if (t1 < 0 || t2 < 0) LUA_scriptError(L, LUA_MSG_BADARG);
    lua_pushnumber(L, BATTLE_getTribeRate(t1, t2) * 0.01);
    return 1;
}

}  // namespace

// ---- global battle settings (NLG) -----------------------------------------------------------------

// (rate, [which]) -> 1; which 0 both rates, 1 against enemies, 2 between players, others nothing
int LUA_nlgSetDexRearrangeRate(lua_State* L) {
    const int n = lua_gettop(L);
    if ((n != 1 && n != 2) || !LUA_isNumberArg(L, 1)) LUA_scriptError(L, LUA_MSG_BADARG);
    const int rate = dexRateArg(L, 1);
    const int which = n == 2 ? LUA_toIntClamped(L, 2) : 0;
    if (which == 0 || which == 1) GameRules.globaldexrearrangeratepve = rate;
    if (which == 0 || which == 2) GameRules.globaldexrearrangeratepvp = rate;
    return LUA_pushCode(L, 1);
}

// (mode, [rate]): true the level-and-defence term, false no raise, a number that mode; the rate of
// mode 1 (default 1.5) in single precision
int LUA_nlgSetCriticalDamageAddition(lua_State* L) {
    const int n = lua_gettop(L);
    if (n != 1 && n != 2) LUA_scriptError(L, LUA_MSG_BADARG);
    int mode = 0;
    if (lua_type(L, 1) == LUA_TBOOLEAN)
        mode = lua_toboolean(L, 1) ? kCriticalModeOn : kCriticalModeOff;
    else if (LUA_isNumberArg(L, 1))
        mode = LUA_toIntClamped(L, 1);
    else
        luaL_error(L, "%s", kCriticalModeError);
    const double rate = n == 2 && LUA_isNumberArg(L, 2) ? lua_tonumber(L, 2) : kDefaultCriticalRate;
    GameRules.criticaldmgmode = mode;
    GameRules.criticalrate = static_cast<double>(static_cast<float>(rate));
    return 0;
}

// (character, kind, target, technique id): queues an action of a fighter of the battle whose action
// events are running; it runs after the event
int BATTLE_enqueueAction(lua_State* L) {
    if (BattleActionQueueCount >= BATTLE_ACTIONQUEUE_MAX) return luaL_error(L, "queue is full\n");
    const int index = LUA_toIntClamped(L, 1);
    Chara* c = LUA_charAt(index, __FILE__, __LINE__);
    const int kind = c ? c->data[CHAR_WHICHTYPE] : 0;
    if (!c || kind < CHAR_TYPEPLAYER || kind > CHAR_TYPEPET)
        return luaL_error(L, "invalid charIndex %d\n", index);
    const int battle = c->data[CHAR_BATTLEINDEX];
    if (BATTLE_actionQueueBattle < 0 || battle != BATTLE_actionQueueBattle)
        return luaL_error(L, "invalid BattleIndex %d %d\n", index, battle);
    BattleActionQueue[BattleActionQueueCount++] = {c, LUA_toIntClamped(L, 2), LUA_toIntClamped(L, 3),
                                                   LUA_toIntClamped(L, 4)};
    return 0;
}

const luaL_Reg LuaModule_Battle[] = {
    {"GetPlayer", LUA_GUARD(LUA_battleGetPlayer)},
    {"GetPlayIndex", LUA_GUARD(LUA_battleGetPlayer)},
    {"Encount", LUA_GUARD(LUA_battleEncount)},
    {"PVE", LUA_GUARD(LUA_battlePVE)},
    {"PVP", LUA_GUARD(LUA_battlePVP)},
    {"SetType", LUA_GUARD(LUA_battleSetType)},
    {"SetGainMode", LUA_GUARD(LUA_battleSetGainMode)},
    {"GetType", LUA_GUARD(LUA_battleGetType)},
    {"GetGainMode", LUA_GUARD(LUA_battleGetGainMode)},
    {"GetWinSide", LUA_GUARD(LUA_battleGetWinSide)},
    {"ExitBattle", LUA_GUARD(LUA_battleExitBattle)},
    {"SetWinEvent", LUA_GUARD(LUA_battleSetWinEvent)},
    {"SetPVPWinEvent", LUA_GUARD(LUA_battleSetWinEvent)},
    {"SetDexRearrangeRate", LUA_GUARD(battleSetDexRearrangeRate)},
    {"GetDexRearrangeRate", LUA_GUARD(battleGetDexRearrangeRate)},
    {"SetMaxCounter", LUA_GUARD(battleSetMaxCounter)},
    {"GetMaxCounter", LUA_GUARD(battleGetMaxCounter)},
    {"GetPos", LUA_GUARD(battleGetPos)},
    {"GetEntryPosition", LUA_GUARD(battleGetPos)},
    {"GetNextBattle", LUA_GUARD(battleGetNextBattle)},
    {"SetNextBattle", LUA_GUARD(battleSetNextBattle)},
    {"CalcPropScore", LUA_GUARD(battleCalcPropScore)},
    {"JoinBattle", LUA_GUARD(battleJoinBattle)},
    {"IsWaitingCommand", LUA_GUARD(battleIsWaitingCommand)},
    {"ActionSelect", LUA_GUARD(battleActionSelect)},
    {"GetTechOption", LUA_GUARD(battleGetTechOption)},
    {"CalcAttributeDmgRate", LUA_GUARD(battleCalcAttributeDmgRate)},
    {"CalcTribeDmgRate", LUA_GUARD(battleCalcTribeDmgRate)},
    {"CalcTribeRate", LUA_GUARD(battleCalcTribeRate)},
    {"UnsetWinEvent", LUA_GUARD(battleUnsetWinEvent)},
    {"UnsetPVPWinEvent", LUA_GUARD(battleUnsetWinEvent)},
    {"GetTurn", LUA_GUARD(battleGetTurn)},
    {"SetTurn", LUA_GUARD(battleSetTurn)},
    {"GetBattleFieldAttribute", LUA_GUARD(battleGetFieldAttribute)},
    {"SetBattleFieldAttribute", LUA_GUARD(battleSetFieldAttribute)},
    {"AppendBattleMsg", LUA_GUARD(battleAppendBattleMsg)},
    {"GetEntryData", LUA_GUARD(battleGetEntryData)},
    {"SetEntryData", LUA_GUARD(battleSetEntryData)},
    {"IsBossBattle", LUA_GUARD(battleIsBossBattle)},
    {"PositionCheck", LUA_GUARD(battlePositionCheck)},
    {"GetExtData", LUA_GUARD(battleGetExtData)},
    {"SetExtData", LUA_GUARD(battleSetExtData)},
    {"GetBattleCharacterStatus", LUA_GUARD(battleGetCharacterStatus)},
    {"SetBattleCharacterStatus", LUA_GUARD(battleSetCharacterStatus)},
    {"GetCurrentBattle", LUA_GUARD(battleGetCurrentBattle)},
    {nullptr, nullptr},
};
