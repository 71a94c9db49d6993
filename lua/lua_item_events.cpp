// Typed script callers for the item, equipment and parameter code: the character is checked, the
// event fired with the integers scripts see, and the answer (or the row's default) handed back.

#include "lua/lua_item_events.h"

#include <cmath>

#include "char/char_base.h"
#include "char/char_fever.h"
#include "core/console.h"
#include "core/translate.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

// Source name of the console lines of these callers.
constexpr const char* kSource = "lua/npc_lua_callback";
constexpr int kMsgItemStringUseErr = 1742;
constexpr int kMsgItemStringAttachErr = 1743;
constexpr int kMsgItemStringDetachErr = 1744;
constexpr int kMsgItemStringDropErr = 1745;
constexpr int kMsgItemStringPrePickUpErr = 1746;
constexpr int kMsgItemStringPickUpErr = 1747;

// Answers of the checked callers when they cannot ask a script.
constexpr int kNoState = -1;
constexpr int kBadChara = -2;
constexpr int kNegativeIndex = -3;
constexpr int kCallFailed = -4;
// Skill kind of the production skills, whose experience fires "ProductSkillExpEvent".
constexpr int kSkillKindProduction = 2;

// The check every caller makes first: 0 when the character may be handed to a script, else the
// answer of the checked callers (-1, -2 or -3). A missing state is printed.
int checkCaller(const Chara* chara, int line) {
    if (Script_Lua == nullptr) {
        NPC_Lua_PrintNoScript(line);
        return kNoState;
    }
    if (!CHAR_CheckCharPointer(chara)) return kBadChara;
    if (chara->data[CHAR_INDEX] < 0) return kNegativeIndex;
    return 0;
}

int ownIndex(const Chara* chara) {
    return chara->data[CHAR_INDEX];
}

// A script function named by an item's registered handler string, called with `n` integers.
int callItemString(const char* function, const int* args, int n, int errorMsg) {
    lua_State* L = Script_Lua;
    LuaTurn turn;
    const int top = lua_gettop(L);
    if (!turn.ok()) {
        CONSOLE_printf("%s:%d %s", kSource, __LINE__,
                       TRANSLATE_format(nullptr, 0, errorMsg, LUA_ERRRUN, LUA_TURN_REFUSED));
        return kCallFailed;
    }
    if (!lua_checkstack(L, n + 4)) return kCallFailed;
    lua_getglobal(L, function ? function : "");
    for (int i = 0; i < n; ++i) lua_pushinteger(L, args[i]);
    const int status = LUA_pcallLimited(L, n, 1);
    if (status != 0) {
        CONSOLE_printf("%s:%d %s", kSource, __LINE__,
                       TRANSLATE_format(nullptr, 0, errorMsg, status, NPC_Lua_ErrorText(L, -1)));
        lua_settop(L, top);
        return kCallFailed;
    }
    int32_t answer = 0;
    if (!LUA_toInt32(L, -1, &answer)) answer = 0;
    lua_settop(L, top);
    return answer;
}

int itemStringTwo(const char* function, Chara* chara, int itemIndex, int errorMsg, int line) {
    if (const int refused = checkCaller(chara, line)) return refused;
    const int args[] = {ownIndex(chara), itemIndex};
    return callItemString(function, args, 2, errorMsg);
}

}  // namespace

int NPC_Lua_NL_ItemUseCallBack(Chara* user, int target, int itemIndex) {
    if (const int refused = checkCaller(user, __LINE__)) return refused;
    const int def = 0;
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::ItemUseEvent, &def, ownIndex(user), target, itemIndex);
}

int NPC_Lua_NL_ItemAttachCallBack(Chara* chara, int itemIndex) {
    if (const int refused = checkCaller(chara, __LINE__)) return refused;
    const int def = 0;
    return NPC_Lua_CallEvent2(Script_Lua, LuaEvent::ItemAttachEvent, &def, ownIndex(chara), itemIndex);
}

int NPC_Lua_NL_ItemPickUpCallBack(Chara* chara, int itemIndex) {
    if (const int refused = checkCaller(chara, __LINE__)) return refused;
    const int def = 0;
    return NPC_Lua_CallEvent2(Script_Lua, LuaEvent::ItemPickUpEvent, &def, ownIndex(chara), itemIndex);
}

namespace {
// Whole experience from a computed amount: the truncated value from 1 up, 1 from 0.5 up, else 0.
int roundSkillExp(double exp) {
    const double tenfold = std::trunc(exp * 10);
    if (tenfold > 9) return exp >= 2147483647.0 ? 2147483647 : static_cast<int>(exp);
    return tenfold > 4 ? 1 : 0;
}
}  // namespace

