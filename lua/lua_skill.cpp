// The Skill script module: scripts read and tune the rows of the skill table, find a skill's row by
// its id, read a job's limit for a skill and ask whether a skill group holds a skill.

#include <cstring>

#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "skill/skill_services.h"

namespace {

bool validRow(int index) {
    return index >= 0 && index < SKILL_getSkillNum();
}

bool isIntField(int field) {
    return field >= 0 && field < SKILL_DATAINTNUM;
}

// Skill.GetSkillIndex(id): the row of the skill, -1 for none.
int skillGetSkillIndex(lua_State* L) {
    LUA_checkNumberArgs(L, 1, 1);
    return LUA_pushCode(L, SKILL_getSkillIndex(LUA_toIntClamped(L, 1)));
}

// Skill.GetData(index, field): an integer field, the name, nil for another field, -1 for a row
// outside the table.
int skillGetData(lua_State* L) {
    LUA_checkNumberArgs(L, 2, 2);
    const int index = LUA_toIntClamped(L, 1);
    const int field = LUA_toIntClamped(L, 2);
    if (!validRow(index)) return LUA_pushCode(L, -1);
    if (isIntField(field)) return LUA_pushCode(L, SKILL_getInt(index, field));
    if (field == SKILL_NAME) {
        lua_pushstring(L, SKILL_getName(index));
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// Skill.SetData(index, field, value): 0 written; -1 a row outside the table; -2 a name of 64 bytes or
// longer (nothing written); -3 a field naming nothing.
int skillSetData(lua_State* L) {
    LUA_checkNumberArgs(L, 3, 2);
    const int index = LUA_toIntClamped(L, 1);
    const int field = LUA_toIntClamped(L, 2);
    if (!validRow(index)) return LUA_pushCode(L, -1);
    if (isIntField(field)) {
        if (!lua_isnumber(L, 3)) LUA_badArg(L, 3);
        SKILL_setInt(index, field, LUA_toIntClamped(L, 3));
        return LUA_pushCode(L, 0);
    }
    if (field == SKILL_NAME) {
        if (!lua_isstring(L, 3)) LUA_argError(L, 3, LUA_MSG_BADARG3);
        const char* value = lua_tostring(L, 3);
        if (std::strlen(value) >= static_cast<size_t>(SKILL_NAME_SIZE)) return LUA_pushCode(L, -2);
        SKILL_setName(index, value);
        return LUA_pushCode(L, 0);
    }
    return LUA_pushCode(L, -3);
}

// Skill.GetMaxSkillLevelOfJob(index, job id).
int skillGetMaxSkillLevelOfJob(lua_State* L) {
    LUA_checkNumberArgs(L, 2, 2);
    return LUA_pushCode(L, SKILL_getMaxLevelForJob(LUA_toIntClamped(L, 1), LUA_toIntClamped(L, 2)));
}

// Skill.CheckInGroup(group id, skill id): true when the group exists and holds the skill.
int skillCheckInGroup(lua_State* L) {
    LUA_checkArgCount(L, 2);
    if (!lua_isnumber(L, 1)) luaL_argerror(L, 1, "invalid groupId");
    if (!lua_isnumber(L, 2)) luaL_argerror(L, 2, "invalid skillId");
    lua_pushboolean(L, SKILL_checkInGroup(LUA_toIntClamped(L, 1), LUA_toIntClamped(L, 2)));
    return 1;
}

}  // namespace

const luaL_Reg LuaModule_Skill[] = {
    {"GetSkillIndex", LUA_GUARD(skillGetSkillIndex)},
    {"GetData", LUA_GUARD(skillGetData)},
    {"SetData", LUA_GUARD(skillSetData)},
    {"GetMaxSkillLevelOfJob", LUA_GUARD(skillGetMaxSkillLevelOfJob)},
    {"CheckInGroup", LUA_GUARD(skillCheckInGroup)},
    {nullptr, nullptr},
};
