// The Char script module: its function table, in the order scripts and the server's constant names
// know it, and the bag page functions (the page a player shows, the move of an item to another page).
// The other rows live with their function groups (lua/lua_char_*.cpp).

#include "char/char_base.h"
#include "char/char_item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_char_gift.h"
#include "lua/lua_char_ops.h"
#include "lua/lua_char_pets.h"
#include "lua/lua_char_skills.h"
#include "lua/lua_dummy.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

// Label handed to CHAR_CHECKINDEX together with the line number, where other script functions hand
// over __FILE__. It is a fixed text, so it does not follow this file's own path.
constexpr const char* kUnit = "ext/bagExt";

// Argument 1 as a used character entry; raises the script error otherwise.
Chara* charArg(lua_State* L) {
    // lua_isnumber also accepts a string that converts to a number, so "12" passes like 12, while
    // nil, a missing argument or a table raises the error. luaL_argerror does not return, so
    // nothing below runs on a bad type.
    if (!lua_isnumber(L, 1)) luaL_argerror(L, 1, "Invalid charIndex");
    const int index = LUA_toIntClamped(L, 1);
    // The index has to pass this check before the pointer is fetched on the next line. luaL_error
    // leaves the function too, so a refused index never gets as far as CHAR_getCharPointer.
    if (!CHAR_CHECKINDEX(kUnit, __LINE__, index)) luaL_error(L, "Invalid charIndex");
    return CHAR_getCharPointer(index);
}

// Narrows charArg to player characters, for the two functions that act on a bag. Like charArg it
// reads stack position 1, so the character has to be the first script argument of every function
// that uses it.
Chara* playerArg(lua_State* L) {
    Chara* c = charArg(L);
    // The null test stands first so that the type is not read through a null pointer. A null
    // record and a character of another type end in the same script error, and a caller that gets
    // a value back can use it without a test of its own.
    if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) luaL_error(L, "Invalid chara type");
    return c;
}

// Reads the number at stack position `i`; `error` is the text the script sees, so each caller
// names its own argument. Only the type is checked here: a negative or very large number is not
// refused and goes on to the function the caller hands it to.
int intArg(lua_State* L, int i, const char* error) {
    if (!lua_isnumber(L, i)) luaL_argerror(L, i, error);
    return LUA_toIntClamped(L, i);
}

// (charIndex, page) -> 1
int charSwitchBag(lua_State* L) {
    // The count is checked before any argument is read, so the positions used below are the ones
    // the script filled.
    LUA_checkArgCount(L, 2);
    Chara* c = playerArg(L);
    const int page = intArg(L, 2, "Invalid page");
    CHAR_switchBagPage(c, page);
    // The answer is a constant: it tells the script that the arguments were accepted and the call
    // was made, not which page is shown now. GetBagPage reads that back.
    lua_pushinteger(L, 1);
    return 1;
}

// (charIndex, slot, page [, toSlot]) -> 1 moved, 0 not
int charItemMoveBag(lua_State* L) {
    // The count is kept because the fourth argument is optional: 3 means no target slot was given,
    // 4 means position 4 holds something, possibly nil.
    const int top = LUA_checkArgRange(L, 3, 4);
    Chara* c = playerArg(L);
    const int slot = intArg(L, 2, "Invalid slot");
    const int page = intArg(L, 3, "Invalid page");
    // -1 stands for no target slot named by the script. A script that passes -1 itself gets the
    // same call as one that leaves the argument out.
    int toSlot = -1;
    // An explicit nil still counts as an argument, so (index, 8, 1, nil) gives `top` 4. The nil
    // test keeps `toSlot` at -1 then, just as with three arguments; without it intArg would raise
    // "Invalid toSlot".
    if (top == 4 && !lua_isnil(L, 4)) toSlot = intArg(L, 4, "Invalid toSlot");
    // The script names only the slot and the destination page. The page shown at the moment of the
    // call is read from the character and passed along with them.
    const int moved = CHAR_moveItemToBagPage(c, c->data[CHAR_SHOWNBAGPAGE], slot, page, toSlot);
    // The mover's result goes to the script as it is. The 1 returned below is the number of Lua
    // results on the stack, not the outcome of the move.
    lua_pushinteger(L, moved);
    return 1;
}

// (charIndex) -> the page shown
int charGetBagPage(lua_State* L) {
    LUA_checkArgCount(L, 1);
    // Uses charArg rather than playerArg, so reading the page is open to a character of any type,
    // while switching and moving demand a player.
    Chara* c = charArg(L);
    lua_pushinteger(L, c->data[CHAR_SHOWNBAGPAGE]);
    return 1;
}

}  // namespace