int NPC_Lua_NL_SkillExpCallBack(Chara* chara, int skillIndex, double exp) {
    if (const int refused = checkCaller(chara, __LINE__)) return refused;
    if (CHAR_isFeverTime(chara)) exp *= 2;
    const bool validSkill = skillIndex >= 0 && skillIndex < SKILL_getSkillNum();
    const int rate = SKILL_getInt(skillIndex, SKILL_RATE);
    if (validSkill && chara->data[CHAR_JOBANCESTRY] == SKILL_getInt(skillIndex, SKILL_JOBS) && rate >= 1)
        exp = exp * rate / 100;
    const int result = roundSkillExp(exp);
    if (!validSkill) return result;
    const int skillId = SKILL_getInt(skillIndex, SKILL_ID);
    if (SKILL_getInt(skillIndex, SKILL_WHICHASSORT) == kSkillKindProduction)
        return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::ProductSkillExpEvent, &result, ownIndex(chara),
                                  skillId, result);
    return NPC_Lua_CallEvent3(Script_Lua, LuaEvent::BattleSkillExpEvent, &result, ownIndex(chara), skillId,
                              result);
}

namespace {
// The technique-option rows come with the skills.
int TECH_applyOptionRows(Chara*, int, const char*, int value) {  // PENDING(skill): the option rows
    return value;
}
}  // namespace

int NPC_Lua_NL_HeadCoverCallBack(Chara* chara) {
    if (const int refused = checkCaller(chara, __LINE__)) return refused;
    // Players keep their head image in their own slot; every other kind in the pet's.
    const int current = chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER ? chara->data[CHAR_HEADIMAGE]
                                                                       : chara->data[CHAR_PET_HEADIMAGE];
    return NPC_Lua_CallEvent2(Script_Lua, LuaEvent::HeadCoverEvent, &current, ownIndex(chara), current);
}

int NPC_Lua_NL_TechOptionCallBack(Chara* chara, int techIndex, const char* keyword, int value) {
    if (const int refused = checkCaller(chara, __LINE__)) return refused;
    // The technique's id (-1 for an invalid index) and, for a player, the rolled numbers of the
    // technique-option rows of its option list (slot 673 counts, ids from slot 657) added after
    // `keyword` to `value`, with slot 675 marked.
    const int techId = TECH_getInt(techIndex, TECH_ID);
    value = TECH_applyOptionRows(chara, techId, keyword, value);  // PENDING(skill)
    lua_State* L = Script_Lua;
    const char* function = NPC_Lua_GetEventFunc(LuaEvent::TechOptionEvent);
    if (function == nullptr) return value;
    LuaTurn turn;
    if (!turn.ok()) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(LuaEvent::TechOptionEvent),
                                LUA_TURN_REFUSED);
        return value;
    }
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) return value;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return value;
    }
    lua_pushinteger(L, ownIndex(chara));
    lua_pushstring(L, keyword ? keyword : "");
    lua_pushinteger(L, techId);
    lua_pushinteger(L, value);
    int result = value;
    if (LUA_pcallLimited(L, 4, 1) != 0) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(LuaEvent::TechOptionEvent),
                                NPC_Lua_ErrorText(L, -1));
    } else {
        int32_t v = 0;
        if (LUA_toInt32(L, -1, &v)) result = v;
    }
    lua_settop(L, top);
    return result;
}

int NPC_Lua_NL_ItemDetachCallBack(Chara* chara, int itemIndex) {
    const int def = 0;
    if (checkCaller(chara, __LINE__) != 0) return def;
    return NPC_Lua_CallEvent2(Script_Lua, LuaEvent::ItemDetachEvent, &def, ownIndex(chara), itemIndex);
}

int NPC_Lua_NL_StatusCalcCallBack(Chara* chara) {
    const int def = 0;
    if (checkCaller(chara, __LINE__) != 0) return def;
    return NPC_Lua_CallEvent1(Script_Lua, LuaEvent::StatusCalcEvent, &def, ownIndex(chara));
}

int NPC_Lua_NL_ItemStringAttachCallBack(const char* function, Chara* chara, int itemIndex) {
    return itemStringTwo(function, chara, itemIndex, kMsgItemStringAttachErr, __LINE__);
}

int NPC_Lua_NL_ItemStringDetachCallBack(const char* function, Chara* chara, int itemIndex) {
    return itemStringTwo(function, chara, itemIndex, kMsgItemStringDetachErr, __LINE__);
}

int NPC_Lua_NL_ItemStringPrePickUpCallBack(const char* function, Chara* chara, int itemIndex) {
    return itemStringTwo(function, chara, itemIndex, kMsgItemStringPrePickUpErr, __LINE__);
}

int NPC_Lua_NL_ItemStringDropCallBack(const char* function, Chara* chara, int itemIndex) {
    return itemStringTwo(function, chara, itemIndex, kMsgItemStringDropErr, __LINE__);
}

int NPC_Lua_NL_ItemStringPickUpCallBack(const char* function, Chara* chara, int itemIndex) {
    return itemStringTwo(function, chara, itemIndex, kMsgItemStringPickUpErr, __LINE__);
}

int NPC_Lua_NL_ItemStringUseCallBack(const char* function, Chara* user, int target, int itemIndex) {
    if (const int refused = checkCaller(user, __LINE__)) return refused;
    const int args[] = {ownIndex(user), target, itemIndex};
    return callItemString(function, args, 3, kMsgItemStringUseErr);
}
