// The Setup script module: settings the configuration files do not cover (fame limits per job).

#include "lua/lua_setup.h"

#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

std::unordered_map<int32_t, int32_t> JobFameLimitMap;

namespace {

struct FameRange {
    int32_t first, last, limit;
};
constexpr FameRange kDefaultFameLimits[] = {
    {200, 369, 47999},
    {370, 449, 57999},
    {450, 479, 43999},
};
constexpr int32_t kOtherJobFameLimit = 160999;

int32_t intArg(lua_State* L, int arg, int msgId) {
    if (!lua_isnumber(L, arg)) LUA_argError(L, arg, msgId);
    return static_cast<int32_t>(lua_tointeger(L, arg));
}

// (job, limit) -> 1; a limit of 0 or less removes the job's setting.
int setupSetJobFameLimit(lua_State* L) {
    LUA_checkArgCount(L, 2);
    const int32_t job = intArg(L, 1, LUA_MSG_BADARG1);
    const int32_t limit = intArg(L, 2, LUA_MSG_BADARG2);
    if (limit > 0)
        JobFameLimitMap.insert_or_assign(job, limit);
    else
        JobFameLimitMap.erase(job);
    lua_pushinteger(L, 1);
    return 1;
}

// (job, unused) -> the job's limit.
int setupGetJobFameLimit(lua_State* L) {
    LUA_checkArgCount(L, 2);
    lua_pushinteger(L, SETUP_getJobFameLimit(intArg(L, 1, LUA_MSG_BADARG1)));
    return 1;
}

}  // namespace

int32_t SETUP_getJobFameLimit(int32_t job) {
    const auto it = JobFameLimitMap.find(job);
    if (it != JobFameLimitMap.end()) return it->second;
    for (const FameRange& r : kDefaultFameLimits)
        if (job >= r.first && job <= r.last) return r.limit;
    return kOtherJobFameLimit;
}

const luaL_Reg LuaModule_Setup[] = {
    {"SetJobFameLimit", LUA_GUARD(setupSetJobFameLimit)},
    {"GetJobFameLimit", LUA_GUARD(setupGetJobFameLimit)},
    {nullptr, nullptr},
};