// Each row ties the name scripts call to a native function wrapped in LUA_GUARD. Some functions
// stand under two names, so a change to one reaches both: LevelExp and GetNextExp, GetSkillLevel
// and GetSkillLv, GetSkillID and GetSkillId. GetLevelExp is a function of its own. The null pair
// marks the end in the way of luaL_Reg lists, so a new row belongs before it. The three bag rows
// use functions local to this file, which is why the table stands below them.
const luaL_Reg LuaModule_Char[] = {
    {"GetData", LUA_GUARD(LUA_charGetData)},
    {"SetData", LUA_GUARD(LUA_charSetData)},
    {"NowEvent", LUA_GUARD(LUA_charNowEvent)},
    {"EndEvent", LUA_GUARD(LUA_charEndEvent)},
    {"GlobalEvent", LUA_GUARD(LUA_charGlobalEvent)},
    {"GlobalTEvent", LUA_GUARD(LUA_charGlobalTEvent)},
    {"GlobalGAEvent", LUA_GUARD(LUA_charGlobalGAEvent)},
    {"LocalEvent", LUA_GUARD(LUA_charLocalEvent)},
    {"LocalCount", LUA_GUARD(LUA_charLocalCount)},
    {"AddGold", LUA_GUARD(LUA_charAddGold)},
    {"FindItemId", LUA_GUARD(LUA_charFindItemId)},
    {"GetItemIndex", LUA_GUARD(LUA_charGetItemIndex)},
    {"DelItem", LUA_GUARD(LUA_charDelItem)},
    {"GiveItem", LUA_GUARD(LUA_charGiveItem)},
    {"HaveItem", LUA_GUARD(LUA_charHaveItem)},
    {"ItemSlot", LUA_GUARD(LUA_charItemSlot)},
    {"ItemNum", LUA_GUARD(LUA_charItemNum)},
    {"HavePet", LUA_GUARD(LUA_charHavePet)},
    {"AddPet", LUA_GUARD(LUA_charAddPet)},
    {"GivePet", LUA_GUARD(LUA_charGivePet)},
    {"GetPet", LUA_GUARD(LUA_charGetPet)},
    {"DelPet", LUA_GUARD(LUA_charDelPet)},
    {"DelSlotPet", LUA_GUARD(LUA_charDelSlotPet)},
    {"PetNum", LUA_GUARD(LUA_charPetNum)},
    {"DropPet", LUA_GUARD(LUA_charDropPet)},
    {"Warp", LUA_GUARD(LUA_charWarp)},
    {"PartyNum", LUA_GUARD(LUA_charPartyNum)},
    {"GetPartyMember", LUA_GUARD(LUA_charGetPartyMember)},
    {"DischargeParty", LUA_GUARD(LUA_charDischargeParty)},
    {"GetLevelExp", LUA_GUARD(LUA_charGetLevelExp)},
    {"LevelExp", LUA_GUARD(LUA_charLevelExp)},
    {"GetNextExp", LUA_GUARD(LUA_charLevelExp)},
    {"AddSkill", LUA_GUARD(LUA_charAddSkill)},
    {"DelSkill", LUA_GUARD(LUA_charDelSkill)},
    {"GetSkillLevel", LUA_GUARD(LUA_charGetSkillLevel)},
    {"GetSkillLv", LUA_GUARD(LUA_charGetSkillLevel)},
    {"HaveSkill", LUA_GUARD(LUA_charHaveSkill)},
    {"GetSkillID", LUA_GUARD(LUA_charGetSkillID)},
    {"GetSkillId", LUA_GUARD(LUA_charGetSkillID)},
    {"GetSkillExp", LUA_GUARD(LUA_charGetSkillExp)},
    {"SetSkillLevel", LUA_GUARD(LUA_charSetSkillLevel)},
    {"SetSkillExp", LUA_GUARD(LUA_charSetSkillExp)},
    {"GetGuildID", LUA_GUARD(LUA_charGetGuildID)},
    {"GetTitle", LUA_GUARD(LUA_charGetTitle)},
    {"GetBattleIndex", LUA_GUARD(LUA_charGetBattleIndex)},
    {"GetHousePet", LUA_GUARD(LUA_charGetHousePet)},
    {"GetPoolPet", LUA_GUARD(LUA_charGetPoolPet)},
    {"GetHouseItem", LUA_GUARD(LUA_charGetHouseItem)},
    {"GetPoolItem", LUA_GUARD(LUA_charGetPoolItem)},
    {"IsFeverTime", LUA_GUARD(LUA_charIsFeverTime)},
    {"FeverStart", LUA_GUARD(LUA_charFeverStart)},
    {"FeverStop", LUA_GUARD(LUA_charFeverStop)},
    {"SetWalkPreEvent", LUA_GUARD(LUA_charSetWalkPreEvent)},
    {"SetWalkPostEvent", LUA_GUARD(LUA_charSetWalkPostEvent)},
    {"SetPostOverEvent", LUA_GUARD(LUA_charSetPostOverEvent)},
    {"SetLoopEvent", LUA_GUARD(LUA_charSetLoopEvent)},
    {"SetTalkedEvent", LUA_GUARD(LUA_charSetTalkedEvent)},
    {"SetWindowTalkedEvent", LUA_GUARD(LUA_charSetWindowTalkedEvent)},
    {"SetItemPutEvent", LUA_GUARD(LUA_charSetItemPutEvent)},
    {"HaveGuild", LUA_GUARD(LUA_charHaveGuild)},
    {"GetGuildTitle", LUA_GUARD(LUA_charGetGuildTitle)},
    {"CheckTitle", LUA_GUARD(LUA_charCheckTitle)},
    {"HaveItemID", LUA_GUARD(LUA_charHaveItemID)},
    {"HaveItemPos", LUA_GUARD(LUA_charHaveItemPos)},
    {"SetItemIndex", LUA_GUARD(LUA_charSetItemIndex)},
    {"GetPetEnemyId", LUA_GUARD(LUA_charGetPetEnemyId)},
    {"GetTitleIndex", LUA_GUARD(LUA_charGetTitleIndex)},
    {"GetGold", LUA_GUARD(LUA_charGetGold)},
    {"SetWatchEvent", LUA_GUARD(LUA_charSetWatchEvent)},
    {"GetSkillSeqNo", LUA_GUARD(LUA_charGetSkillSeqNo)},
    {"SetSkillSeqNo", LUA_GUARD(LUA_charSetSkillSeqNo)},
    {"UpCharStatus", LUA_GUARD(LUA_charUpCharStatus)},
    {"JoinParty", LUA_GUARD(LUA_charJoinParty)},
    {"MovePet", LUA_GUARD(LUA_charMovePet)},
    {"GetExtData", LUA_GUARD(LUA_charGetExtData)},
    {"SetExtData", LUA_GUARD(LUA_charSetExtData)},
    {"GetTempData", LUA_GUARD(LUA_charGetTempData)},
    {"SetTempData", LUA_GUARD(LUA_charSetTempData)},
    {"GetUUID", LUA_GUARD(LUA_charGetUUID)},
    {"SetDummy", LUA_GUARD(LUA_charSetDummy)},
    {"IsDummy", LUA_GUARD(LUA_charIsDummy)},
    {"GetSuitCount", LUA_GUARD(LUA_charGetSuitCount)},
    {"GetSuitId", LUA_GUARD(LUA_charGetSuitId)},
    {"CreateDummy", LUA_GUARD(LUA_charCreateDummy)},
    {"DelDummy", LUA_GUARD(LUA_charDelDummy)},
    {"GetCharPointer", LUA_GUARD(LUA_charGetCharPointer)},
    {"DelItemBySlot", LUA_GUARD(LUA_charDelItemBySlot)},
    {"MoveArray", LUA_GUARD(LUA_charMoveArray)},
    {"LeaveParty", LUA_GUARD(LUA_charLeaveParty)},
    {"GetTitleBySlot", LUA_GUARD(LUA_charGetTitleBySlot)},
    {"GetTitleNameBySlot", LUA_GUARD(LUA_charGetTitleNameBySlot)},
    {"MoveItem", LUA_GUARD(LUA_charMoveItem)},
    {"CalcConsumeFp", LUA_GUARD(LUA_charCalcConsumeFp)},
    {"TradeItem", LUA_GUARD(LUA_charTradeItem)},
    {"TradePet", LUA_GUARD(LUA_charTradePet)},
    {"SetPetDepartureState", LUA_GUARD(LUA_charSetPetDepartureState)},
    {"SetPetDepartureStateAll", LUA_GUARD(LUA_charSetPetDepartureStateAll)},
    {"SaveToDb", LUA_GUARD(LUA_charSaveToDb)},
    {"UnsetWalkPostEvent", LUA_GUARD(LUA_charUnsetWalkPostEvent)},
    {"UnsetWalkPreEvent", LUA_GUARD(LUA_charUnsetWalkPreEvent)},
    {"UnsetPostOverEvent", LUA_GUARD(LUA_charUnsetPostOverEvent)},
    {"UnsetLoopEvent", LUA_GUARD(LUA_charUnsetLoopEvent)},
    {"UnsetTalkedEvent", LUA_GUARD(LUA_charUnsetTalkedEvent)},
    {"UnsetWindowTalkedEvent", LUA_GUARD(LUA_charUnsetWindowTalkedEvent)},
    {"UnsetItemPutEvent", LUA_GUARD(LUA_charUnsetItemPutEvent)},
    {"UnsetWatchEvent", LUA_GUARD(LUA_charUnsetWatchEvent)},
    {"SetPoolItem", LUA_GUARD(LUA_charSetPoolItem)},
    {"RemovePoolItem", LUA_GUARD(LUA_charRemovePoolItem)},
    {"GetMyRoomFloor", LUA_GUARD(LUA_charGetMyRoomFloor)},
    {"SimpleLogout", LUA_GUARD(LUA_charSimpleLogout)},
    {"Ban", LUA_GUARD(LUA_charBan)},
    {"SetSkillAction", LUA_GUARD(LUA_charSetSkillAction)},
    {"SetAutoWalk", LUA_GUARD(LUA_charSetAutoWalk)},
    {"AddCrystal", LUA_GUARD(LUA_charAddCrystal)},
    {"SwitchBag", LUA_GUARD(charSwitchBag)},
    {"ItemMoveBag", LUA_GUARD(charItemMoveBag)},
    {"GetBagPage", LUA_GUARD(charGetBagPage)},
    {nullptr, nullptr},
};
